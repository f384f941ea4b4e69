// HMAC (RFC 2104) over MD5, SHA-1, SHA-256 and SHA-384, and the TLS expansion
// functions (RFC 2246 and RFC 5246, section 5).
#include "crypto/hmac.h"

#include <cstring>

namespace vantrel {

namespace {

// The digest's block: 128 bytes for the SHA-512 family, else 64.
template <typename digest, int size>
constexpr int hmac_block = size > 32 ? 128 : 64;

// The key extended to one block: a key longer than a block is replaced by
// its digest first.
template <typename digest, int size>
void block_key(str const& key, uint8_t (&out)[hmac_block<digest, size>]) {
  std::memset(out, 0, sizeof out);
  if (key.length() > hmac_block<digest, size>) {
    digest d;
    d.update(key);
    d.final_bytes(out);
  } else if (key.length() > 0) {
    std::memcpy(out, key.get_bytes(), key.length());
  }
}

// The inner and outer states after the padded key blocks.
template <typename digest, int size>
void keyed_states(str const& key, digest& inner, digest& outer) {
  constexpr int block = hmac_block<digest, size>;
  uint8_t k[block];
  block_key<digest, size>(key, k);
  uint8_t pad[block];
  for (int i = 0; i < block; ++i) pad[i] = k[i] ^ 0x36;
  inner.update(pad, block);
  for (int i = 0; i < block; ++i) pad[i] = k[i] ^ 0x5c;
  outer.update(pad, block);
  std::memset(k, 0, sizeof k);
  std::memset(pad, 0, sizeof pad);
}

template <typename digest, int size>
void finish(digest inner, digest outer, uint8_t* out) {
  uint8_t inner_value[size];
  inner.final_bytes(inner_value);
  outer.update(inner_value, size);
  outer.final_bytes(out);
}

template <typename digest, int size>
str hmac(str const& key, str const& text) {
  digest inner;
  digest outer;
  keyed_states<digest, size>(key, inner, outer);
  inner.update(text);
  uint8_t out[size];
  finish<digest, size>(inner, outer, out);
  return str(out, size);
}

// RFC 2246 section 5: A(0) = seed, A(i) = HMAC(secret, A(i-1));
// output = HMAC(secret, A(1) + seed) + HMAC(secret, A(2) + seed) + ...
template <typename digest, int size>
str p_hash(str const& secret, str const& seed, int length) {
  str out;
  if (length <= 0) return out;
  digest inner;
  digest outer;
  keyed_states<digest, size>(secret, inner, outer);
  uint8_t a[size];
  {
    digest i = inner;
    i.update(seed);
    finish<digest, size>(i, outer, a);
  }
  while (out.length() < length) {
    digest i = inner;
    i.update(a, size);
    i.update(seed);
    uint8_t step[size];
    finish<digest, size>(i, outer, step);
    out.append(step, size);
    digest next = inner;
    next.update(a, size);
    finish<digest, size>(next, outer, a);
  }
  return out;
}

}  // namespace

str hmac_md5(str const& key, str const& text) { return hmac<md5, 16>(key, text); }

str hmac_sha1(str const& key, str const& text) { return hmac<sha1_context, 20>(key, text); }

str hmac_sha256(str const& key, str const& text) { return hmac<sha256_context, 32>(key, text); }

str hmac_sha384(str const& key, str const& text) { return hmac<sha384_context, 48>(key, text); }

str p_md5(str const& secret, str const& seed, int length) {
  return p_hash<md5, 16>(secret, seed, length);
}

str p_sha1(str const& secret, str const& seed, int length) {
  return p_hash<sha1_context, 20>(secret, seed, length);
}

str p_sha256(str const& secret, str const& seed, int length) {
  return p_hash<sha256_context, 32>(secret, seed, length);
}

str p_sha384(str const& secret, str const& seed, int length) {
  return p_hash<sha384_context, 48>(secret, seed, length);
}

template <typename digest, int size>
void hmac_key<digest, size>::set_key(str const& key) {
  inner_ = digest();
  outer_ = digest();
  keyed_states<digest, size>(key, inner_, outer_);
}

template <typename digest, int size>
void hmac_key<digest, size>::compute(void const* a, int a_length, void const* b, int b_length,
                                     uint8_t* out) const {
  digest inner = inner_;
  if (a_length > 0) inner.update(a, a_length);
  if (b_length > 0) inner.update(b, b_length);
  finish<digest, size>(inner, outer_, out);
}

template <typename digest, int size>
str hmac_key<digest, size>::compute(str const& text) const {
  uint8_t out[size];
  compute(text.get_bytes(), text.length(), nullptr, 0, out);
  return str(out, size);
}

template class hmac_key<md5, 16>;
template class hmac_key<sha1_context, 20>;

bool equal_constant_time(str const& a, str const& b) {
  if (a.length() != b.length()) return false;
  unsigned char const* pa = a.get_bytes();
  unsigned char const* pb = b.get_bytes();
  unsigned diff = 0;
  for (int i = 0; i < a.length(); ++i) diff |= static_cast<unsigned>(pa[i] ^ pb[i]);
  return diff == 0;
}

}  // namespace vantrel
