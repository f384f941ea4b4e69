// Big-integer arithmetic on 32-bit digits: schoolbook multiplication and
// squaring with 64-bit products, long division (Knuth, TAOCP vol. 2,
// 4.3.1 algorithm D), modular exponentiation with Montgomery multiplication
// on 64-bit limbs (odd moduli) or Barrett reduction (Handbook of Applied
// Cryptography 14.42), and binary modular inverses (HAC 14.61).
#include "crypto/bigint.h"

#include <algorithm>
#include <cstring>

namespace vantrel {

vint const vint_zero;
vint const vint_one(1);

namespace {

using digits_t = std::vector<uint32_t>;

void trim_digits(digits_t& d) {
  while (!d.empty() && d.back() == 0) d.pop_back();
}

// -1, 0 or 1 as the normalised magnitude a is below, equal to or above b.
int compare_digits(uint32_t const* a, size_t na, uint32_t const* b, size_t nb) {
  if (na != nb) return na < nb ? -1 : 1;
  for (size_t i = na; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

int compare_digits(digits_t const& a, digits_t const& b) {
  return compare_digits(a.data(), a.size(), b.data(), b.size());
}

digits_t add_digits(digits_t const& a, digits_t const& b) {
  digits_t const& longer = a.size() >= b.size() ? a : b;
  digits_t const& shorter = a.size() >= b.size() ? b : a;
  digits_t r(longer.size() + 1);
  uint64_t carry = 0;
  for (size_t i = 0; i < longer.size(); ++i) {
    uint64_t t = uint64_t{longer[i]} + (i < shorter.size() ? shorter[i] : 0) + carry;
    r[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  r[longer.size()] = static_cast<uint32_t>(carry);
  trim_digits(r);
  return r;
}

// a - b in place for a >= b (b may be shorter); returns the final borrow.
uint32_t subtract_in_place(uint32_t* a, size_t na, uint32_t const* b, size_t nb) {
  uint32_t borrow = 0;
  for (size_t i = 0; i < na; ++i) {
    if (i >= nb && borrow == 0) break;
    uint64_t t = uint64_t{a[i]} - (i < nb ? b[i] : 0) - borrow;
    a[i] = static_cast<uint32_t>(t);
    borrow = static_cast<uint32_t>(t >> 63);
  }
  return borrow;
}

// Requires a >= b.
digits_t subtract_digits(digits_t const& a, digits_t const& b) {
  digits_t r = a;
  subtract_in_place(r.data(), r.size(), b.data(), b.size());
  trim_digits(r);
  return r;
}

// r (na + nb digits, not overlapping the operands) = a * b.
void mul_into(uint32_t const* a, size_t na, uint32_t const* b, size_t nb, uint32_t* r) {
  std::memset(r, 0, (na + nb) * sizeof(uint32_t));
  for (size_t i = 0; i < na; ++i) {
    uint64_t ai = a[i];
    if (ai == 0) continue;
    uint64_t carry = 0;
    for (size_t j = 0; j < nb; ++j) {
      uint64_t t = ai * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    r[i + nb] = static_cast<uint32_t>(carry);
  }
}

// r (2n digits) = a * a: every cross product once, doubled, plus the squares.
void square_into(uint32_t const* a, size_t n, uint32_t* r) {
  std::memset(r, 0, 2 * n * sizeof(uint32_t));
  for (size_t i = 0; i < n; ++i) {
    uint64_t ai = a[i];
    uint64_t carry = 0;
    for (size_t j = i + 1; j < n; ++j) {
      uint64_t t = ai * a[j] + r[i + j] + carry;
      r[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    r[i + n] = static_cast<uint32_t>(carry);
  }
  uint32_t top = 0;
  for (size_t i = 0; i < 2 * n; ++i) {
    uint32_t next = r[i] >> 31;
    r[i] = (r[i] << 1) | top;
    top = next;
  }
  uint64_t carry = 0;
  for (size_t i = 0; i < n; ++i) {
    uint64_t sq = uint64_t{a[i]} * a[i];
    uint64_t t = uint64_t{r[2 * i]} + static_cast<uint32_t>(sq) + carry;
    r[2 * i] = static_cast<uint32_t>(t);
    t = uint64_t{r[2 * i + 1]} + (sq >> 32) + (t >> 32);
    r[2 * i + 1] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
}

digits_t mul_digits(digits_t const& a, digits_t const& b) {
  if (a.empty() || b.empty()) return {};
  digits_t r(a.size() + b.size());
  if (&a == &b || a == b) {
    square_into(a.data(), a.size(), r.data());
  } else {
    mul_into(a.data(), a.size(), b.data(), b.size(), r.data());
  }
  trim_digits(r);
  return r;
}

// A positive count shifts left, a negative one right.
digits_t shift_digits(digits_t const& a, int count) {
  if (a.empty() || count == 0) return a;
  if (count > 0) {
    size_t whole = static_cast<size_t>(count) / 32;
    int bits = count % 32;
    digits_t r(whole + a.size() + 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
      uint64_t v = uint64_t{a[i]} << bits;
      r[whole + i] |= static_cast<uint32_t>(v);
      r[whole + i + 1] = static_cast<uint32_t>(v >> 32);
    }
    trim_digits(r);
    return r;
  }
  size_t whole = static_cast<size_t>(-static_cast<int64_t>(count)) / 32;
  int bits = static_cast<int>(static_cast<size_t>(-static_cast<int64_t>(count)) % 32);
  if (whole >= a.size()) return {};
  digits_t r(a.size() - whole);
  for (size_t i = 0; i < r.size(); ++i) {
    uint64_t v = a[whole + i];
    if (whole + i + 1 < a.size()) v |= uint64_t{a[whole + i + 1]} << 32;
    r[i] = static_cast<uint32_t>(v >> bits);
  }
  trim_digits(r);
  return r;
}

// Quotient and remainder of normalised magnitudes; a zero divisor gives zero
// and zero. Knuth's algorithm D with a normalised divisor.
void divide_digits(digits_t const& dividend, digits_t const& divisor, digits_t* quotient,
                   digits_t* remainder) {
  digits_t q, r;
  size_t m = dividend.size(), n = divisor.size();
  if (n == 0) {
    // nothing: both zero
  } else if (compare_digits(dividend, divisor) < 0) {
    r = dividend;
  } else if (n == 1) {
    uint64_t d = divisor[0], rest = 0;
    q.assign(m, 0);
    for (size_t i = m; i-- > 0;) {
      uint64_t cur = (rest << 32) | dividend[i];
      q[i] = static_cast<uint32_t>(cur / d);
      rest = cur % d;
    }
    if (rest) r.push_back(static_cast<uint32_t>(rest));
  } else {
    int s = __builtin_clz(divisor[n - 1]);
    digits_t vn(n), un(m + 1);
    for (size_t i = n; i-- > 0;) {
      uint64_t v = uint64_t{divisor[i]} << s;
      if (s && i > 0) v |= divisor[i - 1] >> (32 - s);
      vn[i] = static_cast<uint32_t>(v);
    }
    un[m] = s ? dividend[m - 1] >> (32 - s) : 0;
    for (size_t i = m; i-- > 0;) {
      uint64_t v = uint64_t{dividend[i]} << s;
      if (s && i > 0) v |= dividend[i - 1] >> (32 - s);
      un[i] = static_cast<uint32_t>(v);
    }
    q.assign(m - n + 1, 0);
    constexpr uint64_t base = uint64_t{1} << 32;
    for (size_t j = m - n + 1; j-- > 0;) {
      uint64_t num = (uint64_t{un[j + n]} << 32) | un[j + n - 1];
      uint64_t qhat = num / vn[n - 1];
      uint64_t rhat = num % vn[n - 1];
      while (qhat >= base || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
        --qhat;
        rhat += vn[n - 1];
        if (rhat >= base) break;
      }
      // un[j .. j+n] -= qhat * vn
      int64_t borrow = 0;
      uint64_t carry = 0;
      for (size_t i = 0; i < n; ++i) {
        uint64_t p = qhat * vn[i] + carry;
        carry = p >> 32;
        int64_t t =
            static_cast<int64_t>(un[i + j]) - borrow - static_cast<int64_t>(p & 0xFFFFFFFFu);
        un[i + j] = static_cast<uint32_t>(t);
        borrow = t < 0 ? 1 : 0;
      }
      int64_t t = static_cast<int64_t>(un[j + n]) - borrow - static_cast<int64_t>(carry);
      un[j + n] = static_cast<uint32_t>(t);
      if (t < 0) {
        // qhat was one too large: add the divisor back.
        --qhat;
        uint64_t c = 0;
        for (size_t i = 0; i < n; ++i) {
          uint64_t sum = uint64_t{un[i + j]} + vn[i] + c;
          un[i + j] = static_cast<uint32_t>(sum);
          c = sum >> 32;
        }
        un[j + n] = static_cast<uint32_t>(un[j + n] + c);
      }
      q[j] = static_cast<uint32_t>(qhat);
    }
    r.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
      uint64_t v = un[i] >> s;
      if (s) v |= uint64_t{un[i + 1]} << (32 - s);
      r[i] = static_cast<uint32_t>(v);
    }
  }
  trim_digits(q);
  trim_digits(r);
  if (quotient) *quotient = std::move(q);
  if (remainder) *remainder = std::move(r);
}

// Barrett reduction modulo m of k digits, with mu = floor(b^(2k) / m), for
// values below b^(2k). Scratch space is kept across calls.
class barrett {
 public:
  explicit barrett(digits_t const& modulus) : m_(modulus), k_(modulus.size()) {
    digits_t power(2 * k_ + 1, 0);
    power[2 * k_] = 1;
    divide_digits(power, m_, &mu_, nullptr);
    q2_.resize(2 * k_ + 4);
    r_.resize(k_ + 1);
  }

  // x (normalised, below b^(2k)) becomes x mod m.
  void reduce(digits_t& x) {
    size_t k = k_;
    if (x.size() < k || compare_digits(x, m_) < 0) return;
    // q1 = x / b^(k-1); q2 = q1 * mu; q3 = q2 / b^(k+1).
    size_t n1 = x.size() - (k - 1);
    q2_.resize(n1 + mu_.size());
    mul_into(x.data() + k - 1, n1, mu_.data(), mu_.size(), q2_.data());
    size_t n2 = q2_.size();
    while (n2 > 0 && q2_[n2 - 1] == 0) --n2;
    uint32_t const* q3 = q2_.data() + (k + 1);
    size_t n3 = n2 > k + 1 ? n2 - (k + 1) : 0;
    // r = (x mod b^(k+1)) - (q3 * m mod b^(k+1)), modulo b^(k+1).
    std::fill(r_.begin(), r_.end(), 0);
    for (size_t i = 0; i < n3; ++i) {
      uint64_t qi = q3[i];
      if (qi == 0) continue;
      uint64_t carry = 0;
      for (size_t j = 0; i + j <= k; ++j) {
        uint64_t t = qi * (j < k ? m_[j] : 0) + r_[i + j] + carry;
        r_[i + j] = static_cast<uint32_t>(t);
        carry = t >> 32;
      }
    }
    x.resize(std::max(x.size(), k + 1), 0);
    x.resize(k + 1);
    subtract_in_place(x.data(), k + 1, r_.data(), k + 1);  // a final borrow adds b^(k+1)
    trim_digits(x);
    while (compare_digits(x, m_) >= 0) {
      subtract_in_place(x.data(), x.size(), m_.data(), m_.size());
      trim_digits(x);
    }
  }

  void multiply(digits_t const& a, digits_t const& b, digits_t& out) {
    if (a.empty() || b.empty()) {
      out.clear();
      return;
    }
    prod_.resize(a.size() + b.size());
    if (&a == &b) {
      square_into(a.data(), a.size(), prod_.data());
    } else {
      mul_into(a.data(), a.size(), b.data(), b.size(), prod_.data());
    }
    trim_digits(prod_);
    out.swap(prod_);
    reduce(out);
  }

 private:
  digits_t m_;
  size_t k_;
  digits_t mu_;
  digits_t q2_;
  digits_t r_;
  digits_t prod_;
};

vint make(int negative, digits_t digits) {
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
  digits.assign((n + 3) / 4, 0);
  for (int i = 0; i < n; ++i) {
    int from_end = n - 1 - i;
    digits[from_end / 4] |= uint32_t{p[i]} << (8 * (from_end % 4));
  }
  trim();
}

void vint::trim() {
  trim_digits(digits);
  if (digits.empty()) negative = 0;
}

str vint::to_bytes(int min_length) const {
  int bytes = (num_bits() + 7) / 8;
  int length = bytes > min_length ? bytes : min_length;
  if (length <= 0) return str();
  str out('\0', length);
  char* p = out.get_buffer();
  for (int i = 0; i < bytes; ++i) {
    p[length - 1 - i] = static_cast<char>(digits[i / 4] >> (8 * (i % 4)));
  }
  return out;
}

vint vint::operator+(vint const& other) const {
  if (negative == other.negative) return make(negative, add_digits(digits, other.digits));
  // Different signs: the difference of the magnitudes, with the sign of the
  // larger one.
  int c = compare_digits(digits, other.digits);
  if (c == 0) return vint();
  if (c > 0) return make(negative, subtract_digits(digits, other.digits));
  return make(other.negative, subtract_digits(other.digits, digits));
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
  return make(negative != other.negative, mul_digits(digits, other.digits));
}

vint vint::operator/(vint const& other) const {
  digits_t q;
  divide_digits(digits, other.digits, &q, nullptr);
  return make(negative != other.negative, std::move(q));
}

vint vint::operator%(vint const& other) const {
  digits_t r;
  divide_digits(digits, other.digits, nullptr, &r);
  return make(negative != other.negative, std::move(r));
}

vint vint::operator/(int divisor) const {
  if (divisor == 2) return make(negative, shift_digits(digits, -1));
  return *this / vint(divisor);
}

vint vint::operator<<(int bits) const {
  if (bits <= 0) return *this;
  return make(negative, shift_digits(digits, bits));
}

vint vint::operator>>(int bits) const {
  if (bits <= 0) return *this;
  return make(negative, shift_digits(digits, -bits));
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
  int c = compare_digits(digits, other.digits);
  return negative ? c < 0 : c > 0;
}

int vint::num_bits() const {
  if (digits.empty()) return 0;
  return 32 * (num_digits() - 1) + (32 - __builtin_clz(digits.back()));
}

int vint::bit(int i) const {
  if (i < 0 || i / 32 >= num_digits()) return 0;
  return (digits[i / 32] >> (i % 32)) & 1;
}

int vint::to_int() const {
  if (digits.empty()) return 0;
  int v = static_cast<int>(digits[0]);
  return negative ? -v : v;
}

namespace {

// Montgomery arithmetic modulo an odd m on 64-bit limbs (CIOS form): values
// are kept as x * R mod m with R = 2^(64k), and a product needs no division.
class montgomery {
 public:
  explicit montgomery(digits_t const& modulus) : k_((modulus.size() + 1) / 2) {
    m_ = to_limbs(modulus);
    // -m^-1 mod 2^64 by Newton's iteration (each step doubles the good bits).
    uint64_t inv = m_[0];
    for (int i = 0; i < 6; ++i) inv *= 2 - m_[0] * inv;
    m0inv_ = 0 - inv;
    // R^2 mod m, the factor that brings a value into Montgomery form.
    digits_t power(4 * k_ + 1, 0);
    power[4 * k_] = 1;
    digits_t r2;
    divide_digits(power, modulus, nullptr, &r2);
    r2_ = to_limbs(r2);
    t_.assign(k_ + 2, 0);
    wide_.assign(2 * k_ + 1, 0);
  }

  size_t limbs() const { return k_; }

  std::vector<uint64_t> to_limbs(digits_t const& d) const {
    std::vector<uint64_t> out(k_, 0);
    for (size_t i = 0; i < d.size() && i / 2 < k_; ++i)
      out[i / 2] |= uint64_t{d[i]} << (32 * (i % 2));
    return out;
  }

  static digits_t from_limbs(std::vector<uint64_t> const& l) {
    digits_t out(2 * l.size());
    for (size_t i = 0; i < l.size(); ++i) {
      out[2 * i] = static_cast<uint32_t>(l[i]);
      out[2 * i + 1] = static_cast<uint32_t>(l[i] >> 32);
    }
    trim_digits(out);
    return out;
  }

  // out = a * b / R mod m, for a, b below m (out may be a or b).
  void multiply(uint64_t const* a, uint64_t const* b, uint64_t* out) {
    using u128 = unsigned __int128;
    size_t k = k_;
    uint64_t* t = t_.data();
    std::fill(t_.begin(), t_.end(), 0);
    // One pass per limb of b adds a * b[i] and q * m (q chosen to clear the
    // lowest limb) and moves down by one limb; t stays below 2m.
    for (size_t i = 0; i < k; ++i) {
      uint64_t bi = b[i];
      u128 v1 = static_cast<u128>(a[0]) * bi + t[0];
      uint64_t c1 = static_cast<uint64_t>(v1 >> 64);
      uint64_t q = static_cast<uint64_t>(v1) * m0inv_;
      u128 v2 = static_cast<u128>(q) * m_[0] + static_cast<uint64_t>(v1);
      uint64_t c2 = static_cast<uint64_t>(v2 >> 64);
      for (size_t j = 1; j < k; ++j) {
        v1 = static_cast<u128>(a[j]) * bi + t[j] + c1;
        c1 = static_cast<uint64_t>(v1 >> 64);
        v2 = static_cast<u128>(q) * m_[j] + static_cast<uint64_t>(v1) + c2;
        c2 = static_cast<uint64_t>(v2 >> 64);
        t[j - 1] = static_cast<uint64_t>(v2);
      }
      v1 = static_cast<u128>(t[k]) + c1 + c2;
      t[k - 1] = static_cast<uint64_t>(v1);
      t[k] = static_cast<uint64_t>(v1 >> 64);
    }
    final_subtract(t, out);
  }

  // out = a * a / R mod m: the square with each cross product once, then a
  // separate Montgomery reduction (fewer products than multiply).
  void square(uint64_t const* a, uint64_t* out) {
    using u128 = unsigned __int128;
    size_t k = k_;
    uint64_t* t = wide_.data();
    std::fill(wide_.begin(), wide_.end(), 0);
    for (size_t i = 0; i < k; ++i) {
      uint64_t carry = 0;
      for (size_t j = i + 1; j < k; ++j) {
        u128 v = static_cast<u128>(a[i]) * a[j] + t[i + j] + carry;
        t[i + j] = static_cast<uint64_t>(v);
        carry = static_cast<uint64_t>(v >> 64);
      }
      t[i + k] = carry;
    }
    uint64_t top = 0;
    for (size_t i = 0; i < 2 * k; ++i) {
      uint64_t next = t[i] >> 63;
      t[i] = (t[i] << 1) | top;
      top = next;
    }
    uint64_t carry = 0;
    for (size_t i = 0; i < k; ++i) {
      u128 sq = static_cast<u128>(a[i]) * a[i];
      u128 v = static_cast<u128>(t[2 * i]) + static_cast<uint64_t>(sq) + carry;
      t[2 * i] = static_cast<uint64_t>(v);
      v = static_cast<u128>(t[2 * i + 1]) + static_cast<uint64_t>(sq >> 64) + (v >> 64);
      t[2 * i + 1] = static_cast<uint64_t>(v);
      carry = static_cast<uint64_t>(v >> 64);
    }
    // Reduction: add q_i * m * b^i so that the low k limbs become zero.
    for (size_t i = 0; i < k; ++i) {
      uint64_t q = t[i] * m0inv_;
      uint64_t c = 0;
      for (size_t j = 0; j < k; ++j) {
        u128 v = static_cast<u128>(q) * m_[j] + t[i + j] + c;
        t[i + j] = static_cast<uint64_t>(v);
        c = static_cast<uint64_t>(v >> 64);
      }
      for (size_t j = i + k; c != 0 && j <= 2 * k; ++j) {
        u128 v = static_cast<u128>(t[j]) + c;
        t[j] = static_cast<uint64_t>(v);
        c = static_cast<uint64_t>(v >> 64);
      }
    }
    final_subtract(t + k, out);
  }

  void to_form(std::vector<uint64_t>& x) { multiply(x.data(), r2_.data(), x.data()); }

  void from_form(std::vector<uint64_t>& x) {
    std::vector<uint64_t> one(k_, 0);
    one[0] = 1;
    multiply(x.data(), one.data(), x.data());
  }

 private:
  // t (k + 1 limbs, below 2m) minus m when it is not below m, into out.
  void final_subtract(uint64_t const* t, uint64_t* out) const {
    using u128 = unsigned __int128;
    size_t k = k_;
    bool subtract = t[k] != 0;
    if (!subtract) {
      subtract = true;
      for (size_t j = k; j-- > 0;) {
        if (t[j] != m_[j]) {
          subtract = t[j] > m_[j];
          break;
        }
      }
    }
    if (subtract) {
      uint64_t borrow = 0;
      for (size_t j = 0; j < k; ++j) {
        u128 d = static_cast<u128>(t[j]) - m_[j] - borrow;
        out[j] = static_cast<uint64_t>(d);
        borrow = static_cast<uint64_t>(d >> 64) & 1;
      }
    } else {
      std::copy(t, t + k, out);
    }
  }

  size_t k_;
  std::vector<uint64_t> m_;
  uint64_t m0inv_;
  std::vector<uint64_t> wide_;
  std::vector<uint64_t> r2_;
  std::vector<uint64_t> t_;
};

int window_bits(int exponent_bits) { return exponent_bits > 512 ? 5 : exponent_bits > 64 ? 4 : 1; }

// The window value of `width` exponent bits starting at bit `pos`.
int window_value(vint const& exponent, int pos, int width) {
  int w = 0;
  for (int b = width - 1; b >= 0; --b) w = (w << 1) | exponent.bit(pos + b);
  return w;
}

// Fixed windows from the top of the exponent in Montgomery form (odd moduli).
digits_t power_mod_odd(digits_t const& a, vint const& exponent, digits_t const& modulus) {
  montgomery mont(modulus);
  int bits = exponent.num_bits();
  int width = window_bits(bits);
  std::vector<std::vector<uint64_t>> table(size_t{1} << width);
  table[0].assign(mont.limbs(), 0);
  table[0][0] = 1;
  mont.to_form(table[0]);
  table[1] = mont.to_limbs(a);
  mont.to_form(table[1]);
  for (size_t i = 2; i < table.size(); ++i) {
    table[i].resize(mont.limbs());
    mont.multiply(table[i - 1].data(), table[1].data(), table[i].data());
  }
  int top = (bits + width - 1) / width * width;
  std::vector<uint64_t> result = table[window_value(exponent, top - width, width)];
  for (int pos = top - 2 * width; pos >= 0; pos -= width) {
    for (int s = 0; s < width; ++s) mont.square(result.data(), result.data());
    mont.multiply(result.data(), table[window_value(exponent, pos, width)].data(), result.data());
  }
  mont.from_form(result);
  return montgomery::from_limbs(result);
}

// Fixed 4-bit windows with Barrett reduction (any modulus).
digits_t power_mod_barrett(digits_t const& a, vint const& exponent, digits_t const& modulus) {
  barrett red(modulus);
  constexpr int width = 4;
  digits_t table[1 << width];
  table[0] = {1};
  table[1] = a;
  for (int i = 2; i < (1 << width); ++i) red.multiply(table[i - 1], a, table[i]);
  int bits = exponent.num_bits();
  int top = (bits + width - 1) / width * width;
  digits_t result = table[window_value(exponent, top - width, width)];
  digits_t tmp;
  for (int pos = top - 2 * width; pos >= 0; pos -= width) {
    for (int s = 0; s < width; ++s) {
      red.multiply(result, result, tmp);
      result.swap(tmp);
    }
    red.multiply(result, table[window_value(exponent, pos, width)], tmp);
    result.swap(tmp);
  }
  return result;
}

}  // namespace

// Every product is reduced without division: Montgomery multiplication for
// odd moduli (all RSA moduli and primes), Barrett reduction otherwise; only
// the set-up divides.
vint vint::power_mod(vint const& base, vint const& exponent, vint const& modulus) {
  if (exponent.empty()) return vint_one;
  if (modulus.empty()) return vint();
  if (modulus.digits.size() == 1 && modulus.digits[0] == 1) return vint();
  digits_t a;
  divide_digits(base.digits, modulus.digits, nullptr, &a);
  if (base.negative && !a.empty()) a = subtract_digits(modulus.digits, a);
  if (modulus.odd()) return make(0, power_mod_odd(a, exponent, modulus.digits));
  return make(0, power_mod_barrett(a, exponent, modulus.digits));
}

namespace {

// Exact halving of an even value, keeping the sign.
void halve(vint& v) { v = v >> 1; }

// Binary inverse modulo an odd m, in place on fixed-length digit arrays:
// u = m, v = a, x1 = 0, x2 = 1 keep x1 * a = u and x2 * a = v (mod m) while
// u and v are halved and subtracted down to u = 0; then v is the gcd and x2
// the inverse when it is 1. All factors of two of a digit are taken in one
// step. Requires 0 <= a < m; empty when there is none.
digits_t inverse_odd_digits(digits_t const& a, digits_t const& m) {
  if (a.empty()) return {};
  size_t k = m.size() + 1;  // one spare digit for x + m
  digits_t u = m, v = a, mm = m, x1(k, 0), x2(k, 0);
  u.resize(k);
  v.resize(k);
  mm.resize(k);
  x2[0] = 1;
  auto is_zero = [k](digits_t const& d) {
    for (size_t i = 0; i < k; ++i) {
      if (d[i]) return false;
    }
    return true;
  };
  auto is_even = [](digits_t const& d) { return (d[0] & 1) == 0; };
  // Right shift by 1 to 31 bits.
  auto shift_down = [k](digits_t& d, int bits) {
    for (size_t i = 0; i < k; ++i) {
      d[i] = (d[i] >> bits) | (i + 1 < k ? d[i + 1] << (32 - bits) : 0);
    }
  };
  auto add = [k](digits_t& d, digits_t const& e) {
    uint64_t carry = 0;
    for (size_t i = 0; i < k; ++i) {
      uint64_t t = uint64_t{d[i]} + e[i] + carry;
      d[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
  };
  auto sub = [k](digits_t& d, digits_t const& e) { subtract_in_place(d.data(), k, e.data(), k); };
  auto compare = [k](digits_t const& d, digits_t const& e) {
    return compare_digits(d.data(), k, e.data(), k);
  };
  // m^-1 mod 2^32 by Newton's iteration.
  uint32_t m_inverse = m[0];
  for (int i = 0; i < 5; ++i) m_inverse *= 2 - m[0] * m_inverse;
  // x = x / 2^bits mod m for x < m: add the multiple t * m (t < 2^bits) that
  // clears the low bits, then shift; the result stays below m.
  auto divide_pow2_mod = [&](digits_t& x, int bits) {
    uint32_t t = (0u - x[0] * m_inverse) & ((uint32_t{1} << bits) - 1);
    if (t) {
      uint64_t carry = 0;
      for (size_t i = 0; i < k; ++i) {
        uint64_t sum = uint64_t{t} * mm[i] + x[i] + carry;
        x[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
      }
    }
    shift_down(x, bits);
  };
  // Strips the factors of two of d (not zero), taking x along.
  auto strip_twos = [&](digits_t& d, digits_t& x) {
    while (is_even(d)) {
      int bits = d[0] ? __builtin_ctz(d[0]) : 31;
      shift_down(d, bits);
      divide_pow2_mod(x, bits);
    }
  };
  auto sub_mod = [&](digits_t& x, digits_t const& y) {
    if (compare(x, y) < 0) add(x, mm);
    sub(x, y);
  };
  while (!is_zero(u)) {
    strip_twos(u, x1);
    strip_twos(v, x2);
    if (compare(u, v) >= 0) {
      sub(u, v);
      sub_mod(x1, x2);
    } else {
      sub(v, u);
      sub_mod(x2, x1);
    }
  }
  trim_digits(v);
  if (v.size() != 1 || v[0] != 1) return {};
  trim_digits(x2);
  return x2;
}

}  // namespace

vint vint::inverse(vint const& a, vint const& m) {
  if (m.negative || m.empty() || a.empty()) return vint();
  if (m.odd()) {
    digits_t reduced;
    divide_digits(a.digits, m.digits, nullptr, &reduced);
    vint x = make(0, inverse_odd_digits(reduced, m.digits));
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
