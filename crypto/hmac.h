#pragma once
// Keyed digests: HMAC-MD5, HMAC-SHA1, HMAC-SHA-256 and HMAC-SHA-384 (RFC
// 2104) and the data-expansion functions P_MD5 and P_SHA-1 of TLS 1.0 (RFC
// 2246 section 5) and P_SHA256 and P_SHA384 of TLS 1.2 (RFC 5246 section 5). Results are
// never cut: callers take the leading bytes they need. No state survives a
// call, except in `hmac_sha1_key`, which belongs to one user at a time.

#include <cstdint>

#include "crypto/digest.h"
#include "foundation/str.h"

namespace vantrel {

// 16 bytes.
str hmac_md5(str const& key, str const& text);
// 20 bytes.
str hmac_sha1(str const& key, str const& text);
// 32 bytes.
str hmac_sha256(str const& key, str const& text);
// 48 bytes.
str hmac_sha384(str const& key, str const& text);

// At least `length` bytes of output in whole digest-sized steps (16 or 20
// bytes, 32 or 48 for the TLS 1.2 ones); a length of zero or less gives
// an empty result.
str p_md5(str const& secret, str const& seed, int length);
str p_sha1(str const& secret, str const& seed, int length);
str p_sha256(str const& secret, str const& seed, int length);
str p_sha384(str const& secret, str const& seed, int length);

// HMAC with the key's inner and outer states computed once, for callers
// that authenticate many messages under one key (SRTP and the TLS record
// layer, once per packet or record). An object belongs to one user at a
// time. Defined for MD5 (16-byte results) and SHA-1 (20 bytes).
template <typename digest, int size>
class hmac_key {
 public:
  static constexpr int digest_size = size;

  hmac_key() = default;
  explicit hmac_key(str const& key) { set_key(key); }
  void set_key(str const& key);
  // The HMAC of the concatenation of the two texts (`b` may be empty),
  // `size` bytes written to `out`.
  void compute(void const* a, int a_length, void const* b, int b_length, uint8_t* out) const;
  str compute(str const& text) const;

 private:
  digest inner_;
  digest outer_;
};

using hmac_md5_key = hmac_key<md5, 16>;
using hmac_sha1_key = hmac_key<sha1_context, 20>;
extern template class hmac_key<md5, 16>;
extern template class hmac_key<sha1_context, 20>;

// Compares two message authentication codes in a time that does not depend
// on where they differ (only on their lengths).
bool equal_constant_time(str const& a, str const& b);

}  // namespace vantrel
