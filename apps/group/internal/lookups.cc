#include "apps/group/internal/lookups.h"

#include "apps/attendant/call_settings.h"
#include "apps/group/neighbours.h"
#include "call_control/neighbours.h"
#include "call_control/ringing.h"
#include "config/schema.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

int group_find_account(int domain, str const& name) {
  return call_hook(accounts_hook, &accounts_hooks::find_account, domain, name);
}

str group_extension_value(int account, char const* column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

int group_is_extension(int account) {
  return account != 0 && call_hook(accounts_hook, &accounts_hooks::is_extension, account) != 0;
}

int group_is_orbit(int account) {
  return account != 0 && call_hook(call_admin_hook, &call_admin_hooks::is_orbit, account) != 0;
}

int group_is_ivrnode(int account) {
  return account != 0 && call_hook(group_admin_hook, &group_admin_hooks::is_ivrnode, account) != 0;
}

str group_account_type(int account) {
  return account == 0 ? str() : tables::users.get(account, "type");
}

void group_notify_watchers(int account) {
  call_hook(group_app_features_hook, &group_app_features_hooks::notify_account_watchers, account);
}

void group_set_cobj_account(int call, int account, str const& type) {
  call_hook(call_features_hook, &call_features_hooks::set_cobj_account, call, account, type);
}

}  // namespace vantrel
