#pragma once
// X25519 Diffie-Hellman (RFC 7748): the scalar multiplication on
// Curve25519 in Montgomery form. Constant time: a fixed ladder of 255 steps
// with conditional swaps by masks, field arithmetic without branches or
// table look-ups. Stateless; any thread.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

// scalar (32 bytes, clamped here) times the point with u-coordinate `u`
// (32 bytes, little-endian; the top bit is ignored): 32 bytes. Empty when
// an input is not 32 bytes long or the result is all zero (a small-order
// point, RFC 7748 section 6.1).
str x25519(str const& scalar, str const& u);
// scalar times the base point (u = 9).
str x25519_base(str const& scalar);

}  // namespace vantrel
