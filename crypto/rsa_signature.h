#pragma once
// RSA signatures over a message digest: PKCS #1 v1.5 with the DigestInfo of
// SHA-1, SHA-256, SHA-384 or SHA-512, and RSASSA-PSS with MGF1 of the same
// hash and a salt as long as the hash (RFC 8017, sections 8.1 and 8.2; the
// rsa_pss_rsae schemes of TLS, RFC 8446 section 4.2.3). Checks compare the
// whole recovered block in constant time. Stateless; any thread.

#include "crypto/rsa.h"
#include "foundation/str.h"

namespace vantrel {

enum class hash_kind { sha1, sha256, sha384, sha512 };

// The digest of `data`; 20, 32, 48 or 64 bytes.
str hash_of(hash_kind kind, str const& data);
int hash_length(hash_kind kind);

// The DER DigestInfo of a digest.
str digest_info(hash_kind kind, str const& digest);

// PKCS #1 v1.5: the signature as long as the modulus (`key.n`), or empty
// when the modulus is too short for the DigestInfo.
str rsa_pkcs1_sign_digest(rsa_keypair const& key, hash_kind kind, str const& digest);
bool rsa_pkcs1_verify_digest(hash_kind kind, str const& digest, str const& signature, str const& e,
                             str const& n);

// RSASSA-PSS; the salt is fresh from the kernel's generator. Empty when the
// modulus is too short.
str rsa_pss_sign_digest(rsa_keypair const& key, hash_kind kind, str const& digest);
bool rsa_pss_verify_digest(hash_kind kind, str const& digest, str const& signature, str const& e,
                           str const& n);

}  // namespace vantrel
