// GHASH with PCLMULQDQ. A block is loaded byte-reversed, so the register
// holds the field element with x^0 at bit 127. The carry-less product of
// two such values is the 255-bit product in reverse order; one shift left
// aligns it with 256 bits, and the low half (degrees 128 and up) is folded
// into the high half with x^128 = x^7 + x^2 + x + 1. Eight blocks are
// multiplied by H^8..H^1 and summed before one shift and one reduction.
#include "crypto/internal/ghash_instructions.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define VANTREL_CLMUL __attribute__((target("pclmul,ssse3,sse4.1")))

namespace vantrel::ghash_instructions {

namespace {

VANTREL_CLMUL inline __m128i reverse_mask() {
  return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

VANTREL_CLMUL inline __m128i load_reversed(uint8_t const* p) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p)), reverse_mask());
}

VANTREL_CLMUL inline void store_reversed(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(v, reverse_mask()));
}

// The 256-bit carry-less product a * b added into hi:lo.
VANTREL_CLMUL inline void multiply_add(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
  __m128i const l = _mm_clmulepi64_si128(a, b, 0x00);
  __m128i const h = _mm_clmulepi64_si128(a, b, 0x11);
  __m128i const m = _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01));
  lo = _mm_xor_si128(lo, _mm_xor_si128(l, _mm_slli_si128(m, 8)));
  hi = _mm_xor_si128(hi, _mm_xor_si128(h, _mm_srli_si128(m, 8)));
}

// Shifts hi:lo left by one bit and reduces it to 128 bits.
VANTREL_CLMUL inline __m128i reduce(__m128i lo, __m128i hi) {
  __m128i const carry_lo = _mm_srli_epi64(lo, 63);
  __m128i const carry_hi = _mm_srli_epi64(hi, 63);
  lo = _mm_or_si128(_mm_slli_epi64(lo, 1), _mm_slli_si128(carry_lo, 8));
  hi = _mm_or_si128(_mm_or_si128(_mm_slli_epi64(hi, 1), _mm_slli_si128(carry_hi, 8)),
                    _mm_srli_si128(carry_lo, 8));
  // The low word's bits that land in the high word of lo are folded first,
  // then both words of lo into hi.
  __m128i spill = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(lo, 63), _mm_slli_epi64(lo, 62)),
                                _mm_slli_epi64(lo, 57));
  lo = _mm_xor_si128(lo, _mm_slli_si128(spill, 8));
  spill = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(lo, 63), _mm_slli_epi64(lo, 62)),
                        _mm_slli_epi64(lo, 57));
  __m128i r = _mm_xor_si128(hi, lo);
  r = _mm_xor_si128(r, _mm_srli_epi64(lo, 1));
  r = _mm_xor_si128(r, _mm_srli_epi64(lo, 2));
  r = _mm_xor_si128(r, _mm_srli_epi64(lo, 7));
  return _mm_xor_si128(r, _mm_srli_si128(spill, 8));
}

VANTREL_CLMUL inline __m128i multiply(__m128i a, __m128i b) {
  __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
  multiply_add(a, b, lo, hi);
  return reduce(lo, hi);
}

VANTREL_CLMUL inline __m128i power(uint8_t const (*powers)[16], int i) {
  return _mm_loadu_si128(reinterpret_cast<__m128i const*>(powers[i]));
}

}  // namespace

VANTREL_CLMUL void make_powers(uint8_t const* h, uint8_t (*powers)[16]) {
  __m128i const base = load_reversed(h);
  __m128i p = base;
  for (int i = 0; i < 8; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(powers[i]), p);
    p = multiply(p, base);
  }
}

VANTREL_CLMUL void blocks(uint8_t const (*powers)[16], uint8_t* y, uint8_t const* in, int count) {
  __m128i acc = load_reversed(y);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    multiply_add(_mm_xor_si128(acc, load_reversed(in + 16 * i)), power(powers, 7), lo, hi);
#pragma GCC unroll 7
    for (int j = 1; j < 8; ++j) multiply_add(load_reversed(in + 16 * (i + j)), power(powers, 7 - j), lo, hi);
    acc = reduce(lo, hi);
  }
  for (; i < count; ++i) acc = multiply(_mm_xor_si128(acc, load_reversed(in + 16 * i)), power(powers, 0));
  store_reversed(y, acc);
}

}  // namespace vantrel::ghash_instructions

#else

namespace vantrel::ghash_instructions {

void make_powers(uint8_t const*, uint8_t (*)[16]) {}
void blocks(uint8_t const (*)[16], uint8_t*, uint8_t const*, int) {}

}  // namespace vantrel::ghash_instructions

#endif
