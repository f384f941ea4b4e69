#pragma once
// Fixed-point arithmetic of the G.729 coder. Sums and products are formed in
// wide integers and wrap to 32 or 16 bits (two's complement) instead of
// saturating; only the three operators `g729_norm16`, `g729_shr16` and
// `g729_shr32` saturate, and they set the coder's overflow flag when they do.
// Thread-safety: the overflow flag is process-wide (see g729.h).

#include <cstdint>

namespace vantrel {

// The coder's overflow flag (process-wide).
extern int16_t g729_overflow;

// Wrapping to the 16- and 32-bit ranges.
inline int16_t g729_w16(int64_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v)));
}
inline int32_t g729_w32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}
// a x b x 2 (the doubling multiply), wrapped to 32 bits.
inline int32_t g729_mul2(int a, int b) { return g729_w32(2 * static_cast<int64_t>(a) * b); }
// a x b >> 15, wrapped to 16 bits.
inline int16_t g729_mult(int a, int b) { return g729_w16((static_cast<int64_t>(a) * b) >> 15); }
// a x b rounded to Q15, wrapped.
inline int16_t g729_mult_r(int a, int b) {
  return g729_w16((static_cast<int64_t>(a) * b + 16384) >> 15);
}
// The high half of a 32-bit value after adding 2^15.
inline int16_t g729_round(int32_t v) { return g729_w16((static_cast<int64_t>(v) + 32768) >> 16); }
// The high half without rounding.
inline int16_t g729_high(int32_t v) { return static_cast<int16_t>(v >> 16); }
// Left shift of a 32-bit value, wrapping; a negative count shifts right.
inline int32_t g729_shl32(int32_t v, int n) {
  if (n < 0) return n <= -31 ? (v < 0 ? -1 : 0) : v >> -n;
  return g729_w32(static_cast<int64_t>(static_cast<uint32_t>(v)) << n);
}
// 16-bit wrapped difference a - b (the standard compares on it).
inline int16_t g729_sub16(int a, int b) { return g729_w16(static_cast<int64_t>(a) - b); }

// Normalisation count of a 16-bit value: the left shift that brings it into
// 16384..32767 or -32768..-16385; 0 for 0, 15 for -1.
int g729_norm16(int16_t v);
// Normalisation count of a 32-bit value: shift into 2^30..2^31-1 or
// -2^31..-2^30-1; 0 for 0, 31 for -1.
int g729_norm32(int32_t v);
// Arithmetic right shift; a negative count shifts left with saturation
// (setting the overflow flag when it saturates).
int16_t g729_shr16(int16_t v, int n);
int32_t g729_shr32(int32_t v, int n);
// Right shift with rounding (count 0..31; a negative count as g729_shr32).
int32_t g729_shr32_r(int32_t v, int n);
// Fractional division of 0 <= num <= den: num x 32768 / den, 32767 when equal.
int16_t g729_div(int16_t num, int16_t den);

// Double precision: a 32-bit value as a high half and a low half of 15 bits.
inline void g729_split(int32_t v, int16_t& hi, int16_t& lo) {
  hi = static_cast<int16_t>(v >> 16);
  lo = static_cast<int16_t>((v >> 1) & 0x7FFF);
}
inline int32_t g729_join(int hi, int lo) {
  return g729_w32((static_cast<int64_t>(hi) << 16) + 2 * lo);
}
// A double-precision value times a 16-bit value, result doubled like the
// standard's 32 x 16 multiply.
inline int32_t g729_mpy_32_16(int hi, int lo, int n) {
  return g729_w32(2 * static_cast<int64_t>(hi) * n + 2 * ((static_cast<int64_t>(lo) * n) >> 15));
}

// log2 of a positive 32-bit value as an integer exponent and a Q15 fraction
// (both 0 for a value not above 0).
void g729_log2(int32_t v, int16_t& exponent, int16_t& fraction);
// 2^(exponent + fraction/32768) for exponent 0..30.
int32_t g729_pow2(int exponent, int fraction);
// 1/sqrt(v) in Q30 for a positive Q0 value (0x3FFFFFFF for v <= 0).
int32_t g729_inv_sqrt(int32_t v);

}  // namespace vantrel
