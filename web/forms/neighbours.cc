#include "web/forms/neighbours.h"

#include <set>

#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "sip/registrar/control/registration_store.h"
#include "web/forms/internal/account_rows.h"
#include "web/forms/pnp_forms.h"

namespace vantrel {

hook_set<forms_admin_hooks> forms_admin_hook(
    forms_admin_hooks{.password_meets_policy = basic_password_meets_policy});

hook_set<forms_accounts_hooks> forms_accounts_hook(forms_accounts_hooks{
    .accounts_in_range = basic_accounts_in_range,
    .reboot_account = basic_reboot_account,
    .resync_account = basic_resync_account,
    .enable_account = basic_enable_account,
    .disable_account = basic_disable_account,
    .cleanup_extension = basic_cleanup_extension,
});

hook_set<forms_provisioning_hooks> forms_provisioning_hook;

hook_set<forms_clients_hooks> forms_clients_hook(
    forms_clients_hooks{.activesync_start = exchange_sync_unavailable});

void exchange_sync_unavailable(exchange_sync_start const& start) {
  log_line_domain(log_webserver, 3, start.domain.to_int(),
                  str_format("ActiveSync: no Exchange client to synchronise account %s",
                             str::arg_str(start.account)));
}

bool basic_password_meets_policy(str const&) {
  str const policy = ctrl_read_registry(setting::password_policy);
  return policy != "medium" && policy != "high";
}

std::vector<int> basic_accounts_in_range(str const& range, int domain, str const& type) {
  std::vector<int> out;
  std::vector<str> const words = split_list(range, ' ');
  if (domain < 1 || words.empty()) return out;
  str const first = words[0];
  str const d = forms_rows::decimal(domain);
  if (first == "*") {
    for (int id = tables::users.first_id(); id != 0; id = tables::users.next_id(id)) {
      if (tables::users.get(id, "domain") == d && tables::users.get(id, "type") == type)
        out.push_back(id);
    }
    return out;
  }
  int low = 0;
  int high = 0;
  if (forms_rows::number_range(first, low, high)) {
    std::set<int> seen;
    for (int a = tables::user_alias.first_id(); a != 0; a = tables::user_alias.next_id(a)) {
      if (tables::user_alias.get(a, "domain") != d) continue;
      int n = 0;
      if (!forms_rows::whole_number(tables::user_alias.get(a, "name"), n) || n < low || n > high)
        continue;
      int const user = tables::user_alias.get(a, "user").to_int();
      if (tables::users.get(user, "type") == type && seen.insert(user).second) out.push_back(user);
    }
    return out;
  }
  int const user = call_hook(accounts_hook, &accounts_hooks::find_account, domain, first);
  if (user != 0 && tables::users.get(user, "type") == type) out.push_back(user);
  return out;
}

void basic_reboot_account(int account) {
  if (!forms_rows::is_extension(account)) return;
  log_line_domain(log_general, 1, forms_rows::domain_of(account),
                  str_format("Reboot accounts initiated from the web interface on user id %d",
                             str::arg_int(account)));
  send_check_sync(account, 1);
}

void basic_resync_account(int account) {
  if (!forms_rows::is_extension(account)) return;
  log_line_domain(log_general, 1, forms_rows::domain_of(account),
                  str_format("Resync accounts initiated from the web interface on user id %d",
                             str::arg_int(account)));
  send_check_sync(account, 0);
}

void basic_enable_account(int account) {
  if (account == 0) return;
  log_line_domain(log_general, 1, forms_rows::domain_of(account),
                  str_format("Enable user initiated from the web interface on user id %d",
                             str::arg_int(account)));
  tables::users.set(account, "disabled", "false", true, true);
}

void basic_disable_account(int account) {
  if (account == 0) return;
  log_line_domain(log_general, 1, forms_rows::domain_of(account),
                  str_format("Disable user initiated from the web interface on user id %d",
                             str::arg_int(account)));
  tables::users.set(account, "disabled", "true", true, true);
  if (!forms_rows::is_extension(account)) return;
  str const id = forms_rows::decimal(account);
  call_hook(accounts_hook, &accounts_hooks::delete_registrations_where, str("tuser"), id);
  call_hook(accounts_hook, &accounts_hooks::delete_registrations_where, str("fuser"), id);
}

void basic_cleanup_extension(int, bool) {}

}  // namespace vantrel
