// The control side of registrations on arbitrary request fields (what a
// phone puts into From, To, Contact, Event, Expires, Supported and a
// feature-event body reaches it through the engine): every RegisterRequest
// gets exactly one RegisterResponse, and refreshes, expiries, the portal
// table and the caller-name lookup take the same texts without harm.
// Input: the fields separated by NUL bytes, in the order of `fields` below.
#include <cstdint>
#include <cstdlib>

#include "admin/install.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "foundation/format.h"
#include "sip/registrar/control/caller_identity.h"
#include "sip/registrar/control/feature_events.h"
#include "sip/registrar/control/registration_requests.h"
#include "sip/registrar/control/registration_table.h"
#include "tests/fixtures/registrar_recorders.h"

using namespace vantrel;

namespace {

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

int make_account(int domain, char const* name, char const* type) {
  int const user = tables::users.create_row(false);
  int const alias = tables::user_alias.create_row(false);
  tables::user_alias.set(alias, "user", decimal(user));
  tables::user_alias.set(alias, "domain", decimal(domain));
  tables::user_alias.set(alias, "name", name);
  int const id = table_by_name(type).create_row(false);
  tables::users.set(user, "alias", decimal(alias));
  tables::users.set(user, "domain", decimal(domain));
  tables::users.set(user, "type", type);
  tables::users.set(user, "id", decimal(id));
  return user;
}

// A domain found by its name (an alias row, as every domain has).
int make_domain(char const* name) {
  int const d = tables::domains.create_row(false);
  tables::domains.set(d, "name", name);
  int const alias = tables::domain_alias.create_row(false);
  tables::domain_alias.set(alias, "domain", decimal(d));
  tables::domain_alias.set(alias, "name", name);
  return d;
}

void setup() {
  set_setting_defaults();
  declare_tables();
  install_admin_hooks();
  // Numbers keep their form (so the address book is searched), and the
  // calls to the other owners are recorded and dropped after each input.
  testing_registrar_recorders::install_registrar_recorders();
  for (table* t : {&tables::domains, &tables::domain_alias, &tables::users, &tables::user_alias,
                   &tables::extensions, &tables::acds, &tables::registrations, &tables::regidx,
                   &tables::button_lists, &tables::cells}) {
    t->write_to_fs(false);
  }
  ctrl_write_setting(setting::max_regs, "2");
  int const d = make_domain("pbx.example");
  tables::domains.set(d, "code_park", "*85");
  int const local = make_domain("localhost");
  int const ann = make_account(d, "100", "extensions");
  tables::extensions.set(tables::users.get(ann, "id").to_int(), "log_register", "email_both");
  int const bob = make_account(d, "101", "extensions");
  tables::users.set(bob, "dialog_subscribe", "1[0-9]% *");
  make_account(d, "701", "extensions");
  make_account(d, "800", "acds");
  make_account(local, "100", "extensions");
  int const profile = tables::button_lists.create_row(false);
  tables::button_lists.set(profile, "name", "desk");
  tables::button_lists.set(profile, "domain", decimal(d));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  mutex_guard guard(ctrl_run_mutex, "fuzz", __LINE__);
  str fields[9];
  int n = 0;
  size_t start = 0;
  for (size_t i = 0; i <= size && n < 9; ++i) {
    if (i == size || data[i] == 0) {
      fields[n++] = str(data + start, static_cast<int>(i - start));
      start = i + 1;
    }
  }
  registration_request_input in;
  in.call_id = "fuzz-call";
  in.cseq = 1;
  in.event = fields[0];
  in.from = fields[1];
  in.to = fields[2];
  in.contact = fields[3];
  in.expires = fields[4];
  in.instance = fields[5];
  in.supported = fields[6];
  in.proxy_require = fields[7];
  in.body = fields[8];
  in.transport = "udp:192.0.2.1:5060";

  clear_soap_queues();
  registration_request(in);
  if (take_request_text().empty() || !take_request_text().empty()) std::abort();
  registration_request(in);  // the same again: a refresh of what the first made
  if (take_request_text().empty() || !take_request_text().empty()) std::abort();
  registration_request_update(in.call_id, 2, in.expires, in.body);
  apply_feature_event(tables::users.first_id(), in.body);
  for (int account = tables::users.first_id(); account != 0;
       account = tables::users.next_id(account)) {
    (void)registration_table_html(account, "/r.htm", "a", "b", "c", "d", "e", "f");
  }
  str cmc;
  (void)find_caller_name(in.from, 1, 3, cmc);
  (void)get_trunk_ani(1, 0, 1, in.contact);
  registration_expired(in.call_id);
  clear_soap_queues();
  tables::registrations.clear();
  tables::regidx.clear();
  registrar_standin_calls.clear();
  return 0;
}
