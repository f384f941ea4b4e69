// The star codes' short names for their neighbours' services.
#include "apps/features/internal/lookups.h"

#include "apps/features/neighbours.h"
#include "call_control/calls.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"

namespace vantrel::features_internal {

str const text_blanks(" \t\r\n");

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

bool one_of(str const& text, std::initializer_list<char const*> texts) {
  for (char const* t : texts) {
    if (text == t) return true;
  }
  return false;
}

str leg_dialog(int leg) { return tables::legs.get(leg, "id"); }

int find_account(int domain, str const& name) {
  if (name.empty()) return 0;
  return call_hook(accounts_hook, &accounts_hooks::find_account, domain, name);
}

str extension_value(int account, str const& column) {
  return call_hook(features_admin_hook, &features_admin_hooks::get_extension_value, account,
                   column);
}

int is_extension(int account) {
  return account != 0 && tables::users.get(account, "type") == "extensions";
}

void set_setting(int account, str const& column, str const& value) {
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, column, value);
}

void send_extension_status(int account) {
  call_hook(voicemail_hook, &voicemail_hooks::send_extension_status, account, 1);
}

void set_setting_reported(int account, str const& column, str const& value) {
  set_setting(account, column, value);
  send_extension_status(account);
}


int is_non_numeric_caller(str const& from) {
  if (features_admin_hook.installed().is_non_numeric_caller) {
    return features_admin_hook.installed().is_non_numeric_caller(from);
  }
  // Without the directory no account is known: the number test alone.
  str const user = from_to_spec(from).addr_spec().get_user();
  for (int i = 0; i < user.length(); i++) {
    int const c = user[i];
    if (c == '+' && i == 0) continue;
    if (c < '0' || c > '9') return 1;
  }
  return user.length() < 3;
}

std::set<int> domain_accounts_of_type(int domain, str const& type) {
  return call_hook(features_admin_hook, &features_admin_hooks::domain_accounts_of_type, domain,
                   type);
}

int count_extension_legs(int account) {
  if (features_admin_hook.installed().count_extension_legs) {
    return features_admin_hook.installed().count_extension_legs(account);
  }
  return int(tables::legs.search("ext", decimal(account), table_max_row_id, 0, false).size());
}

void app_log(int level, int domain, str const& line) { call_log(log_app, level, domain, line); }

}  // namespace vantrel::features_internal
