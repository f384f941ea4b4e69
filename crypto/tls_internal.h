#pragma once
// Helpers shared by the files of the TLS engine: the bounded field reader of
// handshake bodies, length encodings and PKCS #1 signing. Stateless.

#include "crypto/rsa.h"
#include "crypto/x509.h"
#include "foundation/str.h"

namespace vantrel {

// Handshake messages above this body size are refused (the largest
// legitimate one is a certificate chain).
constexpr int tls_max_handshake_message = 65536;

// Reads fields of a message body at a running position; a field that runs
// past the end yields what is there and sets `overrun`.
struct hs_reader {
  str body;
  int pos = 0;
  bool overrun = false;

  str fixed(int n);
  // An n-byte big-endian number.
  int number(int n);
  // A field with a length prefix of `length_bytes` bytes.
  str vector(int length_bytes);
};

// The DER certificates of a Certificate message body, empty entries skipped;
// false when the lengths run past the body.
bool read_certificate_list(str const& body, str_list& chain);

str three_bytes(int n);
str two_byte_length(int n);

// PKCS #1 v1.5 block type 1 signature of `data` (no DigestInfo) with a key
// whose modulus has `modulus_length` bytes; exactly that long.
str tls_pkcs1_sign(rsa_keypair const& key, int modulus_length, str const& data);

}  // namespace vantrel

namespace vantrel {

// Server session cache lookup; the caller holds tls_sessions_mutex. Fills
// suite, master secret, version and the extended-master-secret flag of a
// cached id and re-arms its expiry.
void resume_cached_session(str const& id, str& suite, str& master_secret, str& version,
                           bool& extended_master_secret);

}  // namespace vantrel
