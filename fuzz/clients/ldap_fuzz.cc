// The LDAP server on arbitrary input of a connection: every message is cut
// and answered or dropped, incomplete input never grows beyond one largest
// element, and the connection either waits for more or ends.
// Input: the first byte chooses whether the connection is bound to an
// extension (bit 0) and how the rest is cut into reads (its value + 1
// bytes per read); the rest is what the client sends.
#include <cstdint>
#include <cstdlib>

#include "admin/install.h"
#include "clients/ldap_server.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"

using namespace vantrel;

namespace {

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

int bound_account = 0;
int bound_domain = 0;

void setup() {
  set_setting_defaults();
  declare_tables();
  install_admin_hooks();
  for (table* t : {&tables::domains, &tables::domain_alias, &tables::users, &tables::user_alias,
                   &tables::extensions, &tables::cells, &tables::adrbook}) {
    t->write_to_fs(false);
  }
  int const d = tables::domains.create_row(false);
  tables::domains.set(d, "name", "localhost");
  int const alias = tables::domain_alias.create_row(false);
  tables::domain_alias.set(alias, "domain", decimal(d));
  tables::domain_alias.set(alias, "name", "localhost");
  for (int i = 0; i < 5; i++) {
    int const user = tables::users.create_row(false);
    int const ua = tables::user_alias.create_row(false);
    tables::user_alias.set(ua, "user", decimal(user));
    tables::user_alias.set(ua, "domain", decimal(d));
    tables::user_alias.set(ua, "name", decimal(100 + i));
    int const ext = tables::extensions.create_row(false);
    tables::extensions.set(ext, "first_name", i % 2 ? "Ann" : "Bob");
    tables::extensions.set(ext, "display_name", "Archer");
    tables::extensions.set(ext, "web_pass", str_format("secret%d", str::arg_int(100 + i)));
    tables::users.set(user, "alias", decimal(ua));
    tables::users.set(user, "domain", decimal(d));
    tables::users.set(user, "type", "extensions");
    tables::users.set(user, "id", decimal(ext));
    if (i == 0) bound_account = user;
    int const entry = tables::adrbook.create_row(false);
    tables::adrbook.set(entry, "domain", decimal(d));
    tables::adrbook.set(entry, "first", "Gina");
    tables::adrbook.set(entry, "name", decimal(i));
    tables::adrbook.set(entry, "number", "+12125550001");
  }
  bound_domain = d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  if (size == 0) return 0;
  mutex_guard guard(ctrl_run_mutex, "fuzz", __LINE__);
  http_request connection;
  connection.kind = 3;
  if (data[0] & 1) {
    connection.account = bound_account;
    connection.domain = bound_domain;
  }
  size_t const step = (data[0] >> 1) + 1;
  for (size_t at = 1; at < size && !connection.close_when_sent; at += step) {
    size_t const n = size - at < step ? size - at : step;
    if (connection.secure && connection.tls) break;  // the rest would be TLS records
    connection.input += str(data + at, static_cast<int>(n));
    ldap_input(connection);
    if (!connection.close_when_sent && connection.input.length() > ldap_max_element + 6)
      std::abort();
  }
  return 0;
}
