// AES-GCM (NIST SP 800-38D) with 96-bit nonces: counter mode from J0 + 1,
// GHASH over the additional data, the ciphertext and their bit lengths,
// and the tag E(J0) XOR GHASH.
#include "crypto/gcm.h"

#include <cstring>

#include "crypto/internal/aes_core.h"
#include "crypto/internal/cpu_features.h"
#include "crypto/internal/ghash_instructions.h"

namespace vantrel {

namespace {

uint64_t gcm_load64(uint8_t const* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void gcm_store64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

// The low 64 bits of the carry-less product, from integer products of the
// operands' bits spread four apart: every sum of partial products stays
// below the next used bit, so no carry disturbs a result bit (the one sum
// that can reach 16 lies at bit 60 and carries out of the word).
uint64_t clmul_low(uint64_t x, uint64_t y) {
  uint64_t const m0 = 0x1111111111111111, m1 = m0 << 1, m2 = m0 << 2, m3 = m0 << 3;
  uint64_t const x0 = x & m0, x1 = x & m1, x2 = x & m2, x3 = x & m3;
  uint64_t const y0 = y & m0, y1 = y & m1, y2 = y & m2, y3 = y & m3;
  uint64_t const z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
  uint64_t const z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
  uint64_t const z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
  uint64_t const z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
  return (z0 & m0) | (z1 & m1) | (z2 & m2) | (z3 & m3);
}

uint64_t reverse64(uint64_t x) {
  x = ((x >> 1) & 0x5555555555555555) | ((x & 0x5555555555555555) << 1);
  x = ((x >> 2) & 0x3333333333333333) | ((x & 0x3333333333333333) << 2);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0F) | ((x & 0x0F0F0F0F0F0F0F0F) << 4);
  return __builtin_bswap64(x);
}

// The 128-bit carry-less product of two words: the high half is the low
// half of the reversed operands' product, reversed and shifted by one.
void clmul64(uint64_t x, uint64_t y, uint64_t& lo, uint64_t& hi) {
  lo = clmul_low(x, y);
  hi = reverse64(clmul_low(reverse64(x), reverse64(y))) >> 1;
}

// y = y * h in GF(2^128), both as (high, low) big-endian words of the block
// bytes, so the coefficient of x^i sits at bit 127 - i.
void gf_multiply(uint64_t* y, uint64_t const* h) {
  uint64_t z[4];  // z[0] least significant
  uint64_t a_lo, a_hi, b_lo, b_hi, c_lo, c_hi;
  clmul64(y[1], h[1], a_lo, a_hi);                  // low words
  clmul64(y[0], h[0], b_lo, b_hi);                  // high words
  clmul64(y[0] ^ y[1], h[0] ^ h[1], c_lo, c_hi);    // Karatsuba middle
  c_lo ^= a_lo ^ b_lo;
  c_hi ^= a_hi ^ b_hi;
  z[0] = a_lo;
  z[1] = a_hi ^ c_lo;
  z[2] = b_lo ^ c_hi;
  z[3] = b_hi;
  // The 255-bit product in reverse order: one shift aligns it to 256 bits.
  z[3] = (z[3] << 1) | (z[2] >> 63);
  z[2] = (z[2] << 1) | (z[1] >> 63);
  z[1] = (z[1] << 1) | (z[0] >> 63);
  z[0] <<= 1;
  // Fold degrees 128 and up (z[0], z[1]) with x^128 = x^7 + x^2 + x + 1.
  for (int i = 0; i < 2; ++i) {
    uint64_t const w = z[i];
    z[i + 2] ^= w ^ (w >> 1) ^ (w >> 2) ^ (w >> 7);
    z[i + 1] ^= (w << 63) ^ (w << 62) ^ (w << 57);
  }
  y[0] = z[3];
  y[1] = z[2];
}

}  // namespace

bool aes_gcm::set_key(str const& key) {
  rounds_ = 0;
  int const words = key.length() / 4;
  if (key.length() != 16 && key.length() != 32) return false;
  aes_core::expand_key(round_keys_, key.get_bytes(), words);
  rounds_ = words + 6;
  uint8_t h[16] = {};
  aes_core::encrypt_block(round_keys_, rounds_, h, h);
  h_[0] = gcm_load64(h);
  h_[1] = gcm_load64(h + 8);
  instructions_ = cpu_features::has_pclmul() && aes_core::instructions_in_use();
  if (instructions_) ghash_instructions::make_powers(h, powers_);
  std::memset(h, 0, sizeof h);
  return true;
}

void aes_gcm::hash(uint8_t const* aad, int aad_length, uint8_t const* c, int n, uint8_t* s) const {
  uint8_t lengths[16];
  gcm_store64(lengths, static_cast<uint64_t>(aad_length) * 8);
  gcm_store64(lengths + 8, static_cast<uint64_t>(n) * 8);
  uint8_t y[16] = {};
  auto absorb = [&](uint8_t const* data, int length) {
    int const whole = length / 16;
    uint8_t last[16] = {};
    int const rest = length - 16 * whole;
    if (rest > 0) std::memcpy(last, data + 16 * whole, rest);
    if (instructions_) {
      ghash_instructions::blocks(powers_, y, data, whole);
      if (rest > 0) ghash_instructions::blocks(powers_, y, last, 1);
      return;
    }
    uint64_t v[2] = {gcm_load64(y), gcm_load64(y + 8)};
    for (int i = 0; i <= whole; ++i) {
      uint8_t const* block = i < whole ? data + 16 * i : last;
      if (i == whole && rest == 0) break;
      v[0] ^= gcm_load64(block);
      v[1] ^= gcm_load64(block + 8);
      gf_multiply(v, h_);
    }
    gcm_store64(y, v[0]);
    gcm_store64(y + 8, v[1]);
  };
  if (aad_length > 0) absorb(aad, aad_length);
  if (n > 0) absorb(c, n);
  absorb(lengths, 16);
  std::memcpy(s, y, 16);
}

namespace {

// Counter mode from `counter` over n bytes (a last partial block included).
void gcm_ctr(uint32_t const* rk, int rounds, uint8_t* counter, uint8_t const* in, int n,
             uint8_t* out) {
  int const whole = n / 16;
  if (whole > 0) aes_core::ctr32_blocks(rk, rounds, counter, in, out, whole);
  int const rest = n - 16 * whole;
  if (rest > 0) {
    uint8_t block[16] = {};
    std::memcpy(block, in + 16 * whole, rest);
    aes_core::ctr32_blocks(rk, rounds, counter, block, block, 1);
    std::memcpy(out + 16 * whole, block, rest);
  }
}

}  // namespace

void aes_gcm::seal(uint8_t const* nonce, uint8_t const* aad, int aad_length, uint8_t const* in,
                   int n, uint8_t* out, uint8_t* tag) const {
  uint8_t j0[16];
  std::memcpy(j0, nonce, nonce_size);
  j0[12] = j0[13] = j0[14] = 0;
  j0[15] = 1;
  uint8_t counter[16];
  std::memcpy(counter, j0, 16);
  counter[15] = 2;
  gcm_ctr(round_keys_, rounds_, counter, in, n, out);
  uint8_t s[16];
  hash(aad, aad_length, out, n, s);
  aes_core::encrypt_block(round_keys_, rounds_, j0, j0);
  for (int i = 0; i < 16; ++i) tag[i] = j0[i] ^ s[i];
}

bool aes_gcm::open(uint8_t const* nonce, uint8_t const* aad, int aad_length, uint8_t const* in,
                   int n, uint8_t const* tag, uint8_t* out) const {
  uint8_t j0[16];
  std::memcpy(j0, nonce, nonce_size);
  j0[12] = j0[13] = j0[14] = 0;
  j0[15] = 1;
  uint8_t s[16];
  hash(aad, aad_length, in, n, s);
  uint8_t mask[16];
  aes_core::encrypt_block(round_keys_, rounds_, j0, mask);
  unsigned diff = 0;
  for (int i = 0; i < 16; ++i) diff |= static_cast<unsigned>((mask[i] ^ s[i]) ^ tag[i]);
  if (diff != 0) return false;
  j0[15] = 2;
  gcm_ctr(round_keys_, rounds_, j0, in, n, out);
  return true;
}

str aes_gcm::seal(str const& nonce, str const& aad, str const& plaintext) const {
  if (nonce.length() != nonce_size || !keyed()) return str();
  int const n = plaintext.length();
  str out('\0', n + tag_size);
  auto* o = reinterpret_cast<uint8_t*>(out.get_buffer());
  seal(nonce.get_bytes(), aad.get_bytes(), aad.length(), plaintext.get_bytes(), n, o, o + n);
  return out;
}

str aes_gcm::open(str const& nonce, str const& aad, str const& sealed) const {
  if (nonce.length() != nonce_size || !keyed() || sealed.length() < tag_size) return str();
  int const n = sealed.length() - tag_size;
  str out('\0', n);
  auto* o = reinterpret_cast<uint8_t*>(out.get_buffer());
  if (!open(nonce.get_bytes(), aad.get_bytes(), aad.length(), sealed.get_bytes(), n,
            sealed.get_bytes() + n, o))
    return str();
  return out;
}

}  // namespace vantrel
