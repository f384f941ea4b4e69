// Account lookups over users, user_alias, domains and extensions.
#include "server/internal/accounts.h"

#include <map>
#include <set>
#include <vector>

#include "config/schema.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "server/startup.h"

namespace vantrel::server_internal {

namespace {

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

int primary_alias(int account) { return tables::users.get(account, "alias").to_int(); }

}  // namespace

str account_name(int account) {
  if (!tables::users.has_row(account)) return str();
  return tables::user_alias.get(primary_alias(account), "name");
}

int account_domain(int account) {
  int domain = tables::users.get(account, "domain").to_int();
  if (domain != 0 || !tables::users.has_row(account)) return domain;
  domain = tables::user_alias.get(primary_alias(account), "domain").to_int();
  if (domain != 0) tables::users.set(account, "domain", decimal(domain), true, true);
  return domain;
}

str account_address(int account) {
  int const domain = account_domain(account);
  return account_name(account) + "@" + tables::domains.get(domain, "name");
}

str account_from_header(int account) {
  str const uri = str("sip:") + account_address(account);
  int const ext = tables::users.get(account, "id").to_int();
  str const display =
      (tables::extensions.get(ext, "first_name") + " " + tables::extensions.get(ext, "display_name"))
          .trim(' ');
  if (display.empty()) return str("<") + uri + ">";
  return str_format("\"%s\" <%s>", str::arg_str(display), str::arg_str(uri));
}

namespace {

// The typed row of an account lives in the table named by its type.
table* account_table(str const& type) {
  static char const* const types[] = {"extensions", "attendants", "callingcards", "hunts",
                                      "hoots",      "srvflags",   "ivrnodes",     "acds",
                                      "conferences", "orbits",    "colines"};
  for (char const* t : types) {
    if (type == t) return &table_by_name(type);
  }
  return nullptr;
}

// Replaces the rows of `t` whose `user` is the account by one row per
// blank-separated entry, with the entry in `column` (and for macs the
// former or a new password).
void replace_account_rows(table& t, int account, str const& column, str const& entries) {
  str const user = decimal(account);
  std::set<int> const rows = t.search("user", user, table_max_row_id, 0, false);
  std::vector<str> const wanted = split_list(entries, ' ');
  // Rows that already hold exactly the entries stay as they are.
  std::multiset<str> have;
  for (int id : rows) have.insert(t.get(id, column));
  if (have == std::multiset<str>(wanted.begin(), wanted.end())) return;
  std::map<str, str> old_pass;
  for (int id : rows) {
    if (t.has_column("pass")) old_pass[t.get(id, column)] = t.get(id, "pass");
    t.delete_row(id);
  }
  for (str const& entry : wanted) {
    int const row = t.create_row(false);
    if (row == 0) return;
    t.set(row, column, entry);
    if (t.has_column("pass")) {
      auto found = old_pass.find(entry);
      t.set(row, "pass", found != old_pass.end() ? found->second : random_password());
    }
    t.set(row, "user", user, true);
  }
}

str mac_digits(str const& entry) {
  if (entry == "*" || entry == "?" || entry == "$") return entry;
  str out;
  for (int i = 0; i < entry.length(); i++) {
    int const c = entry[i];
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) out += static_cast<char>(c);
    if (c >= 'a' && c <= 'f') out += static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

void basic_set_account_setting(int account, str const& column, str const& value) {
  int const ext = tables::users.get(account, "id").to_int();
  if (!tables::extensions.has_row(ext)) return;
  if (column == "mac") {
    str macs;
    for (int i = 0;; i++) {
      str const entry = value.word(i, ' ');
      if (entry.empty()) break;
      if (!macs.empty()) macs += ' ';
      macs += mac_digits(entry);
    }
    replace_account_rows(tables::macs, account, "adr", macs);
  } else if (column == "cell_dis") {
    str cells;
    int const domain = account_domain(account);
    for (int i = 0;; i++) {
      str const entry = value.word(i, ' ');
      if (entry.empty()) break;
      if (!cells.empty()) cells += ' ';
      cells += call_hook(web_hook, &web_hooks::clean_phone_number, domain, entry);
    }
    replace_account_rows(tables::cells, account, "number", cells);
  }
  tables::extensions.set(ext, column, value, true, true);
}

void basic_delete_account(int account) {
  if (table* t = account_table(tables::users.get(account, "type"))) {
    t->delete_row(tables::users.get(account, "id").to_int());
  }
  tables::user_alias.delete_rows("user", decimal(account));
  tables::macs.delete_rows("user", decimal(account));
  tables::cells.delete_rows("user", decimal(account));
  tables::users.delete_row(account);
}

void basic_remove_account_alias(int alias) {
  int const account = tables::user_alias.get(alias, "user").to_int();
  tables::user_alias.delete_row(alias);
  if (!tables::users.has_row(account)) return;
  int const other = tables::user_alias.find("user", decimal(account));
  if (other == 0) {
    call_hook(accounts_hook, &accounts_hooks::delete_account, account);
  } else if (primary_alias(account) == alias) {
    tables::users.set(account, "alias", decimal(other), true, true);
  }
}

void basic_delete_registrations_where(str const& column, str const& value) {
  for (int row : tables::registrations.search(column, value, table_max_row_id, 0, false)) {
    call_hook(accounts_hook, &accounts_hooks::delete_registration, row);
  }
}

int basic_save_domain(str const& primary, str const& aliases) {
  int id = tables::domains.find("name", primary);
  if (id == 0) id = tables::domains.create_row(false);
  if (id == 0) return 0;
  tables::domains.set(id, "name", primary, true, true);
  // Domains are found by their alias rows; the primary name is one of them.
  for (int i = -1;; i++) {
    str const alias = i < 0 ? primary : aliases.word(i, ' ');
    if (alias.empty()) break;
    if (tables::domain_alias.find2("domain", decimal(id), "name", alias) != 0) continue;
    int const row = tables::domain_alias.create_row(false);
    tables::domain_alias.set(row, "domain", decimal(id));
    tables::domain_alias.set(row, "name", alias, true, true);
  }
  return id;
}

str basic_clean_phone_number(int, str const& number) {
  str out;
  for (int i = 0; i < number.length(); i++) {
    int const c = number[i];
    if (c == '-' || c == '(' || c == ')' || c == ' ' || c == '/' || c == '.') continue;
    out += static_cast<char>(c);
  }
  return out;
}

str basic_format_number_for_display(int, str const& number) { return number; }

}  // namespace vantrel::server_internal
