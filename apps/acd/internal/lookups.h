#pragma once
// Account lookups and number cleaning of the queue handlers, through the
// server's hook groups. Under ctrl_run_mutex.

#include "foundation/str.h"
#include "server/hooks.h"

namespace vantrel::acd_lookup {

inline int find_domain(str const& name) {
  return call_hook(accounts_hook, &accounts_hooks::find_domain, name);
}
inline int find_account(int domain, str const& name) {
  return call_hook(accounts_hook, &accounts_hooks::find_account, domain, name);
}
inline int is_extension(int account) {
  return call_hook(accounts_hook, &accounts_hooks::is_extension, account);
}
inline str extension_value(int account, char const* column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}
inline str clean_number(int domain, str const& number) {
  return call_hook(web_hook, &web_hooks::clean_phone_number, domain, number);
}

}  // namespace vantrel::acd_lookup
