// X25519 (RFC 7748, section 5): field elements modulo 2^255 - 19 in five
// 51-bit limbs, and the Montgomery ladder with conditional swaps.
#include "crypto/x25519.h"

#include <cstring>

namespace vantrel {

namespace {

using u128 = unsigned __int128;
constexpr uint64_t mask51 = (uint64_t{1} << 51) - 1;

struct fe {
  uint64_t v[5];
};

fe fe_load(uint8_t const* s) {
  uint64_t w[4];
  for (int i = 0; i < 4; ++i) {
    w[i] = 0;
    for (int j = 7; j >= 0; --j) w[i] = (w[i] << 8) | s[8 * i + j];
  }
  fe r;
  r.v[0] = w[0] & mask51;
  r.v[1] = ((w[0] >> 51) | (w[1] << 13)) & mask51;
  r.v[2] = ((w[1] >> 38) | (w[2] << 26)) & mask51;
  r.v[3] = ((w[2] >> 25) | (w[3] << 39)) & mask51;
  r.v[4] = (w[3] >> 12) & mask51;  // the top bit is dropped
  return r;
}

// Carries every limb below 2^51 (plus a small excess in limb 0).
void fe_carry(fe& a) {
  for (int i = 0; i < 4; ++i) {
    a.v[i + 1] += a.v[i] >> 51;
    a.v[i] &= mask51;
  }
  a.v[0] += 19 * (a.v[4] >> 51);
  a.v[4] &= mask51;
  a.v[1] += a.v[0] >> 51;
  a.v[0] &= mask51;
}

// The unique representative below p, little-endian.
void fe_store(uint8_t* s, fe a) {
  fe_carry(a);
  fe_carry(a);
  // a < 2^255 now; subtract p once when a >= p, by masks.
  uint64_t q = (a.v[0] + 19) >> 51;
  q = (a.v[1] + q) >> 51;
  q = (a.v[2] + q) >> 51;
  q = (a.v[3] + q) >> 51;
  q = (a.v[4] + q) >> 51;  // 1 when a >= p
  a.v[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    a.v[i + 1] += a.v[i] >> 51;
    a.v[i] &= mask51;
  }
  a.v[4] &= mask51;
  uint64_t w[4] = {a.v[0] | (a.v[1] << 51), (a.v[1] >> 13) | (a.v[2] << 38),
                   (a.v[2] >> 26) | (a.v[3] << 25), (a.v[3] >> 39) | (a.v[4] << 12)};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) s[8 * i + j] = static_cast<uint8_t>(w[i] >> (8 * j));
}

fe fe_add(fe const& a, fe const& b) {
  fe r;
  for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
  return r;
}

// a - b, with 2p added so that no limb goes below zero (inputs carried).
fe fe_sub(fe const& a, fe const& b) {
  fe r;
  r.v[0] = a.v[0] + 0xFFFFFFFFFFFDA - b.v[0];
  for (int i = 1; i < 5; ++i) r.v[i] = a.v[i] + 0xFFFFFFFFFFFFE - b.v[i];
  fe_carry(r);
  return r;
}

fe fe_mul(fe const& a, fe const& b) {
  uint64_t const b1 = 19 * b.v[1], b2 = 19 * b.v[2], b3 = 19 * b.v[3], b4 = 19 * b.v[4];
  u128 t0 = (u128)a.v[0] * b.v[0] + (u128)a.v[1] * b4 + (u128)a.v[2] * b3 + (u128)a.v[3] * b2 +
            (u128)a.v[4] * b1;
  u128 t1 = (u128)a.v[0] * b.v[1] + (u128)a.v[1] * b.v[0] + (u128)a.v[2] * b4 +
            (u128)a.v[3] * b3 + (u128)a.v[4] * b2;
  u128 t2 = (u128)a.v[0] * b.v[2] + (u128)a.v[1] * b.v[1] + (u128)a.v[2] * b.v[0] +
            (u128)a.v[3] * b4 + (u128)a.v[4] * b3;
  u128 t3 = (u128)a.v[0] * b.v[3] + (u128)a.v[1] * b.v[2] + (u128)a.v[2] * b.v[1] +
            (u128)a.v[3] * b.v[0] + (u128)a.v[4] * b4;
  u128 t4 = (u128)a.v[0] * b.v[4] + (u128)a.v[1] * b.v[3] + (u128)a.v[2] * b.v[2] +
            (u128)a.v[3] * b.v[1] + (u128)a.v[4] * b.v[0];
  fe r;
  t1 += static_cast<uint64_t>(t0 >> 51);
  r.v[0] = static_cast<uint64_t>(t0) & mask51;
  t2 += static_cast<uint64_t>(t1 >> 51);
  r.v[1] = static_cast<uint64_t>(t1) & mask51;
  t3 += static_cast<uint64_t>(t2 >> 51);
  r.v[2] = static_cast<uint64_t>(t2) & mask51;
  t4 += static_cast<uint64_t>(t3 >> 51);
  r.v[3] = static_cast<uint64_t>(t3) & mask51;
  r.v[4] = static_cast<uint64_t>(t4) & mask51;
  r.v[0] += 19 * static_cast<uint64_t>(t4 >> 51);
  r.v[1] += r.v[0] >> 51;
  r.v[0] &= mask51;
  return r;
}

fe fe_square(fe const& a) { return fe_mul(a, a); }

fe fe_mul_small(fe const& a, uint64_t k) {
  fe r;
  u128 carry = 0;
  for (int i = 0; i < 5; ++i) {
    u128 t = (u128)a.v[i] * k + carry;
    r.v[i] = static_cast<uint64_t>(t) & mask51;
    carry = t >> 51;
  }
  r.v[0] += 19 * static_cast<uint64_t>(carry);
  r.v[1] += r.v[0] >> 51;
  r.v[0] &= mask51;
  return r;
}

// Swaps a and b when bit is 1, by masks.
void fe_cswap(fe& a, fe& b, uint64_t bit) {
  uint64_t const m = 0 - bit;
  for (int i = 0; i < 5; ++i) {
    uint64_t const t = m & (a.v[i] ^ b.v[i]);
    a.v[i] ^= t;
    b.v[i] ^= t;
  }
}

fe fe_square_times(fe a, int n) {
  for (int i = 0; i < n; ++i) a = fe_square(a);
  return a;
}

// a^(p-2) = a^(2^255 - 21): the fixed chain of squarings and products.
fe fe_invert(fe const& z) {
  fe z2 = fe_square(z);                             // 2
  fe z9 = fe_mul(fe_square_times(z2, 2), z);        // 9
  fe z11 = fe_mul(z9, z2);                          // 11
  fe z2_5_0 = fe_mul(fe_square(z11), z9);           // 2^5 - 1
  fe z2_10_0 = fe_mul(fe_square_times(z2_5_0, 5), z2_5_0);
  fe z2_20_0 = fe_mul(fe_square_times(z2_10_0, 10), z2_10_0);
  fe z2_40_0 = fe_mul(fe_square_times(z2_20_0, 20), z2_20_0);
  fe z2_50_0 = fe_mul(fe_square_times(z2_40_0, 10), z2_10_0);
  fe z2_100_0 = fe_mul(fe_square_times(z2_50_0, 50), z2_50_0);
  fe z2_200_0 = fe_mul(fe_square_times(z2_100_0, 100), z2_100_0);
  fe z2_250_0 = fe_mul(fe_square_times(z2_200_0, 50), z2_50_0);
  return fe_mul(fe_square_times(z2_250_0, 5), z11);  // 2^255 - 32 + 11
}

}  // namespace

str x25519(str const& scalar, str const& u) {
  if (scalar.length() != 32 || u.length() != 32) return str();
  uint8_t k[32];
  std::memcpy(k, scalar.get_bytes(), 32);
  k[0] &= 248;
  k[31] &= 127;
  k[31] |= 64;
  fe const x1 = fe_load(u.get_bytes());
  fe x2 = {{1, 0, 0, 0, 0}}, z2 = {{0, 0, 0, 0, 0}};
  fe x3 = x1, z3 = {{1, 0, 0, 0, 0}};
  uint64_t swap = 0;
  for (int t = 254; t >= 0; --t) {
    uint64_t const bit = (k[t >> 3] >> (t & 7)) & 1;
    swap ^= bit;
    fe_cswap(x2, x3, swap);
    fe_cswap(z2, z3, swap);
    swap = bit;
    fe const a = fe_add(x2, z2);
    fe const aa = fe_square(a);
    fe const b = fe_sub(x2, z2);
    fe const bb = fe_square(b);
    fe const e = fe_sub(aa, bb);
    fe const c = fe_add(x3, z3);
    fe const d = fe_sub(x3, z3);
    fe const da = fe_mul(d, a);
    fe const cb = fe_mul(c, b);
    x3 = fe_square(fe_add(da, cb));
    z3 = fe_mul(x1, fe_square(fe_sub(da, cb)));
    x2 = fe_mul(aa, bb);
    z2 = fe_mul(e, fe_add(aa, fe_mul_small(e, 121665)));
  }
  fe_cswap(x2, x3, swap);
  fe_cswap(z2, z3, swap);
  uint8_t out[32];
  fe_store(out, fe_mul(x2, fe_invert(z2)));
  std::memset(k, 0, sizeof k);
  uint8_t any = 0;
  for (uint8_t b : out) any |= b;
  if (any == 0) return str();
  return str(out, 32);
}

str x25519_base(str const& scalar) {
  uint8_t nine[32] = {9};
  return x25519(scalar, str(nine, 32));
}

}  // namespace vantrel
