#pragma once
// RSA public and private operations on big-endian byte strings, and the
// PKCS#1 v1.5 signing block (block type 1, RFC 2313). No padding is checked
// here: callers take what they need from the returned block. Keys are never
// generated; they come from certificates and their private keys. Key pairs
// are plain values owned by one user; the functions keep no state.

#include "crypto/bigint.h"
#include "foundation/str.h"

namespace vantrel {

// The largest modulus the operations accept, in bits. Larger moduli, and
// exponents longer than the modulus (RFC 8017 wants e < n), are refused with
// an empty result, so that a hostile certificate cannot make a check run for
// minutes.
constexpr int rsa_max_modulus_bits = 16384;

struct rsa_keypair {
  vint e;      // public exponent
  vint d;      // private exponent
  vint n;      // modulus
  vint p;      // first prime factor
  vint q;      // second prime factor
  vint dq;     // d mod (q - 1)
  vint dp;     // d mod (p - 1)
  vint crt_p;  // q * (q^-1 mod p) mod n: the weight of the residue modulo p
  vint crt_q;  // p * (p^-1 mod q) mod n: the weight of the residue modulo q
};

// Sets e and n; the other members stay as they are.
void rsa_set_public_key(rsa_keypair& key, str const& e, str const& n);
// Sets d, e, n, p and q and, when p is not zero, derives dp, dq, crt_p and
// crt_q for the Chinese-remainder form.
void rsa_set_private_key(rsa_keypair& key, str const& d, str const& e, str const& n, str const& p,
                         str const& q);

// data^e mod n, at least as long as the data (a block as long as the
// modulus gives exactly that length). Empty without a usable modulus.
str rsa_public(rsa_keypair const& key, str const& data);
// data^d mod n without leading zero bytes, through the Chinese-remainder
// form when dp and dq are set, and blinded with a fresh random factor so
// that its timing does not depend on the data. Empty without a usable
// modulus.
str rsa_private(rsa_keypair const& key, str const& data);
// signature^e mod n without leading zero bytes; an empty signature, no
// usable modulus or an exponent longer than the modulus gives an empty
// result.
str rsa_verify(str const& e, str const& n, str const& signature);
// The signature of the data (signed unchanged, no DigestInfo) under block
// type 1 padded to the modulus length: 00 01 FF.. 00 data, exactly as long
// as the modulus. Empty when the data does not fit (longer than the modulus
// length minus 3 bytes) or the key has no modulus.
str rsa_sign(rsa_keypair const& key, str const& data);

}  // namespace vantrel
