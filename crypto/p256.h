#pragma once
// Elliptic-curve Diffie-Hellman on NIST P-256 (secp256r1, FIPS 186-4 D.1.2.3;
// RFC 8422 for TLS). Points travel uncompressed: 04, X, Y (65 bytes).
// Constant time for the secret scalar: Montgomery field arithmetic without
// branches, complete projective addition (no special cases), a fixed 4-bit
// window whose table is read in full at every step. Stateless; any thread.

#include "foundation/str.h"

namespace vantrel {

// A fresh private key (32 bytes, 1 <= d < n) from the kernel's generator.
str p256_private_key();
// d times the generator, uncompressed (65 bytes); empty for a d that is
// not 32 bytes or not in 1..n-1.
str p256_public_key(str const& d);
// The shared secret: the X coordinate (32 bytes) of d times the peer's
// point. Empty when the point is not 65 bytes of 04 X Y, a coordinate is
// not below p, the point is not on the curve, d is out of range, or the
// result is the point at infinity.
str p256_shared_secret(str const& d, str const& peer_point);

}  // namespace vantrel
