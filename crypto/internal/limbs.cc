// Schoolbook arithmetic on 64-bit limbs.
#include "crypto/internal/limbs.h"

#include <cstring>

namespace vantrel::limbs {

void trim(vec& v) {
  while (!v.empty() && v.back() == 0) v.pop_back();
}

int compare(limb const* a, size_t na, limb const* b, size_t nb) {
  while (na > 0 && a[na - 1] == 0) --na;
  while (nb > 0 && b[nb - 1] == 0) --nb;
  if (na != nb) return na < nb ? -1 : 1;
  for (size_t i = na; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

limb add_n(limb* r, limb const* a, limb const* b, size_t n) {
  limb carry = 0;
  for (size_t i = 0; i < n; ++i) {
    u128 t = u128{a[i]} + b[i] + carry;
    r[i] = static_cast<limb>(t);
    carry = static_cast<limb>(t >> 64);
  }
  return carry;
}

limb sub_n(limb* r, limb const* a, limb const* b, size_t n) {
  limb borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    u128 t = u128{a[i]} - b[i] - borrow;
    r[i] = static_cast<limb>(t);
    borrow = static_cast<limb>(t >> 64) & 1;
  }
  return borrow;
}

limb sub_in_place(limb* a, size_t na, limb const* b, size_t nb) {
  limb borrow = sub_n(a, a, b, nb);
  for (size_t i = nb; i < na && borrow; ++i) {
    borrow = a[i] == 0 ? 1 : 0;
    --a[i];
  }
  return borrow;
}

limb addmul_1(limb* r, limb const* a, size_t n, limb b) {
  limb carry = 0;
  for (size_t j = 0; j < n; ++j) {
    u128 t = u128{a[j]} * b + r[j] + carry;
    r[j] = static_cast<limb>(t);
    carry = static_cast<limb>(t >> 64);
  }
  return carry;
}

void mul(limb* r, limb const* a, size_t na, limb const* b, size_t nb) {
  std::memset(r, 0, (na + nb) * sizeof(limb));
  for (size_t i = 0; i < na; ++i) {
    if (a[i] != 0) r[i + nb] = addmul_1(r + i, b, nb, a[i]);
  }
}

namespace {

// The square of a; N is the limb count for the unrolled forms, 0 for any
// other (then n).
template <size_t N>
void square_body(limb* r, limb const* a, size_t n) {
  size_t const count = N != 0 ? N : n;
  std::memset(r, 0, 2 * count * sizeof(limb));
  // Cross products a[i] * a[j] for i < j.
#pragma GCC unroll 4
  for (size_t i = 0; i + 1 < count; ++i) {
    limb ai = a[i];
    limb carry = 0;
#pragma GCC unroll 32
    for (size_t j = i + 1; j < count; ++j) {
      u128 t = u128{ai} * a[j] + r[i + j] + carry;
      r[i + j] = static_cast<limb>(t);
      carry = static_cast<limb>(t >> 64);
    }
    r[i + count] = carry;
  }
  // Doubled, plus the squares on the diagonal.
  limb top = 0;
#pragma GCC unroll 64
  for (size_t i = 0; i < 2 * count; ++i) {
    limb next = r[i] >> 63;
    r[i] = (r[i] << 1) | top;
    top = next;
  }
  limb carry = 0;
#pragma GCC unroll 32
  for (size_t i = 0; i < count; ++i) {
    u128 square = u128{a[i]} * a[i];
    u128 t = u128{r[2 * i]} + static_cast<limb>(square) + carry;
    r[2 * i] = static_cast<limb>(t);
    t = u128{r[2 * i + 1]} + static_cast<limb>(square >> 64) + static_cast<limb>(t >> 64);
    r[2 * i + 1] = static_cast<limb>(t);
    carry = static_cast<limb>(t >> 64);
  }
}

}  // namespace

void sqr(limb* r, limb const* a, size_t n) { square_body<0>(r, a, n); }

template <size_t N>
void sqr_fixed(limb* r, limb const* a) {
  square_body<N>(r, a, N);
}

template void sqr_fixed<8>(limb*, limb const*);
template void sqr_fixed<16>(limb*, limb const*);
template void sqr_fixed<32>(limb*, limb const*);

vec add(vec const& a, vec const& b) {
  vec const& longer = a.size() >= b.size() ? a : b;
  vec const& shorter = a.size() >= b.size() ? b : a;
  vec r(longer.size() + 1);
  limb carry = add_n(r.data(), longer.data(), shorter.data(), shorter.size());
  for (size_t i = shorter.size(); i < longer.size(); ++i) {
    r[i] = longer[i] + carry;
    carry = r[i] < carry ? 1 : 0;
  }
  r[longer.size()] = carry;
  trim(r);
  return r;
}

vec sub(vec const& a, vec const& b) {
  vec r = a;
  sub_in_place(r.data(), r.size(), b.data(), b.size());
  trim(r);
  return r;
}

vec mul(vec const& a, vec const& b) {
  if (a.empty() || b.empty()) return {};
  vec r(a.size() + b.size());
  if (&a == &b || a == b) {
    sqr(r.data(), a.data(), a.size());
  } else {
    mul(r.data(), a.data(), a.size(), b.data(), b.size());
  }
  trim(r);
  return r;
}

vec shift(vec const& a, long count) {
  if (a.empty() || count == 0) return a;
  if (count > 0) {
    size_t whole = static_cast<size_t>(count) / 64;
    int s = static_cast<int>(count % 64);
    vec r(whole + a.size() + 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
      r[whole + i] |= a[i] << s;
      if (s) r[whole + i + 1] = a[i] >> (64 - s);
    }
    trim(r);
    return r;
  }
  size_t whole = static_cast<size_t>(-count) / 64;
  int s = static_cast<int>(static_cast<size_t>(-count) % 64);
  if (whole >= a.size()) return {};
  vec r(a.size() - whole);
  for (size_t i = 0; i < r.size(); ++i) {
    r[i] = a[whole + i] >> s;
    if (s && whole + i + 1 < a.size()) r[i] |= a[whole + i + 1] << (64 - s);
  }
  trim(r);
  return r;
}

void divide(vec const& dividend, vec const& divisor, vec* quotient, vec* remainder) {
  vec q, r;
  size_t m = dividend.size(), n = divisor.size();
  if (n == 0) {
    // Division by zero: both results zero.
  } else if (compare(dividend, divisor) < 0) {
    r = dividend;
  } else if (n == 1) {
    limb d = divisor[0];
    limb rest = 0;
    q.assign(m, 0);
    for (size_t i = m; i-- > 0;) {
      u128 cur = (u128{rest} << 64) | dividend[i];
      q[i] = static_cast<limb>(cur / d);
      rest = static_cast<limb>(cur % d);
    }
    if (rest) r.push_back(rest);
  } else {
    // Normalise so that the divisor's top limb has its top bit set; then
    // each estimated quotient limb is at most two too large.
    int s = __builtin_clzll(divisor[n - 1]);
    vec vn(n), un(m + 1);
    for (size_t i = n; i-- > 0;) {
      vn[i] = divisor[i] << s;
      if (s && i > 0) vn[i] |= divisor[i - 1] >> (64 - s);
    }
    un[m] = s ? dividend[m - 1] >> (64 - s) : 0;
    for (size_t i = m; i-- > 0;) {
      un[i] = dividend[i] << s;
      if (s && i > 0) un[i] |= dividend[i - 1] >> (64 - s);
    }
    q.assign(m - n + 1, 0);
    limb top = vn[n - 1], second = vn[n - 2];
    for (size_t j = m - n + 1; j-- > 0;) {
      u128 num = (u128{un[j + n]} << 64) | un[j + n - 1];
      u128 qhat = num / top;
      u128 rhat = num % top;
      while ((qhat >> 64) != 0 || qhat * second > ((rhat << 64) | un[j + n - 2])) {
        --qhat;
        rhat += top;
        if ((rhat >> 64) != 0) break;
      }
      // un[j .. j+n] -= qhat * vn
      limb qh = static_cast<limb>(qhat);
      limb carry = 0, borrow = 0;
      for (size_t i = 0; i < n; ++i) {
        u128 p = u128{qh} * vn[i] + carry;
        carry = static_cast<limb>(p >> 64);
        u128 t = u128{un[i + j]} - static_cast<limb>(p) - borrow;
        un[i + j] = static_cast<limb>(t);
        borrow = static_cast<limb>(t >> 64) & 1;
      }
      u128 t = u128{un[j + n]} - carry - borrow;
      un[j + n] = static_cast<limb>(t);
      if ((t >> 64) != 0) {
        // qhat was one too large: add the divisor back.
        --qh;
        un[j + n] += add_n(un.data() + j, un.data() + j, vn.data(), n);
      }
      q[j] = qh;
    }
    r.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
      r[i] = un[i] >> s;
      if (s) r[i] |= un[i + 1] << (64 - s);
    }
  }
  trim(q);
  trim(r);
  if (quotient) *quotient = std::move(q);
  if (remainder) *remainder = std::move(r);
}

size_t bits(limb const* a, size_t n) {
  while (n > 0 && a[n - 1] == 0) --n;
  if (n == 0) return 0;
  return 64 * (n - 1) + (64 - static_cast<size_t>(__builtin_clzll(a[n - 1])));
}

limb negative_inverse(limb m0) {
  limb inv = m0;  // correct to 3 bits for odd m0; each step doubles that
  for (int i = 0; i < 5; ++i) inv *= 2 - m0 * inv;
  return 0 - inv;
}

}  // namespace vantrel::limbs
