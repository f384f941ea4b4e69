#pragma once
// `vint`: arbitrary-precision signed integer for RSA: sign and magnitude,
// magnitude as 64-bit limbs, least significant first, always normalised (no
// top zero limb; zero has no limbs). Values enter and leave as big-endian
// byte strings. Plain values, no lock; the two constants are read-only.

#include <cstdint>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

class vint {
 public:
  vint() = default;
  vint(int value);  // NOLINT: small constants compare and mix freely
  // A non-negative value from big-endian bytes (leading zero bytes allowed;
  // empty gives zero).
  explicit vint(str const& bytes);

  // The magnitude as big-endian bytes without leading zero bytes, but at
  // least `min_length` bytes (zero bytes in front).
  str to_bytes(int min_length) const;

  vint operator+(vint const& other) const;
  vint operator-(vint const& other) const;
  vint& operator-=(vint const& other);
  // Product; negative when exactly one operand is negative.
  vint operator*(vint const& other) const;
  // Quotient and remainder of the magnitudes (truncated), negative when
  // exactly one operand is negative. Division by zero gives zero.
  vint operator/(vint const& other) const;
  vint operator%(vint const& other) const;
  // By 2 a one-bit right shift of the magnitude.
  vint operator/(int divisor) const;
  // Shifts of the magnitude, sign kept; a count <= 0 changes nothing.
  vint operator<<(int bits) const;
  vint operator>>(int bits) const;
  void negate() { negative = !negative; }
  vint abs() const;

  bool operator==(vint const& other) const;
  bool operator!=(vint const& other) const { return !(*this == other); }
  // Against a small int: 0 matches zero; otherwise exactly one digit equal
  // to the int's magnitude and the matching sign.
  bool operator==(int value) const;
  bool operator!=(int value) const { return !(*this == value); }
  bool operator>(vint const& other) const;
  bool operator<(vint const& other) const { return other > *this; }
  bool operator>=(vint const& other) const { return !(other > *this); }
  bool operator<=(vint const& other) const { return !(*this > other); }

  bool empty() const { return digits.empty(); }
  bool even() const { return digits.empty() || (digits[0] & 1) == 0; }
  bool odd() const { return !even(); }
  // The number of 64-bit limbs.
  int num_digits() const { return static_cast<int>(digits.size()); }
  // 0 for zero, else the position of the top set bit plus one.
  int num_bits() const;
  // Bit i of the magnitude; 0 outside it.
  int bit(int i) const;
  // The lowest 32 bits as an int, negated for a negative value.
  int to_int() const;

  // a * x = 1 (mod m), or zero when there is none (also for m <= 0 or a = 0).
  // For an odd m the inverse of |a| is reduced below m and carries the sign
  // of a; for an even m it is an inverse, not necessarily reduced.
  static vint inverse(vint const& a, vint const& m);
  // base^exponent mod modulus, with the magnitudes of exponent and modulus;
  // an exponent of zero gives one, a modulus of zero gives zero.
  static vint power_mod(vint const& base, vint const& exponent, vint const& modulus);
  // The same for a secret exponent (a private key's): the sequence of
  // multiplications and the table entries read do not depend on the
  // exponent's bits.
  static vint power_mod_secret(vint const& base, vint const& exponent, vint const& modulus);
  // The two exponentiations of an RSA private operation with the
  // Chinese-remainder values, base^exponent_p mod p and base^exponent_q mod
  // q, as power_mod_secret; run side by side where the processor allows.
  static void power_mod_pair(vint const& base, vint const& exponent_p, vint const& p,
                             vint const& exponent_q, vint const& q, vint& result_p, vint& result_q);

  int negative = 0;  // 1 for negative, 0 for zero or positive
  std::vector<uint64_t> digits;

 private:
  void trim();
};

extern vint const vint_zero;
extern vint const vint_one;

}  // namespace vantrel
