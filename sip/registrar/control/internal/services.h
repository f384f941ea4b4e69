#pragma once
// Short names for the calls this folder makes through the hook groups of
// other owners (server/hooks.h, neighbours.h), so that each call reads as
// the service it asks for. Caller holds ctrl_run_mutex.

#include "foundation/format.h"
#include "foundation/hooks.h"
#include "foundation/str.h"
#include "server/hooks.h"
#include "sip/registrar/control/neighbours.h"

namespace vantrel::registrar_internal {

inline str decimal(int n) { return str_format("%d", str::arg_int(n)); }

// ---- domain and account administration ----
inline int find_domain(str const& name) {
  return call_hook(accounts_hook, &accounts_hooks::find_domain, name);
}
inline int find_account(int domain, str const& name) {
  return call_hook(accounts_hook, &accounts_hooks::find_account, domain, name);
}
inline int find_account_by_header(str const& text, int& account, int& domain) {
  account = 0;
  domain = 0;
  return call_hook(accounts_hook, &accounts_hooks::find_account_by_header, text, account, domain);
}
inline void delete_registration(int row) {
  call_hook(accounts_hook, &accounts_hooks::delete_registration, row);
}
inline void delete_registrations_where(str const& column, str const& value) {
  call_hook(accounts_hook, &accounts_hooks::delete_registrations_where, column, value);
}
inline str get_extension_value(int account, str const& column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, column);
}
inline int is_account_disabled(int account) {
  return call_hook(accounts_hook, &accounts_hooks::is_account_disabled, account);
}
inline int is_extension(int account) {
  return call_hook(accounts_hook, &accounts_hooks::is_extension, account);
}
inline void set_account_setting(int account, str const& column, str const& value) {
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, column, value);
}

// ---- web server, statistics ----
inline str clean_phone_number(int domain, str const& number) {
  return call_hook(web_hook, &web_hooks::clean_phone_number, domain, number);
}

}  // namespace vantrel::registrar_internal
