// ChaCha20 (RFC 8439 2.3), Poly1305 (2.5) and their AEAD construction (2.8).
#include "crypto/chacha20_poly1305.h"

#include <cstring>

namespace vantrel {

namespace {

uint32_t chacha_load32(uint8_t const* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void chacha_store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t chacha_rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void quarter_round(uint32_t* x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] = chacha_rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = chacha_rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = chacha_rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = chacha_rotl(x[b] ^ x[c], 7);
}

void chacha_block(uint32_t const* key, uint32_t counter, uint8_t const* nonce, uint8_t* out) {
  uint32_t s[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  for (int i = 0; i < 8; ++i) s[4 + i] = key[i];
  s[12] = counter;
  for (int i = 0; i < 3; ++i) s[13 + i] = chacha_load32(nonce + 4 * i);
  uint32_t x[16];
  std::memcpy(x, s, sizeof x);
  for (int i = 0; i < 10; ++i) {
    quarter_round(x, 0, 4, 8, 12);
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    quarter_round(x, 0, 5, 10, 15);
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
  for (int i = 0; i < 16; ++i) chacha_store32(out + 4 * i, x[i] + s[i]);
}

// Poly1305 over 26-bit limbs (RFC 8439 2.5).
class poly1305 {
 public:
  explicit poly1305(uint8_t const* key) {
    r_[0] = chacha_load32(key) & 0x3ffffff;
    r_[1] = (chacha_load32(key + 3) >> 2) & 0x3ffff03;
    r_[2] = (chacha_load32(key + 6) >> 4) & 0x3ffc0ff;
    r_[3] = (chacha_load32(key + 9) >> 6) & 0x3f03fff;
    r_[4] = (chacha_load32(key + 12) >> 8) & 0x00fffff;
    for (int i = 0; i < 4; ++i) pad_[i] = chacha_load32(key + 16 + 4 * i);
  }

  // Whole 16-byte blocks, a shorter last one zero-padded (as the AEAD
  // construction pads its parts).
  void update_padded(uint8_t const* data, int n) {
    while (n > 0) {
      uint8_t block[16] = {};
      int const take = n < 16 ? n : 16;
      std::memcpy(block, data, take);
      add_block(block);
      data += take;
      n -= take;
    }
  }

  void finish(uint8_t* tag) {
    uint32_t h0 = h_[0], h1 = h_[1], h2 = h_[2], h3 = h_[3], h4 = h_[4];
    // Full carry.
    uint32_t c = h1 >> 26;
    h1 &= 0x3ffffff;
    h2 += c;
    c = h2 >> 26;
    h2 &= 0x3ffffff;
    h3 += c;
    c = h3 >> 26;
    h3 &= 0x3ffffff;
    h4 += c;
    c = h4 >> 26;
    h4 &= 0x3ffffff;
    h0 += c * 5;
    c = h0 >> 26;
    h0 &= 0x3ffffff;
    h1 += c;
    // g = h + 5 - 2^130; take g when it does not borrow, by mask.
    uint32_t g0 = h0 + 5;
    c = g0 >> 26;
    g0 &= 0x3ffffff;
    uint32_t g1 = h1 + c;
    c = g1 >> 26;
    g1 &= 0x3ffffff;
    uint32_t g2 = h2 + c;
    c = g2 >> 26;
    g2 &= 0x3ffffff;
    uint32_t g3 = h3 + c;
    c = g3 >> 26;
    g3 &= 0x3ffffff;
    uint32_t g4 = h4 + c - (1u << 26);
    uint32_t const mask = (g4 >> 31) - 1;  // all ones when g4 did not borrow
    h0 = (h0 & ~mask) | (g0 & mask);
    h1 = (h1 & ~mask) | (g1 & mask);
    h2 = (h2 & ~mask) | (g2 & mask);
    h3 = (h3 & ~mask) | (g3 & mask);
    h4 = (h4 & ~mask) | (g4 & mask);
    // h mod 2^128, plus s.
    uint64_t f = uint64_t{h0 | (h1 << 26)} + pad_[0];
    chacha_store32(tag, static_cast<uint32_t>(f));
    f = uint64_t{(h1 >> 6) | (h2 << 20)} + pad_[1] + (f >> 32);
    chacha_store32(tag + 4, static_cast<uint32_t>(f));
    f = uint64_t{(h2 >> 12) | (h3 << 14)} + pad_[2] + (f >> 32);
    chacha_store32(tag + 8, static_cast<uint32_t>(f));
    f = uint64_t{(h3 >> 18) | (h4 << 8)} + pad_[3] + (f >> 32);
    chacha_store32(tag + 12, static_cast<uint32_t>(f));
  }

 private:
  void add_block(uint8_t const* m) {
    h_[0] += chacha_load32(m) & 0x3ffffff;
    h_[1] += (chacha_load32(m + 3) >> 2) & 0x3ffffff;
    h_[2] += (chacha_load32(m + 6) >> 4) & 0x3ffffff;
    h_[3] += (chacha_load32(m + 9) >> 6) & 0x3ffffff;
    h_[4] += (chacha_load32(m + 12) >> 8) | (1u << 24);
    uint64_t const r0 = r_[0], r1 = r_[1], r2 = r_[2], r3 = r_[3], r4 = r_[4];
    uint64_t const s1 = r1 * 5, s2 = r2 * 5, s3 = r3 * 5, s4 = r4 * 5;
    uint64_t const h0 = h_[0], h1 = h_[1], h2 = h_[2], h3 = h_[3], h4 = h_[4];
    uint64_t d0 = h0 * r0 + h1 * s4 + h2 * s3 + h3 * s2 + h4 * s1;
    uint64_t d1 = h0 * r1 + h1 * r0 + h2 * s4 + h3 * s3 + h4 * s2;
    uint64_t d2 = h0 * r2 + h1 * r1 + h2 * r0 + h3 * s4 + h4 * s3;
    uint64_t d3 = h0 * r3 + h1 * r2 + h2 * r1 + h3 * r0 + h4 * s4;
    uint64_t d4 = h0 * r4 + h1 * r3 + h2 * r2 + h3 * r1 + h4 * r0;
    uint64_t c = d0 >> 26;
    h_[0] = static_cast<uint32_t>(d0) & 0x3ffffff;
    d1 += c;
    c = d1 >> 26;
    h_[1] = static_cast<uint32_t>(d1) & 0x3ffffff;
    d2 += c;
    c = d2 >> 26;
    h_[2] = static_cast<uint32_t>(d2) & 0x3ffffff;
    d3 += c;
    c = d3 >> 26;
    h_[3] = static_cast<uint32_t>(d3) & 0x3ffffff;
    d4 += c;
    c = d4 >> 26;
    h_[4] = static_cast<uint32_t>(d4) & 0x3ffffff;
    h_[0] += static_cast<uint32_t>(c * 5);
    c = h_[0] >> 26;
    h_[0] &= 0x3ffffff;
    h_[1] += static_cast<uint32_t>(c);
  }

  uint32_t r_[5];
  uint32_t h_[5] = {};
  uint32_t pad_[4];
};

}  // namespace

void chacha20_xor(uint32_t const* key, uint32_t counter, uint8_t const* nonce, uint8_t const* in,
                  int n, uint8_t* out) {
  uint8_t block[64];
  for (int pos = 0; pos < n; pos += 64, ++counter) {
    chacha_block(key, counter, nonce, block);
    int const take = n - pos < 64 ? n - pos : 64;
    for (int i = 0; i < take; ++i) out[pos + i] = in[pos + i] ^ block[i];
  }
}

bool chacha20_poly1305::set_key(str const& key) {
  keyed_ = key.length() == 32;
  if (!keyed_) return false;
  for (int i = 0; i < 8; ++i) key_[i] = chacha_load32(key.get_bytes() + 4 * i);
  return true;
}

// RFC 8439 2.8: the one-time key is block 0; the MAC covers the additional
// data and the ciphertext, each padded to 16 bytes, then both lengths.
void chacha20_poly1305::tag_of(uint8_t const* nonce, uint8_t const* aad, int aad_length,
                               uint8_t const* c, int n, uint8_t* tag) const {
  uint8_t block[64];
  chacha_block(key_, 0, nonce, block);
  poly1305 mac(block);
  mac.update_padded(aad, aad_length);
  mac.update_padded(c, n);
  uint8_t lengths[16] = {};
  for (int i = 0; i < 8; ++i) {
    lengths[i] = static_cast<uint8_t>(static_cast<uint64_t>(aad_length) >> (8 * i));
    lengths[8 + i] = static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * i));
  }
  mac.update_padded(lengths, 16);
  mac.finish(tag);
  std::memset(block, 0, sizeof block);
}

void chacha20_poly1305::seal(uint8_t const* nonce, uint8_t const* aad, int aad_length,
                             uint8_t const* in, int n, uint8_t* out, uint8_t* tag) const {
  chacha20_xor(key_, 1, nonce, in, n, out);
  tag_of(nonce, aad, aad_length, out, n, tag);
}

bool chacha20_poly1305::open(uint8_t const* nonce, uint8_t const* aad, int aad_length,
                             uint8_t const* in, int n, uint8_t const* tag, uint8_t* out) const {
  uint8_t expected[16];
  tag_of(nonce, aad, aad_length, in, n, expected);
  unsigned diff = 0;
  for (int i = 0; i < 16; ++i) diff |= static_cast<unsigned>(expected[i] ^ tag[i]);
  if (diff != 0) return false;
  chacha20_xor(key_, 1, nonce, in, n, out);
  return true;
}

str chacha20_poly1305::seal(str const& nonce, str const& aad, str const& plaintext) const {
  if (nonce.length() != nonce_size || !keyed_) return str();
  int const n = plaintext.length();
  str out('\0', n + tag_size);
  auto* o = reinterpret_cast<uint8_t*>(out.get_buffer());
  seal(nonce.get_bytes(), aad.get_bytes(), aad.length(), plaintext.get_bytes(), n, o, o + n);
  return out;
}

str chacha20_poly1305::open(str const& nonce, str const& aad, str const& sealed) const {
  if (nonce.length() != nonce_size || !keyed_ || sealed.length() < tag_size) return str();
  int const n = sealed.length() - tag_size;
  str out('\0', n);
  auto* o = reinterpret_cast<uint8_t*>(out.get_buffer());
  if (!open(nonce.get_bytes(), aad.get_bytes(), aad.length(), sealed.get_bytes(), n,
            sealed.get_bytes() + n, o))
    return str();
  return out;
}

}  // namespace vantrel
