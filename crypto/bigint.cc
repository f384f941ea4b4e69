// Big integers on 64-bit limbs: signed arithmetic over the limb primitives,
// modular exponentiation (Montgomery form for odd moduli, Barrett reduction,
// Handbook of Applied Cryptography 14.42, for even ones) and modular
// inverses (a binary algorithm on 31-bit steps for odd moduli, HAC 14.61
// for even ones).
#include "crypto/bigint.h"

#include <algorithm>
#include <cstring>

#include "crypto/internal/limbs.h"
#include "crypto/internal/montgomery.h"

namespace vantrel {

vint const vint_zero;
vint const vint_one(1);

namespace {

using limbs::limb;
using limbs::u128;
using limbs::vec;

vint make(int negative, vec digits) {
  vint v;
  v.digits = std::move(digits);
  v.negative = v.digits.empty() ? 0 : negative;
  return v;
}

}  // namespace

vint::vint(int value) {
  if (value == 0) return;
  negative = value < 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  digits.push_back(magnitude);
}

vint::vint(str const& bytes) {
  int n = bytes.length();
  unsigned char const* p = bytes.get_bytes();
  digits.assign((n + 7) / 8, 0);
  for (int i = 0; i < n; ++i) {
    int from_end = n - 1 - i;
    digits[from_end / 8] |= uint64_t{p[i]} << (8 * (from_end % 8));
  }
  trim();
}

void vint::trim() {
  limbs::trim(digits);
  if (digits.empty()) negative = 0;
}

str vint::to_bytes(int min_length) const {
  int bytes = (num_bits() + 7) / 8;
  int length = bytes > min_length ? bytes : min_length;
  if (length <= 0) return str();
  str out('\0', length);
  char* p = out.get_buffer();
  for (int i = 0; i < bytes; ++i) {
    p[length - 1 - i] = static_cast<char>(digits[i / 8] >> (8 * (i % 8)));
  }
  return out;
}

vint vint::operator+(vint const& other) const {
  if (negative == other.negative) return make(negative, limbs::add(digits, other.digits));
  // Different signs: the difference of the magnitudes, with the sign of the
  // larger one.
  int c = limbs::compare(digits, other.digits);
  if (c == 0) return vint();
  if (c > 0) return make(negative, limbs::sub(digits, other.digits));
  return make(other.negative, limbs::sub(other.digits, digits));
}

vint vint::operator-(vint const& other) const {
  vint flipped = other;
  if (!flipped.empty()) flipped.negate();
  return *this + flipped;
}

vint& vint::operator-=(vint const& other) {
  *this = *this - other;
  return *this;
}

vint vint::operator*(vint const& other) const {
  return make(negative != other.negative, limbs::mul(digits, other.digits));
}

vint vint::operator/(vint const& other) const {
  vec q;
  limbs::divide(digits, other.digits, &q, nullptr);
  return make(negative != other.negative, std::move(q));
}

vint vint::operator%(vint const& other) const {
  vec r;
  limbs::divide(digits, other.digits, nullptr, &r);
  return make(negative != other.negative, std::move(r));
}

vint vint::operator/(int divisor) const {
  if (divisor == 2) return make(negative, limbs::shift(digits, -1));
  return *this / vint(divisor);
}

vint vint::operator<<(int bits) const {
  if (bits <= 0) return *this;
  return make(negative, limbs::shift(digits, bits));
}

vint vint::operator>>(int bits) const {
  if (bits <= 0) return *this;
  return make(negative, limbs::shift(digits, -static_cast<long>(bits)));
}

vint vint::abs() const { return make(0, digits); }

bool vint::operator==(vint const& other) const {
  return negative == other.negative && digits == other.digits;
}

bool vint::operator==(int value) const {
  if (value == 0) return digits.empty();
  vint v(value);
  return *this == v;
}

bool vint::operator>(vint const& other) const {
  if (negative != other.negative) return other.negative;
  int c = limbs::compare(digits, other.digits);
  return negative ? c < 0 : c > 0;
}

int vint::num_bits() const { return static_cast<int>(limbs::bits(digits)); }

int vint::bit(int i) const {
  if (i < 0 || i / 64 >= num_digits()) return 0;
  return static_cast<int>((digits[i / 64] >> (i % 64)) & 1);
}

int vint::to_int() const {
  if (digits.empty()) return 0;
  int v = static_cast<int>(static_cast<uint32_t>(digits[0]));
  return negative ? -v : v;
}

namespace {

// Barrett reduction modulo m of k limbs, with mu = floor(b^(2k) / m), for
// values below b^(2k) (b = 2^64).
class barrett {
 public:
  explicit barrett(vec const& modulus) : m_(modulus), k_(modulus.size()) {
    vec power(2 * k_ + 1, 0);
    power[2 * k_] = 1;
    limbs::divide(power, m_, &mu_, nullptr);
  }

  // x (normalised, below b^(2k)) becomes x mod m.
  void reduce(vec& x) {
    size_t k = k_;
    if (x.size() < k || limbs::compare(x, m_) < 0) return;
    // q1 = x / b^(k-1); q2 = q1 * mu; q3 = q2 / b^(k+1).
    size_t n1 = x.size() - (k - 1);
    q2_.assign(n1 + mu_.size(), 0);
    limbs::mul(q2_.data(), x.data() + k - 1, n1, mu_.data(), mu_.size());
    size_t n2 = q2_.size();
    while (n2 > 0 && q2_[n2 - 1] == 0) --n2;
    limb const* q3 = q2_.data() + (k + 1);
    size_t n3 = n2 > k + 1 ? n2 - (k + 1) : 0;
    // r = (x mod b^(k+1)) - (q3 * m mod b^(k+1)), modulo b^(k+1).
    r_.assign(k + 1, 0);
    for (size_t i = 0; i < n3 && i <= k; ++i) {
      if (q3[i] == 0) continue;
      size_t span = std::min(k, k + 1 - i);
      limb carry = limbs::addmul_1(r_.data() + i, m_.data(), span, q3[i]);
      if (i + span <= k) r_[i + span] += carry;
    }
    x.resize(k + 1, 0);
    limbs::sub_n(x.data(), x.data(), r_.data(), k + 1);  // a final borrow adds b^(k+1)
    limbs::trim(x);
    while (limbs::compare(x, m_) >= 0) {
      limbs::sub_in_place(x.data(), x.size(), m_.data(), m_.size());
      limbs::trim(x);
    }
  }

  void multiply(vec const& a, vec const& b, vec& out) {
    out = limbs::mul(a, b);
    reduce(out);
  }

 private:
  vec m_;
  size_t k_;
  vec mu_;
  vec q2_;
  vec r_;
};

// Fixed 4-bit windows with Barrett reduction (even moduli).
vec power_mod_barrett(vec const& a, vec const& exponent, vec const& modulus) {
  barrett red(modulus);
  constexpr int width = 4;
  vec table[1 << width];
  table[0] = {1};
  table[1] = a;
  for (int i = 2; i < (1 << width); ++i) red.multiply(table[i - 1], a, table[i]);
  size_t bits = limbs::bits(exponent);
  size_t top = (bits + width - 1) / width * width;
  auto window = [&](size_t pos) {
    unsigned w = 0;
    for (int b = width - 1; b >= 0; --b) {
      size_t i = pos + static_cast<size_t>(b);
      w = (w << 1) | (i / 64 < exponent.size() ? (exponent[i / 64] >> (i % 64)) & 1 : 0);
    }
    return w;
  };
  vec result = table[window(top - width)];
  vec tmp;
  for (size_t pos = top - width; pos >= width;) {
    pos -= width;
    for (int s = 0; s < width; ++s) {
      red.multiply(result, result, tmp);
      result.swap(tmp);
    }
    red.multiply(result, table[window(pos)], tmp);
    result.swap(tmp);
  }
  return result;
}

// The base reduced into [0, m).
vec reduced_base(vint const& base, vec const& modulus) {
  vec a;
  limbs::divide(base.digits, modulus, nullptr, &a);
  if (base.negative && !a.empty()) a = limbs::sub(modulus, a);
  return a;
}

vint power_mod_any(vint const& base, vint const& exponent, vint const& modulus, bool secret) {
  if (exponent.empty()) return vint_one;
  if (modulus.empty()) return vint();
  if (modulus.digits.size() == 1 && modulus.digits[0] == 1) return vint();
  vec a = reduced_base(base, modulus.digits);
  if (a.empty()) return vint();
  if (modulus.odd()) return make(0, montgomery::power(a, exponent.digits, modulus.digits, secret));
  return make(0, power_mod_barrett(a, exponent.digits, modulus.digits));
}

}  // namespace

// Every product is reduced without division: Montgomery multiplication for
// odd moduli (all RSA moduli and primes), Barrett reduction otherwise; only
// the set-up divides.
vint vint::power_mod(vint const& base, vint const& exponent, vint const& modulus) {
  return power_mod_any(base, exponent, modulus, false);
}

vint vint::power_mod_secret(vint const& base, vint const& exponent, vint const& modulus) {
  return power_mod_any(base, exponent, modulus, true);
}

void vint::power_mod_pair(vint const& base, vint const& exponent_p, vint const& p,
                          vint const& exponent_q, vint const& q, vint& result_p, vint& result_q) {
  auto plain = [](vint const& m) { return m.odd() && !(m.digits.size() == 1 && m.digits[0] == 1); };
  if (exponent_p.empty() || exponent_q.empty() || !plain(p) || !plain(q)) {
    result_p = power_mod_secret(base, exponent_p, p);
    result_q = power_mod_secret(base, exponent_q, q);
    return;
  }
  vec a_p = reduced_base(base, p.digits), a_q = reduced_base(base, q.digits);
  if (a_p.empty() || a_q.empty()) {
    result_p = power_mod_secret(base, exponent_p, p);
    result_q = power_mod_secret(base, exponent_q, q);
    return;
  }
  vec r_p, r_q;
  montgomery::power_pair(a_p, exponent_p.digits, p.digits, a_q, exponent_q.digits, q.digits, r_p,
                         r_q);
  result_p = make(0, std::move(r_p));
  result_q = make(0, std::move(r_q));
}

namespace {

// out (n + 1 limbs, two's complement) = (a * f + b * g) / 2^31 for n-limb
// magnitudes a, b and |f|, |g| <= 2^31, where the sum is a multiple of 2^31.
// Returns true when the result is negative; `out` then holds its magnitude.
bool combine_shift(limb const* a, limb const* b, size_t n, int64_t f, int64_t g, limb* out) {
  __int128 carry = 0;
  for (size_t i = 0; i < n; ++i) {
    __int128 t = static_cast<__int128>(a[i]) * f + static_cast<__int128>(b[i]) * g + carry;
    out[i] = static_cast<limb>(t);
    carry = t >> 64;
  }
  out[n] = static_cast<limb>(carry);
  for (size_t i = 0; i < n; ++i) out[i] = (out[i] >> 31) | (out[i + 1] << 33);
  out[n] = static_cast<limb>(static_cast<int64_t>(out[n]) >> 31);
  bool negative = static_cast<int64_t>(out[n]) < 0;
  if (negative) {
    limb borrow = 1;  // two's complement: invert and add one
    for (size_t i = 0; i <= n; ++i) {
      out[i] = ~out[i] + borrow;
      borrow = borrow && out[i] == 0 ? 1 : 0;
    }
  }
  return negative;
}

// Modular arithmetic on [0, m) for the inverse's running coefficients.
class inverse_coefficients {
 public:
  explicit inverse_coefficients(vec const& m)
      : m_(m), n_(m.size()), k_(limbs::negative_inverse(m[0])) {
    t_.resize(n_ + 2);
    flipped_u_.resize(n_);
    flipped_v_.resize(n_);
  }

  // out = (u * f + v * g) / 2^31 mod m, for u, v in [0, m) and |f|, |g| <=
  // 2^31. A negative factor is applied to m - u instead (same residue).
  void combine(limb const* u, limb const* v, int64_t f, int64_t g, limb* out) {
    limb const* uu = u;
    limb const* vv = v;
    if (f < 0) {
      limbs::sub_n(flipped_u_.data(), m_.data(), u, n_);
      uu = flipped_u_.data();
      f = -f;
    }
    if (g < 0) {
      limbs::sub_n(flipped_v_.data(), m_.data(), v, n_);
      vv = flipped_v_.data();
      g = -g;
    }
    limb* t = t_.data();
    std::memset(t, 0, (n_ + 2) * sizeof(limb));
    t[n_] = limbs::addmul_1(t, uu, n_, static_cast<limb>(f));
    limb c = limbs::addmul_1(t, vv, n_, static_cast<limb>(g));
    t[n_] += c;
    t[n_ + 1] = t[n_] < c ? 1 : 0;
    // Add the multiple of m that clears the low 31 bits, then shift.
    limb q = (t[0] * k_) & 0x7FFFFFFF;
    c = limbs::addmul_1(t, m_.data(), n_, q);
    t[n_] += c;
    t[n_ + 1] += t[n_] < c ? 1 : 0;
    for (size_t i = 0; i <= n_; ++i) t[i] = (t[i] >> 31) | (t[i + 1] << 33);
    t[n_ + 1] = 0;
    // Now below 4m.
    while (limbs::compare(t, n_ + 1, m_.data(), n_) >= 0)
      limbs::sub_in_place(t, n_ + 1, m_.data(), n_);
    std::memcpy(out, t, n_ * sizeof(limb));
  }

 private:
  vec const& m_;
  size_t n_;
  limb k_;
  vec t_;
  vec flipped_u_;
  vec flipped_v_;
};

// Binary inverse modulo an odd m (the simple form, one bit at a time): u =
// m, v = a, x1 = 0, x2 = 1 keep x1 * a = u and x2 * a = v (mod m) while u
// and v are halved and subtracted down to u = 0; then v is the gcd and x2
// the inverse when it is 1. Requires 0 <= a < m; empty when there is none.
vec inverse_odd_simple(vec const& a, vec const& m) {
  vint u = make(0, m), v = make(0, a), x1, x2 = vint_one, mm = make(0, m);
  auto halve_mod = [&](vint& x) {
    if (x.odd()) x = x + mm;
    x = x >> 1;
  };
  while (!u.empty()) {
    while (u.even()) {
      u = u >> 1;
      halve_mod(x1);
    }
    while (v.even()) {
      v = v >> 1;
      halve_mod(x2);
    }
    if (u >= v) {
      u -= v;
      x1 -= x2;
      if (x1.negative) x1 = x1 + mm;
    } else {
      v -= u;
      x2 -= x1;
      if (x2.negative) x2 = x2 + mm;
    }
  }
  if (v != 1) return {};
  return x2.digits;
}

// Inverse modulo an odd m by the binary GCD in steps of 31 (T. Pornin,
// "Optimized Binary GCD for Modular Inversion", 2020): each outer step runs
// 31 iterations of the binary GCD on 64-bit approximations of a and b (their
// low 31 bits and top 33 bits), which fix a 2x2 matrix of small factors;
// the matrix is then applied to the full a and b, and to the coefficients u
// and v that keep a = u * y and b = v * y (mod m). The low bits are exact, so
// every new a and b is an exact multiple of 2^31. When a reaches zero, b is
// the gcd. Requires 0 < y < m.
vec inverse_odd(vec const& y, vec const& m) {
  size_t n = m.size();
  vec a(n, 0), b = m, u(n, 0), v(n, 0), next_a(n + 1), next_b(n + 1), next_u(n), next_v(n);
  std::copy(y.begin(), y.end(), a.begin());
  u[0] = 1;
  inverse_coefficients coefficients(m);
  size_t length = limbs::bits(m);
  size_t limit = 2 * ((2 * length + 30) / 31) + 4;
  auto top_and_low = [](vec const& x, size_t width) {
    // The low 31 bits and the 33 bits below bit `width` of x.
    limb low = x[0] & 0x7FFFFFFF;
    size_t shift = width - 33;
    size_t index = shift / 64, offset = shift % 64;
    limb high = x[index] >> offset;
    if (offset > 31 && index + 1 < x.size()) high |= x[index + 1] << (64 - offset);
    high &= (limb{1} << 33) - 1;
    return low | (high << 31);
  };
  for (size_t step = 0;; ++step) {
    if (limbs::bits(a) == 0) break;
    if (step >= limit) return inverse_odd_simple(y, m);
    size_t width = std::max<size_t>({limbs::bits(a), limbs::bits(b), 64});
    limb abar = top_and_low(a, width), bbar = top_and_low(b, width);
    int64_t f0 = 1, g0 = 0, f1 = 0, g1 = 1;
    for (int j = 0; j < 31; ++j) {
      if (abar & 1) {
        if (abar < bbar) {
          std::swap(abar, bbar);
          std::swap(f0, f1);
          std::swap(g0, g1);
        }
        abar -= bbar;
        f0 -= f1;
        g0 -= g1;
      }
      abar >>= 1;
      f1 *= 2;
      g1 *= 2;
    }
    if (combine_shift(a.data(), b.data(), n, f0, g0, next_a.data())) {
      f0 = -f0;
      g0 = -g0;
    }
    if (combine_shift(a.data(), b.data(), n, f1, g1, next_b.data())) {
      f1 = -f1;
      g1 = -g1;
    }
    std::copy(next_a.begin(), next_a.begin() + static_cast<long>(n), a.begin());
    std::copy(next_b.begin(), next_b.begin() + static_cast<long>(n), b.begin());
    coefficients.combine(u.data(), v.data(), f0, g0, next_u.data());
    coefficients.combine(u.data(), v.data(), f1, g1, next_v.data());
    u.swap(next_u);
    v.swap(next_v);
  }
  limbs::trim(b);
  if (b.size() != 1 || b[0] != 1) return {};
  limbs::trim(v);
  return v;
}

// Exact halving of an even value, keeping the sign.
void halve(vint& v) { v = v >> 1; }

}  // namespace

vint vint::inverse(vint const& a, vint const& m) {
  if (m.negative || m.empty() || a.empty()) return vint();
  if (m.odd()) {
    vec reduced;
    limbs::divide(a.digits, m.digits, nullptr, &reduced);
    if (reduced.empty()) return vint();
    vint x = make(0, inverse_odd(reduced, m.digits));
    if (a.negative && !x.empty()) x.negate();
    return x;
  }
  if (a.even()) return vint();
  // Binary extended Euclid for an even modulus (HAC 14.61).
  vint x = a.abs(), y = m;
  vint u = x, v = y, A = 1, B = 0, C = 0, D = 1;
  while (!u.empty()) {
    while (!u.empty() && u.even()) {
      halve(u);
      if (A.odd() || B.odd()) {
        A = A + y;
        B -= x;
      }
      halve(A);
      halve(B);
    }
    while (!v.empty() && v.even()) {
      halve(v);
      if (C.odd() || D.odd()) {
        C = C + y;
        D -= x;
      }
      halve(C);
      halve(D);
    }
    if (u >= v) {
      u -= v;
      A -= C;
      B -= D;
    } else {
      v -= u;
      C -= A;
      D -= B;
    }
  }
  if (v != 1) return vint();
  return C;
}

}  // namespace vantrel
