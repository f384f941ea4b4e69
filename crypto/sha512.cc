// SHA-512 and SHA-384 (FIPS 180-4, sections 5.3.4, 5.3.5 and 6.4).
#include <cstring>

#include "crypto/digest.h"

namespace vantrel {

namespace {

uint64_t const sha512_k[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

uint64_t load_be64(uint8_t const* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void store_be64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

void sha512_transform(uint64_t* state, uint8_t const* block) {
  uint64_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be64(block + 8 * i);
  for (int i = 16; i < 80; ++i) {
    uint64_t const s0 = rotr64(w[i - 15], 1) ^ rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
    uint64_t const s1 = rotr64(w[i - 2], 19) ^ rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 80; ++i) {
    uint64_t const t1 = h + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) +
                        ((e & f) ^ (~e & g)) + sha512_k[i] + w[i];
    uint64_t const t2 =
        (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

sha512_context::sha512_context()
    : state_{0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
             0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179} {}

void sha512_context::update(void const* data, size_t n) {
  auto const* in = static_cast<uint8_t const*>(data);
  size_t pending = count_ & 127;
  count_ += n;
  size_t pos = 0;
  if (pending) {
    size_t take = 128 - pending < n ? 128 - pending : n;
    std::memcpy(buffer_ + pending, in, take);
    pos = take;
    if (pending + take < 128) return;
    sha512_transform(state_, buffer_);
  }
  for (; pos + 128 <= n; pos += 128) sha512_transform(state_, in + pos);
  if (pos < n) std::memcpy(buffer_, in + pos, n - pos);
}

void sha512_context::finish(uint8_t* out, int n) {
  uint8_t tail[144] = {0x80};
  size_t pending = count_ & 127;
  size_t pad = pending < 112 ? 112 - pending : 240 - pending;
  // The length in bits as a 128-bit number; the top 64 bits stay zero.
  uint8_t length[16] = {};
  store_be64(length + 8, count_ << 3);
  length[7] = static_cast<uint8_t>(count_ >> 61);
  update(tail, pad);
  update(length, 16);
  uint8_t full[64];
  for (int i = 0; i < 8; ++i) store_be64(full + 8 * i, state_[i]);
  std::memcpy(out, full, n);
}

void sha512_context::final_bytes(uint8_t out[64]) { finish(out, 64); }

str sha512_context::final_raw() {
  uint8_t out[64];
  finish(out, 64);
  return str(out, 64);
}

sha384_context::sha384_context() {
  static uint64_t const initial[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                      0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                      0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
  for (int i = 0; i < 8; ++i) state_[i] = initial[i];
}

void sha384_context::final_bytes(uint8_t out[48]) { finish(out, 48); }

str sha384_context::final_raw() {
  uint8_t out[48];
  finish(out, 48);
  return str(out, 48);
}

str sha384_raw(str const& text) {
  sha384_context s;
  s.update(text);
  return s.final_raw();
}

str sha512_raw(str const& text) {
  sha512_context s;
  s.update(text);
  return s.final_raw();
}

}  // namespace vantrel
