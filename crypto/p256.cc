// P-256: the field modulo p = 2^256 - 2^224 + 2^192 + 2^96 - 1 in four
// 64-bit limbs in Montgomery form (R = 2^256; -p^-1 mod 2^64 = 1), points in
// projective coordinates with the complete addition formulas for a = -3 of
// Renes, Costello and Batina (2016, algorithm 4), which also double.
#include "crypto/p256.h"

#include <cstring>

#include "foundation/random.h"

namespace vantrel {

namespace {

using u128 = unsigned __int128;

struct felem {
  uint64_t v[4];
};

constexpr felem p256_p = {{0xffffffffffffffff, 0x00000000ffffffff, 0, 0xffffffff00000001}};
constexpr felem p256_n = {{0xf3b9cac2fc632551, 0xbce6faada7179e84, 0xffffffffffffffff,
                           0xffffffff00000000}};
constexpr felem p256_r2 = {{3, 0xfffffffbffffffff, 0xfffffffffffffffe, 0x00000004fffffffd}};
constexpr felem p256_one = {{1, 0xffffffff00000000, 0xffffffffffffffff, 0x00000000fffffffe}};
constexpr felem p256_b = {{0xd89cdf6229c4bddf, 0xacf005cd78843090, 0xe5a220abf7212ed6,
                           0xdc30061d04874834}};  // b * R
constexpr felem p256_gx = {{0x79e730d418a9143c, 0x75ba95fc5fedb601, 0x79fb732b77622510,
                            0x18905f76a53755c6}};  // Gx * R
constexpr felem p256_gy = {{0xddf25357ce95560a, 0x8b4ab8e4ba19e45c, 0xd2e88688dd21f325,
                            0x8571ff1825885d85}};  // Gy * R

// r = a - m when that does not borrow, else a (t is a fifth limb of a).
felem reduce_once(felem const& a, uint64_t top, felem const& m) {
  felem d;
  uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    u128 const t = (u128)a.v[i] - m.v[i] - borrow;
    d.v[i] = static_cast<uint64_t>(t);
    borrow = static_cast<uint64_t>(t >> 64) & 1;
  }
  // Keep a when the subtraction borrowed beyond the fifth limb.
  uint64_t const keep = 0 - static_cast<uint64_t>(borrow > top);
  felem r;
  for (int i = 0; i < 4; ++i) r.v[i] = (a.v[i] & keep) | (d.v[i] & ~keep);
  return r;
}

felem fadd(felem const& a, felem const& b) {
  felem s;
  uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    u128 const t = (u128)a.v[i] + b.v[i] + carry;
    s.v[i] = static_cast<uint64_t>(t);
    carry = static_cast<uint64_t>(t >> 64);
  }
  return reduce_once(s, carry, p256_p);
}

felem fsub(felem const& a, felem const& b) {
  felem d;
  uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    u128 const t = (u128)a.v[i] - b.v[i] - borrow;
    d.v[i] = static_cast<uint64_t>(t);
    borrow = static_cast<uint64_t>(t >> 64) & 1;
  }
  uint64_t const m = 0 - borrow;
  uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    u128 const t = (u128)d.v[i] + (p256_p.v[i] & m) + carry;
    d.v[i] = static_cast<uint64_t>(t);
    carry = static_cast<uint64_t>(t >> 64);
  }
  return d;
}

// a * b * R^-1 mod p (CIOS; the factor m of each step is the low limb).
felem fmul(felem const& a, felem const& b) {
  uint64_t t[6] = {};
  for (int i = 0; i < 4; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 4; ++j) {
      u128 const x = (u128)a.v[j] * b.v[i] + t[j] + carry;
      t[j] = static_cast<uint64_t>(x);
      carry = static_cast<uint64_t>(x >> 64);
    }
    u128 x = (u128)t[4] + carry;
    t[4] = static_cast<uint64_t>(x);
    t[5] = static_cast<uint64_t>(x >> 64);
    uint64_t const m = t[0];
    x = (u128)m * p256_p.v[0] + t[0];
    carry = static_cast<uint64_t>(x >> 64);
    for (int j = 1; j < 4; ++j) {
      x = (u128)m * p256_p.v[j] + t[j] + carry;
      t[j - 1] = static_cast<uint64_t>(x);
      carry = static_cast<uint64_t>(x >> 64);
    }
    x = (u128)t[4] + carry;
    t[3] = static_cast<uint64_t>(x);
    t[4] = t[5] + static_cast<uint64_t>(x >> 64);
  }
  return reduce_once(felem{{t[0], t[1], t[2], t[3]}}, t[4], p256_p);
}

felem fsqr(felem const& a) { return fmul(a, a); }

// a^(p-2): square-and-multiply over the public exponent.
felem finvert(felem const& a) {
  felem e = p256_p;
  e.v[0] -= 2;
  felem r = p256_one;
  for (int i = 255; i >= 0; --i) {
    r = fsqr(r);
    if ((e.v[i / 64] >> (i % 64)) & 1) r = fmul(r, a);
  }
  return r;
}

felem from_bytes(uint8_t const* s) {
  felem r;
  for (int i = 0; i < 4; ++i) {
    r.v[3 - i] = 0;
    for (int j = 0; j < 8; ++j) r.v[3 - i] = (r.v[3 - i] << 8) | s[8 * i + j];
  }
  return r;
}

void to_bytes(felem const& a, uint8_t* s) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) s[8 * i + j] = static_cast<uint8_t>(a.v[3 - i] >> (56 - 8 * j));
}

// a < m, as a mask-free comparison.
bool below(felem const& a, felem const& m) {
  uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    u128 const t = (u128)a.v[i] - m.v[i] - borrow;
    borrow = static_cast<uint64_t>(t >> 64) & 1;
  }
  return borrow != 0;
}

bool is_zero(felem const& a) { return (a.v[0] | a.v[1] | a.v[2] | a.v[3]) == 0; }

struct point {
  felem x, y, z;
};

// Complete addition for a = -3 (also P + P, P + O and O + O).
point padd(point const& p, point const& q) {
  felem const& b = p256_b;
  felem t0 = fmul(p.x, q.x), t1 = fmul(p.y, q.y), t2 = fmul(p.z, q.z);
  felem t3 = fmul(fadd(p.x, p.y), fadd(q.x, q.y));
  felem t4 = fadd(t0, t1);
  t3 = fsub(t3, t4);
  t4 = fmul(fadd(p.y, p.z), fadd(q.y, q.z));
  felem x3 = fadd(t1, t2);
  t4 = fsub(t4, x3);
  x3 = fmul(fadd(p.x, p.z), fadd(q.x, q.z));
  felem y3 = fadd(t0, t2);
  y3 = fsub(x3, y3);
  felem z3 = fmul(b, t2);
  x3 = fsub(y3, z3);
  z3 = fadd(x3, x3);
  x3 = fadd(x3, z3);
  z3 = fsub(t1, x3);
  x3 = fadd(t1, x3);
  y3 = fmul(b, y3);
  t1 = fadd(t2, t2);
  t2 = fadd(t1, t2);
  y3 = fsub(y3, t2);
  y3 = fsub(y3, t0);
  t1 = fadd(y3, y3);
  y3 = fadd(t1, y3);
  t1 = fadd(t0, t0);
  t0 = fadd(t1, t0);
  t0 = fsub(t0, t2);
  t1 = fmul(t4, y3);
  t2 = fmul(t0, y3);
  y3 = fmul(x3, z3);
  y3 = fadd(y3, t2);
  x3 = fmul(t3, x3);
  x3 = fsub(x3, t1);
  z3 = fmul(t4, z3);
  t1 = fmul(t3, t0);
  z3 = fadd(z3, t1);
  return point{x3, y3, z3};
}

// k (32 bytes, big-endian) times p: 4-bit windows from the top, each table
// entry read at every step and kept by mask.
point scalar_multiply(uint8_t const* k, point const& p) {
  point table[16];
  table[0] = point{{{0, 0, 0, 0}}, p256_one, {{0, 0, 0, 0}}};
  table[1] = p;
  for (int i = 2; i < 16; ++i) table[i] = padd(table[i - 1], p);
  point r = table[0];
  for (int i = 0; i < 64; ++i) {
    if (i > 0) {
      for (int d = 0; d < 4; ++d) r = padd(r, r);
    }
    unsigned const w = (k[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 15;
    point chosen = table[0];
    for (unsigned j = 1; j < 16; ++j) {
      uint64_t const m = 0 - static_cast<uint64_t>(((j ^ w) - 1) >> 31 & 1);  // j == w
      for (int l = 0; l < 4; ++l) {
        chosen.x.v[l] |= table[j].x.v[l] & m;
        chosen.y.v[l] = (chosen.y.v[l] & ~m) | (table[j].y.v[l] & m);
        chosen.z.v[l] |= table[j].z.v[l] & m;
      }
    }
    r = padd(r, chosen);
  }
  return r;
}

bool scalar_in_range(str const& d) {
  if (d.length() != 32) return false;
  felem const k = from_bytes(d.get_bytes());
  return !is_zero(k) && below(k, p256_n);
}

// The affine X and Y of a projective point as bytes; false at infinity.
bool affine(point const& r, uint8_t* x, uint8_t* y) {
  if (is_zero(r.z)) return false;
  felem const zi = finvert(r.z);
  felem const one = {{1, 0, 0, 0}};
  to_bytes(fmul(fmul(r.x, zi), one), x);
  if (y) to_bytes(fmul(fmul(r.y, zi), one), y);
  return true;
}

}  // namespace

str p256_private_key() {
  for (;;) {
    str d = random_bytes(32);
    if (scalar_in_range(d)) return d;
  }
}

str p256_public_key(str const& d) {
  if (!scalar_in_range(d)) return str();
  point const g{p256_gx, p256_gy, p256_one};
  uint8_t out[65];
  out[0] = 4;
  if (!affine(scalar_multiply(d.get_bytes(), g), out + 1, out + 33)) return str();
  return str(out, 65);
}

str p256_shared_secret(str const& d, str const& peer_point) {
  if (!scalar_in_range(d) || peer_point.length() != 65 || peer_point[0] != 4) return str();
  felem const x = from_bytes(peer_point.get_bytes() + 1);
  felem const y = from_bytes(peer_point.get_bytes() + 33);
  if (!below(x, p256_p) || !below(y, p256_p)) return str();
  felem const xm = fmul(x, p256_r2), ym = fmul(y, p256_r2);
  // y^2 = x^3 - 3x + b
  felem const three_x = fadd(fadd(xm, xm), xm);
  felem const right = fadd(fsub(fmul(fsqr(xm), xm), three_x), p256_b);
  felem const left = fsqr(ym);
  felem diff = fsub(left, right);
  if (!is_zero(diff)) return str();
  uint8_t out[32];
  if (!affine(scalar_multiply(d.get_bytes(), point{xm, ym, p256_one}), out, nullptr)) return str();
  return str(out, 32);
}

}  // namespace vantrel
