#pragma once
// First-start steps: the default domain "localhost" (or the default
// configuration archive), the stored and built-in certificate authorities
// of the certificate store, and the stored form of address-book numbers.
// All run with ctrl_run_mutex held (start-up: before other threads).

#include "foundation/str.h"

namespace vantrel {

// Public roots trusted for server chains on a first start (PEM texts).
extern char const* const builtin_server_cas[];
extern int const builtin_server_ca_count;
// Authorities of the phone maker's range, trusted for client chains: the
// PEM text of the maker's CA and of a second phone family's root (empty
// when the build carries none), and the provisioning-redirect service's
// certificate with the host name it is filed under.
extern char const* builtin_maker_ca_pem;
extern char const* builtin_phone_root_ca_pem;
extern char const* builtin_provisioning_pem;
extern char const provisioning_service_host[];

// Creates the first domain unless a domain exists.
void ensure_default_domain();
// The first-domain step on request: "localhost" (or the default archive)
// for an empty text, else the configuration fetched from the URL.
void create_default_domain(str const& url);
void install_builtin_certificates();
// At a first start without a stored default certificate: a fresh key and a
// self-signed certificate for the host's name, the domains and localhost.
void make_default_certificate();
// Adds a "server" row for one authority unless its name is present.
void install_server_ca(str const& pem);
void install_provisioning_certificate();
void renormalize_address_book();

}  // namespace vantrel
