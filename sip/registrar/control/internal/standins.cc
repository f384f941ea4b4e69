// Recording stand-ins and the least table forms of the services of other
// owners, and the hook groups made with them as defaults.
#include "sip/registrar/control/internal/standins.h"

#include <initializer_list>

#include "config/schema.h"
#include "foundation/format.h"
#include "sip/registrar/control/neighbours.h"

namespace vantrel {

std::vector<str> registrar_standin_calls;
bool registrar_standin_recording = false;

namespace {

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

void record(char const* name, std::initializer_list<str> args) {
  if (!registrar_standin_recording) return;
  str line(name);
  line += "(";
  int first = 1;
  for (str const& a : args) {
    if (!first) line += ",";
    line += a;
    first = 0;
  }
  line += ")";
  registrar_standin_calls.push_back(line);
}

int account_domain(int account) { return tables::users.get(account, "domain").to_int(); }

}  // namespace

void registrar_standin_send_extension_status(int account, int email_user) {
  record("send_extension_status", {decimal(account), decimal(email_user)});
}

int registrar_standin_find_button_profile(int account, str const& name) {
  if (account > 0) {
    // The account's personal profile, else the one its extension names.
    int const personal = tables::button_lists.find("user", decimal(account));
    if (personal != 0) return personal;
    if (tables::users.get(account, "type") == "extensions") {
      int const chosen =
          tables::extensions.get(tables::users.get(account, "id").to_int(), "profile").to_int();
      if (chosen > 0 && tables::button_lists.has_row(chosen)) return chosen;
    }
  }
  if (name.empty()) return 0;
  if (name.is_number() && tables::button_lists.has_row(name.to_int())) return name.to_int();
  return tables::button_lists.find2("domain", decimal(account_domain(account)), "name", name);
}

void registrar_standin_send_button_states(int row) { record("send_button_states", {decimal(row)}); }

void registrar_standin_touch_last_call(int account) {
  record("touch_last_call", {decimal(account)});
}

str registrar_standin_global_number_of_domain(int domain, str const& number) {
  record("global_number_of_domain", {decimal(domain), number});
  return number;
}

hook_set<registrar_voicemail_hooks> registrar_voicemail_hook{{
    .send_extension_status = registrar_standin_send_extension_status,
}};
hook_set<registrar_features_hooks> registrar_features_hook{{
    .find_button_profile = registrar_standin_find_button_profile,
    .send_button_states = registrar_standin_send_button_states,
}};
hook_set<registrar_acd_hooks> registrar_acd_hook;
// cti installs csta_notify_settings; without it no monitor hears of a
// registration.
hook_set<registrar_cti_hooks> registrar_cti_hook;
hook_set<registrar_attendant_hooks> registrar_attendant_hook;
hook_set<registrar_provisioning_hooks> registrar_provisioning_hook{{
    .global_number_of_domain = registrar_standin_global_number_of_domain,
}};
hook_set<registrar_records_hooks> registrar_records_hook{{
    .touch_last_call = registrar_standin_touch_last_call,
}};

void reset_registrar_hooks() {
  registrar_voicemail_hook.reset();
  registrar_features_hook.reset();
  registrar_acd_hook.reset();
  registrar_cti_hook.reset();
  registrar_attendant_hook.reset();
  registrar_provisioning_hook.reset();
  registrar_records_hook.reset();
}

}  // namespace vantrel
