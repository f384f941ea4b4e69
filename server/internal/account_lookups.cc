// The least forms of the domain and account lookups that the control-side
// layers share until the domain administration installs its own: plain
// reads of `domains`, `domain_alias`, `users`, `user_alias` and
// `extensions`, and the deletes of `registrations` rows.
#include "config/schema.h"
#include "foundation/format.h"
#include "server/hooks.h"
#include "server/internal/accounts.h"
#include "sip/message/from_to_spec.h"

namespace vantrel::server_internal {

namespace {

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

}  // namespace

int basic_find_domain(str const& name) {
  str const lower = name.to_lower();
  if (!lower.empty()) {
    if (int const own = tables::domains.find("name", lower)) return own;
    if (int const alias = tables::domain_alias.find("name", lower)) {
      int const domain = tables::domain_alias.get(alias, "domain").to_int();
      if (tables::domains.has_row(domain)) return domain;
    }
  }
  return tables::domains.find("name", "localhost");
}

int basic_find_account(int domain, str const& name) {
  if (domain == 0 || name.empty()) return 0;
  for (int alias : tables::user_alias.search2("domain", decimal(domain), "name", name,
                                              table_max_row_id, 0, false)) {
    int const account = tables::user_alias.get(alias, "user").to_int();
    if (tables::users.has_row(account) && !basic_is_account_disabled(account)) return account;
  }
  return 0;
}

int basic_find_account_by_header(str const& text, int& account, int& domain) {
  from_to_spec const value(text);
  sip_uri const& uri = value.addr_spec();
  domain = call_hook(accounts_hook, &accounts_hooks::find_domain, uri.get_host());
  account = call_hook(accounts_hook, &accounts_hooks::find_account, domain, uri.get_user());
  return account != 0;
}

void basic_delete_registrations_where(str const& column, str const& value) {
  for (int row : tables::registrations.search(column, value, table_max_row_id, 0, false)) {
    call_hook(accounts_hook, &accounts_hooks::delete_registration, row);
  }
}

str basic_get_extension_value(int account, str const& column) {
  // Only an extension's `id` names an `extensions` row; other types keep the
  // id of a row of their own table there.
  if (!basic_is_extension(account)) return str();
  return tables::extensions.get(tables::users.get(account, "id").to_int(), column);
}

int basic_is_account_disabled(int account) {
  return tables::users.get(account, "disabled") == "true";
}

int basic_is_extension(int account) {
  return account != 0 && tables::users.get(account, "type") == "extensions";
}

}  // namespace vantrel::server_internal
