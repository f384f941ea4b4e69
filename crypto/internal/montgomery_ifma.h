#pragma once
// Montgomery exponentiation on the AVX-512 integer multiply-add
// instructions (52-bit digits, eight to a register). Stateless; any thread.

#include "crypto/internal/limbs.h"

namespace vantrel::montgomery::ifma {

// The processor has AVX-512F and IFMA and the operating system saves the
// AVX-512 registers.
bool available();

// As montgomery::power and montgomery::power_pair; false (nothing done)
// for moduli outside the sizes this form handles (up to 4160 bits). Call
// only when available().
bool power(limbs::vec const& base, limbs::vec const& exponent, limbs::vec const& modulus,
           bool secret_exponent, limbs::vec& result);
bool power_pair(limbs::vec const& base_p, limbs::vec const& exponent_p, limbs::vec const& p,
                limbs::vec const& base_q, limbs::vec const& exponent_q, limbs::vec const& q,
                limbs::vec& result_p, limbs::vec& result_q);

}  // namespace vantrel::montgomery::ifma
