#include <map>

#include "config/schema.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/caller_identity.h"
#include "web/forms/accounts.h"
#include "web/forms/internal/account_rows.h"
#include "web/forms/neighbours.h"

namespace vantrel {

namespace {

using forms_rows::decimal;

// One data line: its type, its names and its cells by column number.
struct csv_account {
  str type;
  std::vector<str> names;
  std::map<int, str> cells;
};

class csv_reader {
 public:
  explicit csv_reader(str const& text) : rest_(text), separator_(csv_separator(text)) {
    str header = csv_next_line(rest_);
    int n = 0;
    do {
      str const name = csv_next_field(header, separator_);
      names_[n] = name;
      numbers_[name] = n;
      n++;
    } while (!header.empty());
  }

  // The next usable line; false at the end of the text.
  bool next(csv_account& out) {
    while (!rest_.empty()) {
      str line = csv_next_line(rest_);
      out.cells.clear();
      for (int n = 0; n < static_cast<int>(names_.size()); n++) {
        out.cells[n] = csv_next_field(line, separator_);
        if (line.empty()) break;
      }
      out.type = cell(out, "type");
      out.names = split_list(cell(out, "alias"), ' ');
      if (!out.type.empty() && !out.names.empty()) return true;
    }
    return false;
  }

  str const& name_of(int column) const { return names_.at_or_empty(column); }
  std::map<int, str> const& columns() const { return names_.map; }

 private:
  struct column_names {
    std::map<int, str> map;
    str empty;
    str const& at_or_empty(int n) const {
      auto const it = map.find(n);
      return it == map.end() ? empty : it->second;
    }
    str& operator[](int n) { return map[n]; }
    size_t size() const { return map.size(); }
  };

  str cell(csv_account const& a, char const* name) const {
    auto const number = numbers_.find(str(name));
    if (number == numbers_.end()) return str();
    auto const c = a.cells.find(number->second);
    return c == a.cells.end() ? str() : c->second;
  }

  str rest_;
  char separator_;
  column_names names_;
  std::map<str, int> numbers_;
};

bool is_ownership_cell(str const& column) {
  return column == "domain" || column == "type" || column == "id" || column == "alias";
}

// The row id of the named dial plan among the domain's own and the global
// ones (domain column empty or 0); the domain's own first. 0 when none.
int dial_plan_named(int domain, str const& name) {
  int global = 0;
  str const own = decimal(domain);
  for (int id = tables::dial_plan.first_id(); id != 0; id = tables::dial_plan.next_id(id)) {
    if (tables::dial_plan.get(id, "name") != name) continue;
    str const d = tables::dial_plan.get(id, "domain");
    if (d == own) return id;
    if (global == 0 && (d.empty() || d == "0")) global = id;
  }
  return global;
}

// The row id of the domain's button list of that name; 0 when none.
int button_list_named(int domain, str const& name) {
  str const own = decimal(domain);
  for (int id = tables::button_lists.first_id(); id != 0; id = tables::button_lists.next_id(id))
    if (tables::button_lists.get(id, "name") == name && tables::button_lists.get(id, "domain") == own)
      return id;
  return 0;
}

// Writes the line's cells into the account's `users` row and its type row.
// Extension columns go through set_account_setting, so the MAC check, the
// `macs` rows and the registration passwords follow.
void apply_cells(csv_reader const& reader, csv_account const& line, int account, int domain,
                 table& type_table, int type_row) {
  bool const extension = line.type == "extensions";
  for (auto const& [number, text] : line.cells) {
    str const& column = reader.name_of(number);
    if (column.empty() || column == "type" || column == "alias") continue;
    if (tables::users.has_column(column)) {
      if (is_ownership_cell(column)) continue;
      if (column == "dial_plan")
        tables::users.set(account, column, decimal(dial_plan_named(domain, text)), true);
      else
        tables::users.set(account, column, text, true);
    } else if (type_table.has_column(column)) {
      if (extension && column == "profile")
        type_table.set(type_row, column, decimal(button_list_named(domain, text)), true);
      else if (extension)
        call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, column, text);
      else
        type_table.set(type_row, column, text, true);
    }
  }
}

}  // namespace

void create_accounts_from_csv(str const& text, session& s) {
  int const domain = session_variable(s, str("domain")).to_int();
  csv_reader reader(text);
  csv_account line;
  while (reader.next(line)) {
    int const account = call_hook(forms_accounts_hook, &forms_accounts_hooks::create_account, s, 0,
                                  line.names, line.type);
    if (account == 0 || !table_by_name_quiet(line.type)) continue;
    table& t = table_by_name(line.type);
    int const row = t.create_row(true);
    if (line.type == "extensions") tables::users.set(account, "epid", new_epid());
    tables::users.set(account, "id", decimal(row), true, true);
    apply_cells(reader, line, account, domain, t, row);
  }
}

void update_accounts_from_csv(str const& text, session const& s) {
  int const domain = session_variable(s, str("domain")).to_int();
  if (domain == 0) return;
  csv_reader reader(text);
  csv_account line;
  while (reader.next(line)) {
    for (str const& name : line.names) {
      int const account = call_hook(accounts_hook, &accounts_hooks::find_account, domain, name);
      if (account == 0) {
        log_line_domain(log_app, 5, domain,
                        str_format("Account %s not found in domain %s for the update",
                                   str::arg_str(name), str::arg_str(get_domain_name(domain))));
        continue;
      }
      // The line's type must be the account's own: its id names a row of
      // that table only.
      if (!is_account_type(line.type) || !table_by_name_quiet(line.type) ||
          tables::users.get(account, "type") != line.type)
        continue;
      table& t = table_by_name(line.type);
      int const row = forms_rows::type_row(account);
      if (row == 0) continue;
      apply_cells(reader, line, account, domain, t, row);
    }
  }
}

}  // namespace vantrel
