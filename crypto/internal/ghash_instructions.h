#pragma once
// GHASH on the processor's carry-less multiplication (PCLMULQDQ). The hash
// key powers are kept byte-reversed, as the registers hold them. Callers
// check cpu_features::has_pclmul() first; elsewhere these do nothing.
// Stateless; any thread.

#include <cstdint>

namespace vantrel::ghash_instructions {

// powers[i] = H^(i+1) for i = 0..7, from the 16 bytes of H.
void make_powers(uint8_t const* h, uint8_t (*powers)[16]);
// Folds `count` whole blocks into the running value `y` (16 bytes, in block
// byte order): y = (y + X1) * H ... eight blocks per reduction.
void blocks(uint8_t const (*powers)[16], uint8_t* y, uint8_t const* in, int count);

}  // namespace vantrel::ghash_instructions
