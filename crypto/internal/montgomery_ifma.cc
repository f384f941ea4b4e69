// Almost-Montgomery multiplication on 52-bit digits with the AVX-512 IFMA
// instructions (vpmadd52luq / vpmadd52huq: the low or high 52 bits of a
// 52 x 52-bit product added to a 64-bit lane). A number of D digits sits
// in K = ceil(D / 8) registers, digit i in lane i % 8 of register i / 8.
// R = 2^(52 D) with 4m < R, so products of values below 2m reduce to values
// below 2m again and no subtraction is needed until the end.
//
// One multiplication runs D steps, one per digit b_i of the second factor:
// L += lo(A b_i); y = L_0 k0 mod 2^52 (k0 = -m^-1 mod 2^52) makes
// L + lo(M y) divisible by 2^52 in lane 0; L moves down one lane (carrying
// lane 0's excess); the high halves hi(A b_i) + hi(M y), which belong one
// lane up, are added after the move. Lanes hold up to 64 bits, so the sums
// need no carries until a final normalisation. Each step waits on the one
// before through lane 0, so the two exponentiations of an RSA private
// operation run interleaved, step for step.
#include "crypto/internal/montgomery_ifma.h"

#include <algorithm>
#include <cstring>

#include "crypto/internal/cpu_features.h"
#include "crypto/internal/exponent_windows.h"

#if defined(__x86_64__)
// GCC 12's AVX-512 shift intrinsics start from a deliberately undefined
// register value, which its own warnings then report.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define VANTREL_IFMA_BUILD 1
#define VANTREL_IFMA __attribute__((target("avx512f,avx512ifma")))
#endif

namespace vantrel::montgomery::ifma {

#ifdef VANTREL_IFMA_BUILD

namespace {

using limbs::limb;
using limbs::vec;

constexpr uint64_t digit_mask = (uint64_t{1} << 52) - 1;
constexpr int max_registers = 10;  // 80 digits: moduli up to 4158 bits

struct alignas(64) zword {
  uint64_t v[8];
};

int digits_for(vec const& modulus) {
  return static_cast<int>((limbs::bits(modulus) + 2 + 51) / 52);
}

// A magnitude as `k` registers of 52-bit digits (zero-filled).
void to_digits(vec const& x, zword* out, int k) {
  std::memset(out, 0, sizeof(zword) * k);
  auto* d = reinterpret_cast<uint64_t*>(out);
  size_t total = limbs::bits(x);
  for (size_t i = 0; 52 * i < total && i < static_cast<size_t>(8 * k); ++i) {
    size_t bit = 52 * i, limb_index = bit / 64, shift = bit % 64;
    uint64_t v = x[limb_index] >> shift;
    if (shift > 12 && limb_index + 1 < x.size()) v |= x[limb_index + 1] << (64 - shift);
    d[i] = v & digit_mask;
  }
}

vec from_digits(zword const* in, int k) {
  auto const* d = reinterpret_cast<uint64_t const*>(in);
  int digits = 8 * k;
  vec out((static_cast<size_t>(digits) * 52 + 63) / 64 + 1, 0);
  for (int i = 0; i < digits; ++i) {
    size_t bit = 52 * static_cast<size_t>(i), limb_index = bit / 64, shift = bit % 64;
    out[limb_index] |= d[i] << shift;
    if (shift > 12) out[limb_index + 1] |= d[i] >> (64 - shift);
  }
  limbs::trim(out);
  return out;
}

// Lane values of up to 64 bits back to digits below 2^52: each lane's
// excess moves up one lane; what is then still at 2^52 or above is a single
// carry bit, which ripples through lanes holding exactly 2^52 - 1. Those
// ripples are found at once with an addition on the lane masks (as in a
// carry-lookahead adder).
template <int K>
VANTREL_IFMA inline void normalize(__m512i (&x)[K]) {
  __m512i const mask = _mm512_set1_epi64(static_cast<long long>(digit_mask));
  __m512i const zero = _mm512_setzero_si512();
  __m512i carry[K];
#pragma GCC unroll 10
  for (int j = 0; j < K; ++j) {
    carry[j] = _mm512_srli_epi64(x[j], 52);
    x[j] = _mm512_and_si512(x[j], mask);
  }
  x[0] = _mm512_add_epi64(x[0], _mm512_alignr_epi64(carry[0], zero, 7));
#pragma GCC unroll 10
  for (int j = 1; j < K; ++j)
    x[j] = _mm512_add_epi64(x[j], _mm512_alignr_epi64(carry[j], carry[j - 1], 7));
  unsigned __int128 generate = 0, propagate = 0;
#pragma GCC unroll 10
  for (int j = 0; j < K; ++j) {
    generate |= static_cast<unsigned __int128>(_mm512_cmpgt_epu64_mask(x[j], mask)) << (8 * j);
    propagate |= static_cast<unsigned __int128>(_mm512_cmpeq_epu64_mask(x[j], mask)) << (8 * j);
  }
  unsigned __int128 carry_in = ((generate << 1) + propagate) ^ propagate;
  __m512i const one = _mm512_set1_epi64(1);
#pragma GCC unroll 10
  for (int j = 0; j < K; ++j) {
    auto lanes = static_cast<__mmask8>(carry_in >> (8 * j));
    x[j] = _mm512_and_si512(_mm512_mask_add_epi64(x[j], lanes, x[j], one), mask);
  }
}

// One step of the multiplication for one product (see the file comment).
template <int K>
VANTREL_IFMA inline void amm_step(__m512i (&acc)[K], zword const* a, zword const* m, __m512i k0,
                                  uint64_t b_digit) {
  __m512i const zero = _mm512_setzero_si512();
  __m512i bi = _mm512_set1_epi64(static_cast<long long>(b_digit));
  __m512i high[K];
#pragma GCC unroll 10
  for (int j = 0; j < K; ++j) {
    __m512i aj = _mm512_load_si512(a + j);
    acc[j] = _mm512_madd52lo_epu64(acc[j], aj, bi);
    high[j] = _mm512_madd52hi_epu64(zero, aj, bi);
  }
  __m512i y =
      _mm512_madd52lo_epu64(zero, _mm512_broadcastq_epi64(_mm512_castsi512_si128(acc[0])), k0);
#pragma GCC unroll 10
  for (int j = 0; j < K; ++j) {
    __m512i mj = _mm512_load_si512(m + j);
    acc[j] = _mm512_madd52lo_epu64(acc[j], mj, y);
    high[j] = _mm512_madd52hi_epu64(high[j], mj, y);
  }
  __m512i excess = _mm512_maskz_srli_epi64(1, acc[0], 52);
#pragma GCC unroll 10
  for (int j = 0; j + 1 < K; ++j) acc[j] = _mm512_alignr_epi64(acc[j + 1], acc[j], 1);
  acc[K - 1] = _mm512_alignr_epi64(zero, acc[K - 1], 1);
  acc[0] = _mm512_add_epi64(acc[0], excess);
#pragma GCC unroll 10
  for (int j = 0; j < K; ++j) acc[j] = _mm512_add_epi64(acc[j], high[j]);
}

// r = a * b / R mod m, below 2m, for a and b below 2m.
template <int K>
VANTREL_IFMA void amm(zword* r, zword const* a, zword const* b, zword const* m, uint64_t k0,
                      int digits) {
  __m512i acc[K];
#pragma GCC unroll 10
  for (int j = 0; j < K; ++j) acc[j] = _mm512_setzero_si512();
  __m512i k0v = _mm512_set1_epi64(static_cast<long long>(k0));
  auto const* bd = reinterpret_cast<uint64_t const*>(b);
  for (int i = 0; i < digits; ++i) amm_step<K>(acc, a, m, k0v, bd[i]);
  normalize<K>(acc);
#pragma GCC unroll 10
  for (int j = 0; j < K; ++j) _mm512_store_si512(r + j, acc[j]);
}

// Two independent products, step by step, so that each one's wait on lane
// 0 is filled with the other's work.
template <int K>
VANTREL_IFMA void amm_pair(zword* r, zword const* a, zword const* b, zword const* m,
                           uint64_t k0_first, uint64_t k0_second, int digits) {
  __m512i first[K], second[K];
#pragma GCC unroll 10
  for (int j = 0; j < K; ++j) first[j] = second[j] = _mm512_setzero_si512();
  __m512i k0f = _mm512_set1_epi64(static_cast<long long>(k0_first));
  __m512i k0s = _mm512_set1_epi64(static_cast<long long>(k0_second));
  auto const* bf = reinterpret_cast<uint64_t const*>(b);
  auto const* bs = reinterpret_cast<uint64_t const*>(b + K);
  for (int i = 0; i < digits; ++i) {
    amm_step<K>(first, a, m, k0f, bf[i]);
    amm_step<K>(second, a + K, m + K, k0s, bs[i]);
  }
  normalize<K>(first);
  normalize<K>(second);
#pragma GCC unroll 10
  for (int j = 0; j < K; ++j) {
    _mm512_store_si512(r + j, first[j]);
    _mm512_store_si512(r + K + j, second[j]);
  }
}

// The table entry whose index is `index`, reading every entry.
VANTREL_IFMA void select_entry(zword* out, zword const* table, int entries, int stride, int k,
                               unsigned index) {
  for (int j = 0; j < k; ++j) {
    __m512i v = _mm512_setzero_si512();
    for (int e = 0; e < entries; ++e) {
      __mmask8 take = static_cast<unsigned>(e) == index ? 0xFF : 0;
      v = _mm512_mask_mov_epi64(v, take, _mm512_load_si512(table + e * stride + j));
    }
    _mm512_store_si512(out + j, v);
  }
}

// The numbers of one modulus in this form.
struct modulus_form {
  int digits = 0;
  uint64_t k0 = 0;
  limbs::vec m;
  zword registers[max_registers];
  zword rr[max_registers];    // R^2 mod m
  zword base[max_registers];  // the base, plain
  zword one[max_registers];   // 1, plain

  modulus_form(vec const& modulus, vec const& plain_base, int k, int d) : digits(d), m(modulus) {
    k0 = limbs::negative_inverse(modulus[0]) & digit_mask;
    to_digits(modulus, registers, k);
    vec power(static_cast<size_t>(104 * d) / 64 + 1, 0);
    power.back() = uint64_t{1} << ((104 * d) % 64);
    vec r2;
    limbs::divide(power, modulus, nullptr, &r2);
    to_digits(r2, rr, k);
    to_digits(plain_base, base, k);
    to_digits(vec{1}, one, k);
  }

  // x (Montgomery form, below 2m) out of Montgomery form and below m.
  template <int K>
  vec leave(zword const* x) const {
    zword plain[K];
    amm<K>(plain, x, one, registers, k0, digits);
    vec out = from_digits(plain, K);
    if (limbs::compare(out, m) >= 0) out = limbs::sub(out, m);
    return out;
  }
};

template <int K>
class single_engine {
 public:
  single_engine(vec const& modulus, vec const& base, vec const& exponent)
      : form_(modulus, base, K, digits_for(modulus)), exponent_(exponent) {}

  size_t width() const { return K; }
  void mul(zword* r, zword const* a, zword const* b) {
    amm<K>(r, a, b, form_.registers, form_.k0, form_.digits);
  }
  void sqr(zword* r, zword const* a) { mul(r, a, a); }
  void one(zword* out) { mul(out, form_.one, form_.rr); }
  void base(zword* out) { mul(out, form_.base, form_.rr); }
  bool bit(size_t i) const {
    return i / 64 < exponent_.size() && ((exponent_[i / 64] >> (i % 64)) & 1);
  }
  void select(zword* out, zword const* table, int entries, size_t pos, int width) const {
    unsigned index = exponent_windows::window_at(exponent_.data(), exponent_.size(), pos, width);
    select_entry(out, table, entries, K, K, index);
  }
  vec leave(zword const* x) const { return form_.template leave<K>(x); }

 private:
  modulus_form form_;
  vec exponent_;
};

// Two exponentiations modulo two moduli of about the same size: an element
// is K registers for the first followed by K for the second.
template <int K>
class pair_engine {
 public:
  pair_engine(vec const& p, vec const& base_p, vec const& exponent_p, vec const& q,
              vec const& base_q, vec const& exponent_q, int digits)
      : first_(p, base_p, K, digits),
        second_(q, base_q, K, digits),
        exponent_p_(exponent_p),
        exponent_q_(exponent_q) {
    std::memcpy(moduli_, first_.registers, sizeof(zword) * K);
    std::memcpy(moduli_ + K, second_.registers, sizeof(zword) * K);
  }

  size_t width() const { return 2 * K; }
  void mul(zword* r, zword const* a, zword const* b) {
    amm_pair<K>(r, a, b, moduli_, first_.k0, second_.k0, first_.digits);
  }
  void sqr(zword* r, zword const* a) { mul(r, a, a); }
  void one(zword* out) {
    zword a[2 * K], b[2 * K];
    join(a, first_.one, second_.one);
    join(b, first_.rr, second_.rr);
    mul(out, a, b);
  }
  void base(zword* out) {
    zword a[2 * K], b[2 * K];
    join(a, first_.base, second_.base);
    join(b, first_.rr, second_.rr);
    mul(out, a, b);
  }
  void select(zword* out, zword const* table, int entries, size_t pos, int width) const {
    unsigned index_p =
        exponent_windows::window_at(exponent_p_.data(), exponent_p_.size(), pos, width);
    unsigned index_q =
        exponent_windows::window_at(exponent_q_.data(), exponent_q_.size(), pos, width);
    select_entry(out, table, entries, 2 * K, K, index_p);
    select_entry(out + K, table + K, entries, 2 * K, K, index_q);
  }
  void leave(zword const* x, vec& result_p, vec& result_q) const {
    result_p = first_.template leave<K>(x);
    result_q = second_.template leave<K>(x + K);
  }

 private:
  static void join(zword* out, zword const* a, zword const* b) {
    std::memcpy(out, a, sizeof(zword) * K);
    std::memcpy(out + K, b, sizeof(zword) * K);
  }

  modulus_form first_;
  modulus_form second_;
  zword moduli_[2 * K];
  vec exponent_p_;
  vec exponent_q_;
};

template <int K>
vec run_single(vec const& base, vec const& exponent, vec const& modulus, bool secret) {
  single_engine<K> e(modulus, base, exponent);
  zword result[K];
  if (secret) {
    exponent_windows::power_fixed(e, limbs::bits(exponent), result);
  } else {
    exponent_windows::power_sliding(e, limbs::bits(exponent), result);
  }
  return e.leave(result);
}

template <int K>
void run_pair(vec const& base_p, vec const& exponent_p, vec const& p, vec const& base_q,
              vec const& exponent_q, vec const& q, int digits, vec& result_p, vec& result_q) {
  pair_engine<K> e(p, base_p, exponent_p, q, base_q, exponent_q, digits);
  zword result[2 * K];
  size_t bits = std::max(limbs::bits(exponent_p), limbs::bits(exponent_q));
  exponent_windows::power_fixed(e, bits, result);
  e.leave(result, result_p, result_q);
}

}  // namespace

bool available() { return cpu_features::has_avx512_ifma(); }

bool power(vec const& base, vec const& exponent, vec const& modulus, bool secret_exponent,
           vec& result) {
  int k = (digits_for(modulus) + 7) / 8;
  switch (k) {
    case 1:
    case 2:
      result = run_single<2>(base, exponent, modulus, secret_exponent);
      return true;
    case 3:
      result = run_single<3>(base, exponent, modulus, secret_exponent);
      return true;
    case 4:
      result = run_single<4>(base, exponent, modulus, secret_exponent);
      return true;
    case 5:
      result = run_single<5>(base, exponent, modulus, secret_exponent);
      return true;
    case 6:
      result = run_single<6>(base, exponent, modulus, secret_exponent);
      return true;
    case 7:
    case 8:
      result = run_single<8>(base, exponent, modulus, secret_exponent);
      return true;
    case 9:
    case 10:
      result = run_single<10>(base, exponent, modulus, secret_exponent);
      return true;
    default:
      return false;
  }
}

bool power_pair(vec const& base_p, vec const& exponent_p, vec const& p, vec const& base_q,
                vec const& exponent_q, vec const& q, vec& result_p, vec& result_q) {
  int digits = std::max(digits_for(p), digits_for(q));
  switch ((digits + 7) / 8) {
    case 1:
    case 2:
      run_pair<2>(base_p, exponent_p, p, base_q, exponent_q, q, digits, result_p, result_q);
      return true;
    case 3:
      run_pair<3>(base_p, exponent_p, p, base_q, exponent_q, q, digits, result_p, result_q);
      return true;
    case 4:
      run_pair<4>(base_p, exponent_p, p, base_q, exponent_q, q, digits, result_p, result_q);
      return true;
    case 5:
      run_pair<5>(base_p, exponent_p, p, base_q, exponent_q, q, digits, result_p, result_q);
      return true;
    default:
      return false;
  }
}

#else

bool available() { return false; }

bool power(limbs::vec const&, limbs::vec const&, limbs::vec const&, bool, limbs::vec&) {
  return false;
}

bool power_pair(limbs::vec const&, limbs::vec const&, limbs::vec const&, limbs::vec const&,
                limbs::vec const&, limbs::vec const&, limbs::vec&, limbs::vec&) {
  return false;
}

#endif

}  // namespace vantrel::montgomery::ifma
