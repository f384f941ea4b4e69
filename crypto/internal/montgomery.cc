// Montgomery exponentiation on 64-bit limbs (R = 2^(64n)), and the switch
// to the multiply-add instruction form where the processor has it.
#include "crypto/internal/montgomery.h"

#include <atomic>
#include <cstring>

#include "crypto/internal/exponent_windows.h"
#include "crypto/internal/montgomery_ifma.h"

namespace vantrel::montgomery {

namespace {

using limbs::limb;
using limbs::u128;
using limbs::vec;

// t (n limbs plus the carry limb `top`, below 2m) reduced below m into r,
// without a branch on the values: the subtraction is always made and the
// result chosen by mask.
inline void final_subtract(limb* r, limb const* t, limb top, limb const* m, size_t n,
                           limb* scratch) {
  limb borrow = limbs::sub_n(scratch, t, m, n);
  // Keep t when it was below m: the subtraction borrowed and no top limb.
  limb keep = 0 - static_cast<limb>(borrow > top);
  for (size_t j = 0; j < n; ++j) r[j] = (t[j] & keep) | (scratch[j] & ~keep);
}

// r = a * b / R mod m, for a, b below m: one pass per limb of b adds
// a * b[i] and q * m (q clearing the lowest limb) and moves down a limb
// (coarsely integrated operand scanning). N is the limb count for the
// unrolled forms of the common sizes, 0 for any other size (then n).
// `scratch` has 2n + 2 limbs.
template <size_t N>
void mul_cios(limb* r, limb const* a, limb const* b, limb const* m, limb k, size_t n,
              limb* scratch) {
  size_t const count = N != 0 ? N : n;
  limb fixed_t[N + 1];
  limb* t = N != 0 ? fixed_t : scratch + n;
  std::memset(t, 0, (count + 1) * sizeof(limb));
  for (size_t i = 0; i < count; ++i) {
    limb bi = b[i];
    u128 v1 = u128{a[0]} * bi + t[0];
    limb c1 = static_cast<limb>(v1 >> 64);
    limb q = static_cast<limb>(v1) * k;
    u128 v2 = u128{q} * m[0] + static_cast<limb>(v1);
    limb c2 = static_cast<limb>(v2 >> 64);
#pragma GCC unroll 32
    for (size_t j = 1; j < count; ++j) {
      v1 = u128{a[j]} * bi + t[j] + c1;
      c1 = static_cast<limb>(v1 >> 64);
      v2 = u128{q} * m[j] + static_cast<limb>(v1) + c2;
      c2 = static_cast<limb>(v2 >> 64);
      t[j - 1] = static_cast<limb>(v2);
    }
    v1 = u128{t[count]} + c1 + c2;
    t[count - 1] = static_cast<limb>(v1);
    t[count] = static_cast<limb>(v1 >> 64);
  }
  final_subtract(r, t, t[count], m, count, scratch);
}

// r = a * a / R mod m: the square with each cross product once (about
// half the products of a multiplication), then a separate reduction that
// adds q_i * m * 2^(64i) for i = 0 .. N-1.
template <size_t N>
void sqr_fixed(limb* r, limb const* a, limb const* m, limb k, size_t, limb* scratch) {
  limb t[2 * N];
  limbs::sqr_fixed<N>(t, a);
  // The carry out of each row waits in `high` for the next.
  limb high = 0;
  for (size_t i = 0; i < N; ++i) {
    limb q = t[i] * k;
    limb c = 0;
#pragma GCC unroll 32
    for (size_t j = 0; j < N; ++j) {
      u128 v = u128{q} * m[j] + t[i + j] + c;
      t[i + j] = static_cast<limb>(v);
      c = static_cast<limb>(v >> 64);
    }
    u128 v = u128{t[i + N]} + c + high;
    t[i + N] = static_cast<limb>(v);
    high = static_cast<limb>(v >> 64);
  }
  final_subtract(r, t + N, high, m, N, scratch);
}

void sqr_any(limb* r, limb const* a, limb const* m, limb k, size_t n, limb* scratch) {
  mul_cios<0>(r, a, a, m, k, n, scratch);
}

using mul_function = void (*)(limb*, limb const*, limb const*, limb const*, limb, size_t, limb*);
using sqr_function = void (*)(limb*, limb const*, limb const*, limb, size_t, limb*);

// Montgomery arithmetic modulo one odd m on 64-bit limbs, as an engine of
// the window methods.
class engine64 {
 public:
  engine64(vec const& modulus, vec const& base, vec const& exponent)
      : n_(modulus.size()), m_(modulus), exponent_(exponent), scratch_(2 * n_ + 2) {
    k_ = limbs::negative_inverse(m_[0]);
    switch (n_) {
      case 8:
        mul_ = mul_cios<8>;
        sqr_ = sqr_fixed<8>;
        break;
      case 16:
        mul_ = mul_cios<16>;
        sqr_ = sqr_fixed<16>;
        break;
      case 32:
        mul_ = mul_cios<32>;
        sqr_ = sqr_fixed<32>;
        break;
      default:
        mul_ = mul_cios<0>;
        sqr_ = sqr_any;
        break;
    }
    // R^2 mod m brings a value into Montgomery form.
    vec power(2 * n_ + 1, 0);
    power[2 * n_] = 1;
    vec rr;
    limbs::divide(power, m_, nullptr, &rr);
    rr_ = padded(rr);
    base_ = padded(base);
  }

  size_t width() const { return n_; }
  void mul(limb* r, limb const* a, limb const* b) {
    mul_(r, a, b, m_.data(), k_, n_, scratch_.data());
  }
  void sqr(limb* r, limb const* a) { sqr_(r, a, m_.data(), k_, n_, scratch_.data()); }
  void one(limb* out) {
    vec x(n_, 0);
    x[0] = 1;
    mul(out, x.data(), rr_.data());
  }
  void base(limb* out) { mul(out, base_.data(), rr_.data()); }
  bool bit(size_t i) const {
    return i / 64 < exponent_.size() && ((exponent_[i / 64] >> (i % 64)) & 1);
  }
  void select(limb* out, limb const* table, int entries, size_t pos, int width) const {
    unsigned index = exponent_windows::window_at(exponent_.data(), exponent_.size(), pos, width);
    std::memset(out, 0, n_ * sizeof(limb));
    for (int e = 0; e < entries; ++e) {
      limb mask = 0 - static_cast<limb>(static_cast<unsigned>(e) == index);
      limb const* entry = table + static_cast<size_t>(e) * n_;
      for (size_t j = 0; j < n_; ++j) out[j] |= entry[j] & mask;
    }
  }
  // Out of Montgomery form: a multiplication by 1, fully reduced.
  vec leave(limb const* x) {
    vec one_plain(n_, 0), out(n_);
    one_plain[0] = 1;
    mul(out.data(), x, one_plain.data());
    limbs::trim(out);
    return out;
  }

 private:
  vec padded(vec const& v) const {
    vec out(n_, 0);
    for (size_t i = 0; i < v.size() && i < n_; ++i) out[i] = v[i];
    return out;
  }

  size_t n_;
  vec m_;
  vec exponent_;
  vec rr_;
  vec base_;
  vec scratch_;
  limb k_ = 0;
  mul_function mul_ = mul_cios<0>;
  sqr_function sqr_ = sqr_any;
};

std::atomic<bool> instructions_allowed{true};

bool use_instructions() {
  return instructions_allowed.load(std::memory_order_relaxed) && ifma::available();
}

vec power64(vec const& base, vec const& exponent, vec const& modulus, bool secret_exponent) {
  engine64 e(modulus, base, exponent);
  vec result(e.width());
  if (secret_exponent) {
    exponent_windows::power_fixed(e, limbs::bits(exponent), result.data());
  } else {
    exponent_windows::power_sliding(e, limbs::bits(exponent), result.data());
  }
  return e.leave(result.data());
}

}  // namespace

vec power(vec const& base, vec const& exponent, vec const& modulus, bool secret_exponent) {
  vec result;
  if (use_instructions() && ifma::power(base, exponent, modulus, secret_exponent, result)) {
    return result;
  }
  return power64(base, exponent, modulus, secret_exponent);
}

void power_pair(vec const& base_p, vec const& exponent_p, vec const& p, vec const& base_q,
                vec const& exponent_q, vec const& q, vec& result_p, vec& result_q) {
  if (use_instructions() &&
      ifma::power_pair(base_p, exponent_p, p, base_q, exponent_q, q, result_p, result_q)) {
    return;
  }
  result_p = power(base_p, exponent_p, p, true);
  result_q = power(base_q, exponent_q, q, true);
}

void set_instructions_allowed(bool allowed) { instructions_allowed = allowed; }

bool instructions_in_use() { return use_instructions(); }

}  // namespace vantrel::montgomery
