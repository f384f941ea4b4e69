// The default domain, the built-in certificate authorities and the
// address-book numbers.
#include "server/default_domain.h"

#include <unistd.h>

#include <vector>

#include "config/schema.h"
#include "config/settings.h"
#include "crypto/cert_store.h"
#include "crypto/tls.h"
#include "crypto/x509.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "server/internal/accounts.h"

namespace vantrel {

// The maker's own authorities are not part of this build: a vendor puts
// its published certificates here.
char const* builtin_maker_ca_pem = "";
char const* builtin_phone_root_ca_pem = "";
char const* builtin_provisioning_pem = "";
char const provisioning_service_host[] = "provisioning.pelkora.example";

namespace {

void create_localhost() {
  // The new rows and the tables' next ids land together or not at all: a
  // process stopped between writing the next id and the domain's row would
  // leave no domain, and the next start would make one under another id.
  row_batch batch;
  (void)call_hook(accounts_hook, &accounts_hooks::save_domain, "localhost", str());
}

// The first name of a certificate read from PEM; empty when it does not
// parse.
str first_name(str const& pem, certificate& c) {
  if (!certificate_from_pem(c, "default", pem, str())) return str();
  str_list const names = get_certificate_names(c.get_subject(), c.get_extensions());
  return names.empty() ? str() : names.front();
}

void add_certificate_row(str const& subject, str const& pem, char const* type) {
  int const row = tables::certificates.create_row(true);
  if (row == 0) return;
  tables::certificates.set(row, "subject", subject);
  tables::certificates.set(row, "public", pem);
  tables::certificates.set(row, "type", type, true, true);
}

void add_builtin_row(char const* pem, char const* type, char const* subject) {
  if (!pem || !*pem) return;
  int const row = tables::certificates.create_row(false);
  if (row == 0) return;
  tables::certificates.set(row, "public", pem);
  tables::certificates.set(row, "type", type);
  tables::certificates.set(row, "subject", subject, true, true);
}

// Imports every stored row; true when a row with a subject was met.
bool import_stored_certificates(str_list& ca_names) {
  std::vector<int> without_subject;
  bool seeded = false;
  for (int id = tables::certificates.first_id(); id != 0; id = tables::certificates.next_id(id)) {
    str const subject = tables::certificates.get(id, "subject").trim(" \t\r\n");
    if (subject.empty()) {
      without_subject.push_back(id);
      continue;
    }
    str const type = tables::certificates.get(id, "type");
    certificate const c = certificate_store::import(type, subject, tables::certificates.get(id, "public"),
                                                    tables::certificates.get(id, "private"));
    seeded = true;
    if (type == "client") ca_names.push_back(c.get_issuer());
  }
  for (int id : without_subject) tables::certificates.delete_row(id);
  return seeded;
}

}  // namespace

void ensure_default_domain() {
  if (tables::domains.size() > 0) return;
  // The default configuration when there is one; "localhost" otherwise
  // (or when it could not be restored).
  if (!default_config_file_name.empty() && ctrl_read_registry(setting::sys_name).empty() &&
      call_hook(backup_hook, &backup_hooks::restore_default_config) != 0) {
    return;
  }
  log_line(log_general, 0, "No domain found, creating default domain");
  create_localhost();
}

void create_default_domain(str const& url) {
  if (!url.empty()) {
    // Only the administrator's own configuration names this URL (the
    // set-up form or the control protocol's configuration request).
    auto const loader = hook_function(cti_hook, &cti_hooks::on_config_available);
    if (loader)
      call_hook(clients_hook, &clients_hooks::http_client_get_url, 0, "default", url, loader);
    return;
  }
  if (default_config_file_name.empty() ||
      call_hook(backup_hook, &backup_hooks::restore_default_config) == 0) {
    log_line(log_general, 0, "Creating default domain");
    create_localhost();
  }
}

void install_server_ca(str const& pem) {
  certificate c;
  str const name = first_name(pem, c);
  if (name.empty() || tables::certificates.count("subject", name) != 0) return;
  add_certificate_row(name, pem, "server");
}

void make_default_certificate() {
  str_list names;
  auto add = [&names](str const& name) {
    if (name.empty()) return;
    for (str const& n : names)
      if (n.equal_nocase(name)) return;
    names.push_back(name.to_lower());
  };
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) add(str(host));
  for (int id = tables::domains.first_id(); id != 0; id = tables::domains.next_id(id))
    add(tables::domains.get(id, "name"));
  add(str("localhost"));
  str_list const addresses = {str("\x7f\x00\x00\x01", 4), str('\0', 15) + str("\x01", 1)};
  (void)certificate_store::make_default_if_missing(names, addresses);
}

void install_builtin_certificates() {
  for (int pass = 0; pass < 2; pass++) {
    str_list ca_names;
    if (import_stored_certificates(ca_names) || pass == 1) {
      tls::set_distinguished_names(ca_names);
      return;
    }
    add_builtin_row(builtin_maker_ca_pem, "client", "Brix CA");
    add_builtin_row(builtin_maker_ca_pem, "server", "Brix CA");
    add_builtin_row(builtin_phone_root_ca_pem, "client", "Polycom Root CA");
    for (int i = 0; i < builtin_server_ca_count; i++) install_server_ca(builtin_server_cas[i]);
  }
}

void install_provisioning_certificate() {
  if (tables::certificates.find("subject", provisioning_service_host) != 0) return;
  certificate c;
  str const name = first_name(builtin_provisioning_pem, c);
  if (name.empty()) return;
  add_certificate_row(name, builtin_provisioning_pem, "server");
  (void)certificate_store::import("server", name, builtin_provisioning_pem, str());
}

void renormalize_address_book() {
  int const last = tables::adrbook.get_index();
  for (int id = 0; id <= last; id++) {
    if (!tables::adrbook.has_row(id)) continue;
    int const domain = tables::adrbook.get(id, "domain").to_int();
    str const clean = call_hook(web_hook, &web_hooks::clean_phone_number, domain,
                                tables::adrbook.get(id, "display_number"));
    if (clean != tables::adrbook.get(id, "number")) tables::adrbook.set(id, "number", clean, true, true);
  }
}

}  // namespace vantrel
