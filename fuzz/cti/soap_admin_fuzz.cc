// The SOAP administration dispatcher on arbitrary request bodies, for each
// kind of session: whatever the envelope holds, it is answered or refused
// without a crash, and a refused or unknown operation leaves the preset
// answer alone. The operations that delete or reset accounts, domains,
// trunks and plans (which remove files) are left out of the table; every
// other one runs on rows kept in memory.
// Input: the first byte chooses the session (its value modulo 5 is the
// session type; a user or domain administrator of the fixture's domain);
// the rest is the request body.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "admin/install.h"
#include "apps/voicemail/install.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "cti/soap_admin.h"
#include "foundation/format.h"

using namespace vantrel;

namespace {

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

int own_account = 0;
int own_domain = 0;
std::vector<soap_operation> rows;

int add_account(int domain, char const* name, char const* type, table& typed) {
  int const user = tables::users.create_row(false);
  int const alias = tables::user_alias.create_row(false);
  tables::user_alias.set(alias, "user", decimal(user));
  tables::user_alias.set(alias, "domain", decimal(domain));
  tables::user_alias.set(alias, "name", name);
  tables::users.set(user, "alias", decimal(alias));
  tables::users.set(user, "domain", decimal(domain));
  tables::users.set(user, "type", type);
  tables::users.set(user, "id", decimal(typed.create_row(false)));
  return user;
}

void setup() {
  set_setting_defaults();
  declare_tables();
  declare_cdr_tables();
  install_admin_hooks();
  install_apps_voicemail_hooks();
  // Every table a request may write (the row access requests reach all
  // of them) is kept in memory.
  for (schema_table_decl const& decl : schema_tables) {
    if (table_by_name_quiet(str(decl.name))) table_by_name(str(decl.name)).write_to_fs(false);
  }
  int const d = tables::domains.create_row(false);
  tables::domains.set(d, "name", "localhost");
  int const alias = tables::domain_alias.create_row(false);
  tables::domain_alias.set(alias, "domain", decimal(d));
  tables::domain_alias.set(alias, "name", "localhost");
  own_domain = d;
  own_account = add_account(d, "100", "extensions", tables::extensions);
  add_account(d, "101", "extensions", tables::extensions);
  int const queue = add_account(d, "800", "acds", tables::acds);
  tables::acds.set(tables::users.get(queue, "id").to_int(), "jump", "*");
  int const leg = tables::legs.create_row(false);
  tables::legs.set(leg, "id", "leg-1");
  tables::legs.set(leg, "ext", decimal(own_account));
  int const registration = tables::registrations.create_row(false);
  tables::registrations.set(registration, "domain", decimal(d));
  tables::registrations.set(registration, "fuser", decimal(own_account));
  for (int i = 0; i < soap_operation_count(); i++) {
    soap_operation const& row = soap_operations()[i];
    if (std::strncmp(row.element, "Delete", 6) == 0 || std::strncmp(row.element, "Reset", 5) == 0) {
      continue;
    }
    rows.push_back(row);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  if (size == 0) return 0;
  mutex_guard guard(ctrl_run_mutex, "fuzz", __LINE__);
  session s;
  s.type = static_cast<session::session_t>(data[0] % 5);
  s.variables[str("id")] = decimal(own_account);
  s.variables[str("domain")] = decimal(own_domain);
  int status = 200;
  str reason;
  str reply;
  str const body(data + 1, static_cast<int>(size - 1));
  soap_admin_dispatch(rows.data(), static_cast<int>(rows.size()), s, body, status, reason, reply);
  // A refused or unknown operation leaves the preset answer; a run one
  // answers 200 "Ok"; a body that is no envelope 500 with nothing; a
  // refused CSTA request 500 with its error and the fault envelope.
  if (status == 200 && reason.empty() != reply.empty()) std::abort();
  bool const csta_fault = status == 500 && !reason.empty() && reply.find("<SOAP-ENV:Fault>") >= 0;
  if (status != 200 && !csta_fault &&
      (status != 500 || reason != "Not Implemented" || !reply.empty())) {
    std::abort();
  }
  return 0;
}
