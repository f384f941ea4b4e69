#pragma once
// `certificate`: an X.509 certificate chain with the RSA key of its first
// certificate, the small DER reader it rests on, the PEM block decoder and
// the extraction of a certificate's names. Only RSA keys and the signature
// algorithms md5WithRSAEncryption and sha1WithRSAEncryption are understood.
// Plain values without locks; the chain check reaches the certificate store,
// which guards itself.

#include <cstdint>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

using str_list = std::vector<str>;

// ---- DER reader -------------------------------------------------------------
// Both consume from the front of `text`. Leading zero bytes are skipped; the
// number of length octets is the low four bits of a long-form length byte; a
// length running past the end is cut to what is there (and consumes it all).

// The content of the next element when its tag is `tag`; otherwise empty and
// `text` unchanged.
str asn1_take(int tag, str& text);
// The next element of any tag: its tag (0 when fewer than 2 bytes are left)
// and its content.
void asn1_next(str& text, int& tag, str& content);
// Tag, DER length and content (the form sent in certificate requests).
str der_wrap(int tag, str const& content);

// ---- PEM --------------------------------------------------------------------
// The decoded bodies of the PEM blocks between marker lines equal (after the
// dashes are stripped and the rest upper-cased) to `begin` and `end`.
str_list pem_decode_blocks(str const& text, char const* begin, char const* end);

// ---- names ------------------------------------------------------------------
// The names of a Name's content octets and an Extensions element: the common
// names (UTF8, Printable or Teletex strings), or the last organisational unit
// when there is no common name, then every subjectAltName entry. This is the
// name under which authorities are filed in the store.
str_list get_certificate_names(str const& name, str const& extensions);
// The host names a certificate is good for: the DNS entries of the
// subjectAltName when it has any, otherwise the common names. Never an
// organisational unit.
str_list get_host_names(str const& name, str const& extensions);
// The iPAddress entries of the subjectAltName (4 or 16 raw bytes each).
str_list get_ip_names(str const& extensions);

// One DER certificate taken apart (no checks).
struct x509_fields {
  str signed_bytes;      // the to-be-signed element with its tag and length
  str signature_oid;     // OID octets of the outer signature algorithm
  str signature;         // signature value, leading zero bytes removed
  str issuer;            // content octets of the issuer Name
  str subject;           // content octets of the subject Name
  str extensions;        // the Extensions SEQUENCE with its tag and length
  str modulo;            // RSA modulus, leading zero bytes removed
  str exponent;          // RSA public exponent, same form
  str not_before;        // validity times as given (UTCTime or GeneralizedTime)
  int not_before_tag = 0;
  str not_after;
  int not_after_tag = 0;
};
x509_fields read_x509(str const& der);
// Seconds since 1970 of a UTCTime (tag 0x17) or GeneralizedTime (0x18) text
// ending in Z; -1 when the text is not such a time.
int64_t asn1_time_to_seconds(int tag, str const& text);
// 1 when the extensions carry basicConstraints with cA TRUE, 0 when they
// carry it with cA FALSE, -1 when the extension is absent.
int x509_basic_constraints_ca(str const& extensions);

class certificate {
 public:
  certificate() = default;
  // One DER certificate, read with the chain check of `type`.
  certificate(str const& type, str const& der);
  // A chain (the certificate itself first), checked with `type`, and the DER
  // of its private key, PKCS #1 or PKCS #8 (may be empty).
  certificate(str const& type, str_list const& chain, str const& key_der);

  // The chain check. For "server" and "client" every signature up to a
  // trust anchor of that type in the store is checked, issuers must be
  // certificate authorities and every validity period must include the
  // present; other types only read. Success fills the parsed members; a
  // failure leaves them as they were.
  void verify(str const& type);
  // Reads key_n .. key_q from the private key DER (a PKCS #8 one unwrapped).
  void parse_private_key();

  str_list get_cert() const { return cert; }
  str get_body() const { return cert.empty() ? str() : cert.front(); }
  bool empty() const { return cert.empty(); }
  str get_chain_issuer() const { return chain_issuer; }
  str get_issuer() const { return issuer; }
  str get_subject() const { return subject; }
  str get_extensions() const { return extensions; }
  str_list get_domain() const { return domain; }
  str get_modulo() const { return modulo; }
  str get_exponent() const { return exponent; }
  str get_key_n() const { return key_n; }
  str get_key_e() const { return key_e; }
  str get_key_d() const { return key_d; }
  str get_key_p() const { return key_p; }
  str get_key_q() const { return key_q; }

 private:
  friend int certificate_from_pem(certificate& c, str const& type, str const& certificates_pem,
                                  str const& private_key_pem);
  str_list cert;
  str chain_issuer;
  str issuer;
  str subject;
  str extensions;
  str_list domain;  // host names of the first certificate
  str modulo;
  str exponent;
  str private_key;  // DER of the PKCS #1 RSAPrivateKey (as given until read)
  str key_n;
  str key_e;
  str key_d;
  str key_p;
  str key_q;
};

// The RSAPrivateKey (PKCS #1 DER) inside an unencrypted PKCS #8
// PrivateKeyInfo; empty, with a log line, when the key is of another
// algorithm (EC keys are not used by the TLS layer) or the form is not read.
str pkcs8_rsa_private_key(str const& der);

// Reads a chain and an optional private key from PEM: a "RSA PRIVATE KEY"
// block (PKCS #1) or, when there is none, a "PRIVATE KEY" block (PKCS #8,
// the form current openssl writes). Encrypted and EC keys are refused with a
// log line. 1 when accepted, 0
// when the key does not belong to the first certificate.
[[nodiscard]] int certificate_from_pem(certificate& c, str const& type, str const& certificates_pem,
                                       str const& private_key_pem);

// Checks an RSA PKCS #1 v1.5 signature of `data` (digest named by the
// signature algorithm OID `oid`: MD5, SHA-1, SHA-256, SHA-384 or SHA-512) under the key (e, n): the
// whole decrypted block must equal the expected one. 1 good, 0 bad.
int rsa_pkcs1_check(str const& oid, str const& data, str const& signature, str const& e,
                    str const& n);

// Names of the certificate types of the store.
extern char const* const cert_type_default;
extern char const* const cert_type_domain;
extern char const* const cert_type_server;
extern char const* const cert_type_client;
extern char const* const cert_type_rejected_server;
extern char const* const cert_type_rejected_client;

}  // namespace vantrel
