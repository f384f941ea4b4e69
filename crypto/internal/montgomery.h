#pragma once
// Modular exponentiation for odd moduli in Montgomery form. Two forms of the
// arithmetic: 64-bit limbs (every processor; multiplication and squaring
// unrolled for moduli of 512, 1024 and 2048 bits) and 52-bit digits on the
// processor's AVX-512 integer multiply-add instructions where it has them.
// Public exponents run with sliding windows; secret exponents with fixed
// windows whose table is read in full for every window, so the sequence of
// operations and the memory touched do not depend on the exponent. The two
// exponentiations of an RSA private operation can run side by side.
// Stateless; any thread.

#include "crypto/internal/limbs.h"

namespace vantrel::montgomery {

// base^exponent mod modulus for an odd modulus above 1, a base below it
// and a non-zero exponent (normalised vectors).
limbs::vec power(limbs::vec const& base, limbs::vec const& exponent, limbs::vec const& modulus,
                 bool secret_exponent);

// The two exponentiations of an RSA private operation with the
// Chinese-remainder values (secret exponents): base_p^exponent_p mod p and
// base_q^exponent_q mod q, with the same requirements as `power`.
void power_pair(limbs::vec const& base_p, limbs::vec const& exponent_p, limbs::vec const& p,
                limbs::vec const& base_q, limbs::vec const& exponent_q, limbs::vec const& q,
                limbs::vec& result_p, limbs::vec& result_q);

// Whether the multiply-add instructions are used when the processor has
// them (on by default). Tests switch them off to check the 64-bit form.
// Set it before exponentiations run on other threads.
void set_instructions_allowed(bool allowed);
bool instructions_in_use();

}  // namespace vantrel::montgomery
