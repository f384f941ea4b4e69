// Recording stand-ins of the services of other owners, and the hook groups
// made with them as defaults.
#include "sip/registrar/control/internal/standins.h"

#include <initializer_list>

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

}  // namespace

void registrar_standin_send_extension_status(int account, int email_user) {
  record("send_extension_status", {decimal(account), decimal(email_user)});
}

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
// The phone features install the key profiles and their blocks; without
// them a registration names no profile and sends no keys.
hook_set<registrar_features_hooks> registrar_features_hook;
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
