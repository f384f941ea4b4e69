#pragma once
// The certificate store: the process-wide map of certificates with their
// private keys, keyed "default" or by type, a blank and the lower-case
// domain. It holds the domains' own certificates, the default certificate and
// the trusted authorities ("server", "client") against which received chains
// are checked. Every operation takes `certificate_store_mutex`, a leaf lock;
// certificates are handed out as copies.

#include "crypto/x509.h"
#include "foundation/mutex.h"
#include "foundation/str.h"

namespace vantrel {

extern mutex certificate_store_mutex;

// "default" for the type "default", otherwise "<type> <lower-case domain>".
str certificate_key(str const& type, str const& domain);
// Whether an entry is stored under exactly that key (no fallback).
bool has_certificate(str const& type, str const& domain);
// A copy of the entry; for the type "domain" the default certificate when
// the domain has none; otherwise an empty certificate.
certificate get_certificate(str const& type, str const& domain);

namespace certificate_store {

// Reads the PEM texts (no chain check) and stores the result under the key
// of type and domain. The stored certificate, or an empty one when the key
// does not belong to the certificate (nothing is stored then).
certificate import(str const& type, str const& domain, str const& certificates_pem,
                   str const& private_key_pem);
// Drops the entry; dropping "default" puts the default certificate back.
void remove(str const& type, str const& domain);
// Installs the default certificate and key under "default".
void init();

// The default certificate chain and key: the files "default_certificate.pem"
// and "default_private_key.pem" of the working folder when both exist (the
// key file must not be readable by group or others), otherwise the built-in
// test chain and key. The built-in pair is public and only for tests and a
// first start: a real installation replaces it.
void default_pem(str& certificates_pem, str& private_key_pem);
// At a first start: when no default certificate file exists, makes a fresh
// 2048-bit RSA key (or takes the stored key file, left alone by a start cut
// short) and a self-signed SHA-256 certificate for the names (the first is
// the common name) and addresses (4 or 16 raw bytes), and stores them as
// those files (mode 0600, each whole or not at all), logged once. A stored
// file is never replaced. True when it made the certificate.
bool make_default_if_missing(str_list const& names, str_list const& addresses);
char const* builtin_certificate_pem();
char const* builtin_private_key_pem();

}  // namespace certificate_store
}  // namespace vantrel
