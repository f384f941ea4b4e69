#pragma once
// Message digests: MD5 (RFC 1321), MD4 (RFC 1320), SHA-1 (FIPS 180-1),
// SHA-256, SHA-384 and SHA-512 (FIPS 180-4), each as an incremental object and as one-call helpers, and the response
// value of HTTP Digest authentication (RFC 2617). Digest objects are plain
// values (copy one to finish a running hash early); the helpers keep no
// shared state, so any thread may call them without a lock.

#include <cstddef>
#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

// The running state shared by the digests: the bit count (low word first),
// the chaining words (MD5 and MD4 use four, SHA-1 five, SHA-256 eight) and
// the pending bytes of the current block.
struct digest_block_state {
  uint32_t count[2] = {0, 0};
  uint32_t state[8] = {};
  uint8_t buffer[64] = {};
};

class md5 {
 public:
  md5();
  void update(str const& data) { update(data.get_bytes(), data.length()); }
  void update(void const* data, size_t n);
  // Finishing changes the state: call one of these once.
  str final_hex();
  str final_raw();
  void final_bytes(uint8_t out[16]);

 private:
  digest_block_state d_;
};

class MD4 {
 public:
  MD4();
  void update(str const& data) { update(data.get_bytes(), data.length()); }
  void update(void const* data, size_t n);
  str final_raw();
  void final_bytes(uint8_t out[16]);

 private:
  digest_block_state d_;
};

class sha1_context {
 public:
  sha1_context();
  void update(str const& data) { update(data.get_bytes(), data.length()); }
  void update(void const* data, size_t n);
  str final_raw();
  void final_bytes(uint8_t out[20]);

 private:
  digest_block_state d_;
};

class sha256_context {
 public:
  sha256_context();
  void update(str const& data) { update(data.get_bytes(), data.length()); }
  void update(void const* data, size_t n);
  str final_raw();
  void final_bytes(uint8_t out[32]);

 private:
  digest_block_state d_;
};

// SHA-512 and SHA-384 (the same transform on 64-bit words, 128-byte blocks).
class sha512_context {
 public:
  sha512_context();
  void update(str const& data) { update(data.get_bytes(), data.length()); }
  void update(void const* data, size_t n);
  str final_raw();
  void final_bytes(uint8_t out[64]);

 protected:
  // The first `n` bytes of the result.
  void finish(uint8_t* out, int n);
  uint64_t state_[8];
  uint64_t count_ = 0;  // bytes so far
  uint8_t buffer_[128] = {};
};

class sha384_context : private sha512_context {
 public:
  sha384_context();
  using sha512_context::update;
  str final_raw();
  void final_bytes(uint8_t out[48]);
};

// 32 lower-case hex characters.
str md5_hex(str const& text);
// 16 bytes.
str md5_raw(str const& text);
// 16 bytes.
str md4(str const& text);
// 20 bytes.
str sha1_raw(str const& text);
// 32 bytes.
str sha256_raw(str const& text);
// 48 bytes.
str sha384_raw(str const& text);
// 64 bytes.
str sha512_raw(str const& text);

// The RFC 2617 Digest response in 32 lower-case hex characters, from the
// inputs exactly as given: HA1 = MD5(user:realm:password), HA2 =
// MD5(method:uri); without qop MD5(HA1:nonce:HA2), else
// MD5(HA1:nonce:nc:cnonce:qop:HA2).
str digest_response(str const& nonce, str const& user, str const& realm, str const& password,
                    str const& method, str const& uri, str const& qop, str const& nc,
                    str const& cnonce);

}  // namespace vantrel
