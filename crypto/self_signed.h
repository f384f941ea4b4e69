#pragma once
// A fresh RSA key pair and a self-signed certificate for it: what the
// system makes for itself at its first start when no default certificate
// has been stored (cert_store.h). Key generation takes a second or so for
// 2048 bits; everything here is stateless (any thread).

#include <cstdint>

#include "crypto/rsa.h"
#include "crypto/x509.h"
#include "foundation/str.h"

namespace vantrel {

// A new key of `bits` bits (1024 or more, a multiple of 16) with e = 65537,
// primes from the kernel's generator (Miller-Rabin, 16 rounds after a
// sieve). False only for a bad size.
bool rsa_generate_key(int bits, rsa_keypair& key);

// The key as PKCS #1 "RSA PRIVATE KEY" PEM.
str rsa_private_key_pem(rsa_keypair const& key);

// A version 3 certificate signed by its own key with sha256WithRSAEncryption:
// subject and issuer CN = the first DNS name, subjectAltName with every DNS
// name and address (4 or 16 raw bytes), basicConstraints cA false, key
// usage for signatures and key encipherment, server and client
// authentication; valid from a day before `now` (seconds since 1970) for
// `days` days. PEM text, or empty without a usable key or name.
str self_signed_certificate_pem(rsa_keypair const& key, str_list const& dns_names,
                                str_list const& addresses, int64_t now, int days);

}  // namespace vantrel
