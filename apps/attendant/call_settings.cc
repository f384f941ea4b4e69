// Account call settings: stateless queries over extensions and domains.

#include "apps/attendant/call_settings.h"

#include <map>

#include "apps/attendant/attendant_call.h"
#include "call_control/applications.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "config/config_document.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

bool is_extension_account(int account) {
  return account != 0 && call_hook(accounts_hook, &accounts_hooks::is_extension, account) != 0;
}

str extension_value(int account, char const* column) {
  if (!is_extension_account(account)) return str();
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

str domain_value(int account, char const* column) {
  return tables::domains.get(get_user_domain(account), column);
}

// The extension's value when it is a number, else the domain's, else 20.
int delay_setting(int account, char const* column) {
  str const own = extension_value(account, column);
  if (own.is_number()) return own.to_int();
  str const domain = domain_value(account, column);
  if (domain.is_number()) return domain.to_int();
  return 20;
}

}  // namespace

int mailbox_enabled(int account) {
  if (!is_extension_account(account)) return 0;
  if (extension_value(account, "euse") == "none") return 0;
  str const enable = extension_value(account, "mb_enable");
  return enable != "false" && enable != "fax";
}

int mailbox_timeout(int account) {
  if (!mailbox_enabled(account)) return mailbox_never;
  return delay_setting(account, "mb_timeout");
}

int cfn_timeout(int account) { return delay_setting(account, "cfn_timeout"); }

int extension_in_dnd(int extension, int caller) {
  if (extension_value(extension, "dnd") != "true") return 0;
  if (caller == 0) return 1;
  return !call_hook(call_features_hook, &call_features_hooks::has_permission, caller, extension,
                    str("disturb"), 0);
}

int extension_has_calls(int account) {
  if (!is_extension_account(account)) return 0;
  return tables::legs.find("ext", decimal_text(account)) != 0;
}

int match_mailbox_prefix(int domain, str const& user, str& number) {
  number = str();
  str const prefix = tables::domains.get(domain, "mb_prefix");
  if (prefix.empty() || user.leftstr(prefix.length()) != prefix) return 0;
  if (!tables::domains.get(domain, "voicemail").empty()) {
    call_log(log_app, 7, domain, str("Mailbox prefix ignored because external voicemail in use"));
    return 0;
  }
  str const rest = user.midstr(prefix.length());
  int const box =
      call_hook(accounts_hook, &accounts_hooks::find_account, domain, rest.word(0, '*'));
  if (!is_extension_account(box)) return 0;
  if (extension_value(box, "mb_enable") == "false" || extension_value(box, "euse") == "none") {
    return 0;
  }
  number = decimal_text(rest.word(1, '*').to_int());
  return box;
}

str music_on_hold_source(int leg, int domain) {
  int const account = tables::legs.get(leg, "ext").to_int();
  return moh_choice_source(extension_value(account, "moh").to_int(), domain);
}

int attendant_call_active(attendant const& a) {
  return leg_state_is_active(tables::cobjs.get(a.cobj, "state"));
}

int has_door_opener(attendant const& a) {
  return !extension_value(a.target_account, "door_url").empty();
}

void door_opener_reply(str const& name, int status) {
  if (status >= 200 && status <= 299) {
    call_log(log_app, 5, 0, str_format("Door was opened by %s", str::arg_str(name)));
  } else {
    call_log(log_app, 5, 0,
             str_format("Door opening by %s failed with code %d", str::arg_str(name),
                        str::arg_int(status)));
  }
}

void start_code_cm_dialog(int domain, int call, int leg) {
  table& cobjs = tables::cobjs;
  if (!cobjs.has_row(call) || !tables::legs.has_row(leg)) return;
  std::map<str, str> columns;
  cobjs.get_row(call, columns);
  int const moved = cobjs.create_row(false);
  if (moved == 0) return;
  cobjs.set_row(moved, columns);
  cobjs.set(moved, "leg", decimal_text(leg), true);
  tables::legs.set(leg, "ref", decimal_text(moved), true);
  str const code = tables::domains.get(domain, "code_cm");
  if (code.empty()) {
    // A leg the system placed would stay up with nobody to talk to.
    call_log(log_app, 5, domain,
             str_format("Call %d: no cell-phone code in the domain, leg %d hung up",
                        str::arg_int(moved), str::arg_int(leg)));
    hangup_call(moved, 486, str("Busy Here"));
    return;
  }
  int const owner = tables::legs.get(leg, "ext").to_int();
  call_hook(call_features_hook, &call_features_hooks::set_cobj_account, moved, owner,
            str("starcode"));
  call_hook(call_application_hook, &call_application_hooks::starcode_execute, moved, code, 1);
}

void attendant_start_code_cm_dialog(attendant const& a, int leg) {
  start_code_cm_dialog(a.domain, a.cobj, leg);
}

}  // namespace vantrel
