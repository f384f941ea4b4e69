#include "web/templates/neighbours.h"

#include "config/schema.h"
#include "foundation/format.h"
#include "server/timezone.h"
#include "sip/registrar/control/registration_store.h"
#include "web/server/hooks.h"

namespace vantrel {

std::set<int> templates_basic_domain_accounts_of_type(str const& column1, str const& value1,
                                                      str const& column2, str const& value2) {
  std::set<int> out;
  table const& users = tables::users;
  for (int id : users.search2(column1, value1, column2, value2, 1 << 30, 0, false)) {
    if (users.get(id, str("disabled")) != "true") out.insert(id);
  }
  return out;
}

str templates_basic_format_list_time(str const& stamp, str const& zone, str const&) {
  time_date_struct const t = get_localtime(stamp.to_int(), zone);
  return str_format("%02d/%02d %02d:%02d", str::arg_int(t.month), str::arg_int(t.day),
                    str::arg_int(t.hour), str::arg_int(t.minute));
}

str templates_basic_account_web_language(int) {
  return call_hook(web_provisioning_hook, &web_provisioning_hooks::system_web_language);
}

std::set<int> templates_basic_find_accounts(str const& column, str const& value) {
  std::set<int> out;
  table const& users = tables::users;
  for (int id : users.search(column, value, 1 << 30, 0, false)) {
    if (users.get(id, str("disabled")) != "true") out.insert(id);
  }
  return out;
}

int templates_basic_count_domain_registrations(int domain) {
  int count = 0;
  for (int account : templates_basic_find_accounts(str("domain"), str_format("%d", str::arg_int(domain)))) {
    if (tables::users.get(account, str("type")) == "extensions")
      count += static_cast<int>(get_user_registrations(account, str()).size());
  }
  return count;
}

hook_set<templates_admin_hooks> templates_admin_hook(templates_admin_hooks{
    .domain_accounts_of_type = templates_basic_domain_accounts_of_type,
    .format_list_time = templates_basic_format_list_time,
    .button_profile_options = templates_basic_button_profile_options,
    .find_accounts = templates_basic_find_accounts,
    .count_domain_registrations = templates_basic_count_domain_registrations});
hook_set<templates_cti_hooks> templates_cti_hook;
hook_set<templates_provisioning_hooks> templates_provisioning_hook(templates_provisioning_hooks{
    .dialplan_select = templates_basic_option_select,
    .melody_select = templates_basic_option_select,
    .account_web_language = templates_basic_account_web_language});
hook_set<templates_clients_hooks> templates_clients_hook;

}  // namespace vantrel
