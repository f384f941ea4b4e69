// The account directory over the configuration tables.
#include "admin/directory/account_directory.h"

#include "admin/directory/account_types.h"
#include "admin/internal/rows.h"
#include "config/schema.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

using admin_internal::decimal;
using admin_internal::lowest_row;
using admin_internal::lowest_row2;

namespace {

// The account of an alias row; 0 when its `user` is empty or no number.
int alias_account(int alias) { return tables::user_alias.get(alias, "user").to_int(); }

// The account of alias `alias` under the disabled rule (0 for alias 0).
int usable_account(int alias, bool include_disabled) {
  if (alias == 0) return 0;
  int const account = alias_account(alias);
  if (!include_disabled && account_disabled(account)) return 0;
  return account;
}

// Up to this many rows of one name are walked by the name's index; a name
// that more domains share ("100" in every tenant) is looked for among the
// domain's own rows instead.
constexpr int few_names = 16;

// The lowest alias row of that name in the domain.
int alias_in_domain(int domain, str const& name) {
  str const id = decimal(domain);
  int const few = tables::user_alias.lowest_id_among_few("name", name, "domain", id, few_names);
  if (few >= 0) return few;
  return lowest_row2(tables::user_alias, "domain", id, "name", name);
}

}  // namespace

int find_domain(str const& name) {
  if (name.empty()) return 0;
  int alias = lowest_row(tables::domain_alias, "name", name.to_lower());
  if (alias == 0) alias = lowest_row(tables::domain_alias, "name", "localhost");
  return alias == 0 ? 0 : tables::domain_alias.get(alias, "domain").to_int();
}

int find_account(int domain, str const& name, bool number_fallback, bool include_disabled) {
  int const alias = alias_in_domain(domain, name);
  if (alias != 0) return usable_account(alias, include_disabled);
  if (!number_fallback) return 0;
  bool const global_number =
      !tables::domains.get(domain, "country_code").empty() && name.length() > 0 && name[0] == '+';
  return find_account_any_domain(name, global_number && include_disabled);
}

int find_account_any_domain(str const& name, bool include_disabled) {
  return usable_account(lowest_row(tables::user_alias, "name", name), include_disabled);
}

int find_enabled_account(int domain, str const& name, bool any_domain_fallback) {
  int const alias = alias_in_domain(domain, name);
  if (alias != 0) return usable_account(alias, false);
  return any_domain_fallback ? find_account_any_domain(name, false) : 0;
}

int find_account_by_address(str const& text, bool any_domain_fallback) {
  str const name = text.word(0, '@');
  str const host = text.word(1, '@');
  if (name.empty() || host.empty()) return 0;
  int const domain = find_domain(host);
  if (domain != 0) {
    int const alias = alias_in_domain(domain, name);
    if (alias != 0) return usable_account(alias, false);
  }
  return any_domain_fallback ? find_account_any_domain(name, false) : 0;
}

bool find_account_by_uri(sip_uri const& uri, int& account, int& domain) {
  domain = find_domain(uri.get_host());
  account = 0;
  if (domain == 0) return false;
  str const user = call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain,
                             domain, uri.get_user());
  account = find_account(domain, user, false, false);
  return account != 0;
}

bool find_account_by_header(str const& value, int& account, int& domain) {
  from_to_spec const spec(value);
  return find_account_by_uri(spec.addr_spec(), account, domain);
}

bool account_disabled(int account) { return tables::users.get(account, "disabled") == "true"; }

bool is_valid_account_name(str const& text) {
  int const n = text.length();
  if (n == 0) return false;
  if (n > 1 && text[0] == '+') {
    for (int i = 1; i < n; i++) {
      if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
  }
  for (int i = 0; i < n; i++) {
    int const c = text[i];
    bool const ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::set<int> find_accounts(str const& column, str const& value) {
  std::set<int> out;
  for (int account : tables::users.search(column, value, table_max_row_id, 0, false)) {
    if (!account_disabled(account)) out.insert(account);
  }
  return out;
}

std::set<int> domain_accounts_of_type(str const& column1, str const& value1, str const& column2,
                                      str const& value2) {
  std::set<int> out;
  for (int account : tables::users.search(column1, value1, table_max_row_id, 0, false)) {
    if (!account_disabled(account) && tables::users.get(account, column2) == value2) {
      out.insert(account);
    }
  }
  return out;
}

std::set<int> all_enabled_accounts() {
  std::set<int> out;
  for (int account = tables::users.first_id(); account != 0;
       account = tables::users.next_id(account)) {
    if (!account_disabled(account)) out.insert(account);
  }
  return out;
}

void accounts_in_number_range(std::set<int>& out, int domain, int low, int high,
                              str const& type) {
  if (domain == 0 || !table_by_name_quiet(type) || high < low) return;
  auto add = [&](int account) {
    if (account != 0 && tables::users.get(account, "type") == type) out.insert(account);
  };
  std::set<int> const aliases =
      tables::user_alias.search("domain", decimal(domain), table_max_row_id, 0, false);
  long long const span = static_cast<long long>(high) - low + 1;
  if (span <= static_cast<long long>(aliases.size())) {
    for (long long n = low; n <= high; n++) {
      add(find_account(domain, decimal(static_cast<int>(n)), false, false));
    }
    return;
  }
  // A range wider than the domain's names (a typed "1-999999999" would
  // otherwise take minutes): walk the names instead. A name counts when it
  // is the decimal form of a number in the range and the lowest alias row
  // of that name, as the lookup of that number would find it.
  for (int alias : aliases) {
    str const name = tables::user_alias.get(alias, "name");
    int n = 0;
    if (!admin_internal::canonical_int(name, n) || n < low || n > high) continue;
    if (alias_in_domain(domain, name) == alias) add(usable_account(alias, false));
  }
}

void select_accounts(std::set<int>& out, str const& selection, int domain, str const& type) {
  str const word = selection.word(0, ' ');
  if (word.empty()) return;
  if (word == "*") {
    out = domain_accounts_of_type("domain", decimal(domain), "type", type);
    return;
  }
  int const dash = word.find("-");
  if (dash > 0) {
    str const low = word.leftstr(dash);
    str const high = word.midstr(dash + 1);
    if (admin_internal::is_decimal(low) && admin_internal::is_decimal(high)) {
      accounts_in_number_range(out, domain, low.to_int(), high.to_int(), type);
      return;
    }
  }
  int const account = find_account(domain, word, false, false);
  if (account != 0 && tables::users.get(account, "type") == type) out.insert(account);
}

void domain_trunks(int domain, std::set<int>& out) {
  for (int trunk : tables::trunks.search("domain", decimal(domain), table_max_row_id, 0, false)) {
    if (tables::trunks.get(trunk, "dis") != "true") out.insert(trunk);
  }
  for (int trunk : tables::trunks.search("global", "true", table_max_row_id, 0, false)) {
    if (tables::trunks.get(trunk, "dis") != "true") out.insert(trunk);
  }
}

int count_domain_registrations(int domain) {
  int count = 0;
  for (int account : find_accounts("domain", decimal(domain))) {
    if (is_extension(account)) {
      count += static_cast<int>(get_user_registrations(account, str()).size());
    }
  }
  return count;
}

int count_extension_legs(int account) {
  return tables::legs.count("ext", decimal(account));
}

void delete_registration(int registration) {
  tables::regidx.delete_rows("reg", decimal(registration));
  tables::registrations.delete_row(registration);
}

}  // namespace vantrel
