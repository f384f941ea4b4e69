#pragma once
// Magnitudes as arrays of 64-bit limbs, least significant first: the
// schoolbook operations behind `vint` and the Montgomery code. A normalised
// vector has no top zero limb (zero is empty). Products and quotients use
// unsigned __int128. Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel::limbs {

using limb = uint64_t;
using u128 = unsigned __int128;
using vec = std::vector<limb>;

void trim(vec& v);

// -1, 0 or 1 as a (na limbs) is below, equal to or above b (nb limbs); the
// arrays may carry top zero limbs.
int compare(limb const* a, size_t na, limb const* b, size_t nb);
inline int compare(vec const& a, vec const& b) {
  return compare(a.data(), a.size(), b.data(), b.size());
}

// r = a + b over n limbs; returns the carry out. r may be a or b.
limb add_n(limb* r, limb const* a, limb const* b, size_t n);
// r = a - b over n limbs; returns the borrow out. r may be a or b.
limb sub_n(limb* r, limb const* a, limb const* b, size_t n);
// a -= b for na >= nb limbs; returns the borrow out of the top.
limb sub_in_place(limb* a, size_t na, limb const* b, size_t nb);

// r (na + nb limbs, apart from the operands) = a * b.
void mul(limb* r, limb const* a, size_t na, limb const* b, size_t nb);
// r (2n limbs, apart from a) = a * a: each cross product once, doubled.
void sqr(limb* r, limb const* a, size_t n);
// The same unrolled for N = 8, 16 and 32 limbs.
template <size_t N>
void sqr_fixed(limb* r, limb const* a);
extern template void sqr_fixed<8>(limb*, limb const*);
extern template void sqr_fixed<16>(limb*, limb const*);
extern template void sqr_fixed<32>(limb*, limb const*);
// r[0..n) += a[0..n) * b; returns the carry limb.
limb addmul_1(limb* r, limb const* a, size_t n, limb b);

// Normalised results.
vec add(vec const& a, vec const& b);
vec sub(vec const& a, vec const& b);  // requires a >= b
vec mul(vec const& a, vec const& b);
// A positive count shifts left, a negative one right.
vec shift(vec const& a, long count);

// Quotient and remainder of normalised magnitudes (Knuth, TAOCP vol. 2,
// 4.3.1 algorithm D); a zero divisor gives zero and zero. Either output may
// be null.
void divide(vec const& dividend, vec const& divisor, vec* quotient, vec* remainder);

// Number of significant bits (0 for zero).
size_t bits(limb const* a, size_t n);
inline size_t bits(vec const& a) { return bits(a.data(), a.size()); }

// -m^-1 mod 2^64 for odd m0 (Newton's iteration).
limb negative_inverse(limb m0);

}  // namespace vantrel::limbs
