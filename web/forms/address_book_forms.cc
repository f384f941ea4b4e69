#include "web/forms/address_book_forms.h"

#include <vector>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "web/forms/internal/account_rows.h"
#include "web/forms/internal/form_scope.h"
#include "web/server/text_helpers.h"

namespace vantrel {

namespace {

void speed_log(int domain, str const& text) {
  log_line_domain(log_webserver, 5, domain, text);
}

// Whose book a form writes: the shared one only for who administers the
// page's domain, when the form asks for it; otherwise the session's own.
struct book_scope {
  int domain = 0;
  int user = 0;
  bool shared = false;
  str user_text() const { return shared ? str() : forms_rows::decimal(user); }
};

book_scope scope_of(form_call const& call) {
  book_scope scope;
  scope.domain = forms_rows::page_domain(call);
  forms_rows::whole_number(call.account, scope.user);
  if (forms_rows::form_field(call, "mode") == "domain") {
    if (forms_rows::administers_page_domain(call)) {
      scope.shared = true;
    } else {
      log_line_domain(log_webserver, 3, scope.domain,
                      str("Address book: only a domain administrator may change the domain's "
                          "address book; the personal book is used"));
    }
  }
  return scope;
}

bool in_scope(book_scope const& scope, int row) {
  return tables::adrbook.has_row(row) &&
         tables::adrbook.get(row, "domain").to_int() == scope.domain &&
         tables::adrbook.get(row, "user") == scope.user_text();
}

// The scope's speed code for the row: set, then kept unique.
void apply_speed(book_scope const& scope, int row, str const& code) {
  if (scope.shared) {
    tables::adrbook.set(row, "speed", code, true, true);
    set_domain_speed_dial(scope.domain, row, code);
    return;
  }
  if (set_personal_speed_dial(scope.domain, scope.user, row, code) == 0) {
    tables::adrbook.set(row, "speed", code, true, true);
  }
}

}  // namespace

void set_domain_speed_dial(int domain, int row, str const& code) {
  if (code.empty()) return;
  str const d = forms_rows::decimal(domain);
  for (int id = tables::adrbook.first_id(); id != 0; id = tables::adrbook.next_id(id)) {
    if (id == row || tables::adrbook.get(id, "domain") != d ||
        tables::adrbook.get(id, "speed") != code) {
      continue;
    }
    speed_log(domain, str_format("Setting speed dial number: %s is ambiguous, erasing old entry",
                                 str::arg_str(code)));
    tables::adrbook.set(id, "speed", str(), true, true);
  }
}

int set_personal_speed_dial(int domain, int user, int row, str const& code) {
  if (code.empty()) return 0;
  str const d = forms_rows::decimal(domain);
  str const u = forms_rows::decimal(user);
  std::vector<int> own;
  for (int id = tables::adrbook.first_id(); id != 0; id = tables::adrbook.next_id(id)) {
    if (tables::adrbook.get(id, "domain") != d || tables::adrbook.get(id, "speed") != code) continue;
    str const owner = tables::adrbook.get(id, "user");
    if (owner.empty()) {
      speed_log(domain,
                str_format("Speed dial %s is already set under this domain. Don't overwrite it",
                           str::arg_str(code)));
      return 1;
    }
    if (owner == u && id != row) own.push_back(id);
  }
  for (int id : own) {
    speed_log(domain, str_format("Setting speed dial number: %s is already set, erasing old entry",
                                 str::arg_str(code)));
    tables::adrbook.set(id, "speed", str(), true, true);
  }
  return 0;
}

void search_address_book_command(form_call& call) {
  call.s.variables[str("search")] = forms_rows::form_field(call, "search");
  call.s.variables[str("maxlen")] = forms_rows::form_field(call, "maxlen");
}

void add_address_book_command(form_call& call) {
  book_scope const scope = scope_of(call);
  int row = forms_rows::form_field(call, "adrbook").to_int();
  if (row == 0) {
    row = tables::adrbook.create_row(false);
    if (row == 0) return;
    tables::adrbook.set(row, "domain", forms_rows::decimal(scope.domain));
    if (!scope.shared) tables::adrbook.set(row, "user", scope.user_text());
  } else if (!in_scope(scope, row)) {
    return;
  }
  str const number = forms_rows::form_field(call, "number");
  str const mobile = forms_rows::form_field(call, "mobile");
  tables::adrbook.set(row, "display_number", number);
  tables::adrbook.set(row, "number", clean_phone_number(scope.domain, number));
  tables::adrbook.set(row, "display_mopbile", mobile);
  tables::adrbook.set(row, "mobile", clean_phone_number(scope.domain, mobile));
  tables::adrbook.set(row, "first", forms_rows::form_field(call, "first"));
  tables::adrbook.set(row, "name", forms_rows::form_field(call, "last"));
  for (char const* column : {"type", "cmc", "comment"}) {
    tables::adrbook.set(row, column, forms_rows::form_field(call, column));
  }
  tables::adrbook.set(row, "speed", forms_rows::form_field(call, "speed"), true, true);
  if (scope.shared) {
    set_domain_speed_dial(scope.domain, row, forms_rows::form_field(call, "speed"));
  } else if (set_personal_speed_dial(scope.domain, scope.user, row, forms_rows::form_field(call, "speed")) != 0) {
    tables::adrbook.set(row, "speed", str(), true, true);
  }
  admin_action_done();
}

void load_address_book_command(form_call& call) {
  book_scope const scope = scope_of(call);
  str const d = forms_rows::decimal(scope.domain);
  str const u = scope.user_text();
  if (forms_rows::form_field(call, "clear") == "true") {
    std::vector<int> doomed;
    for (int id = tables::adrbook.first_id(); id != 0; id = tables::adrbook.next_id(id)) {
      if (in_scope(scope, id)) doomed.push_back(id);
    }
    for (int id : doomed) tables::adrbook.delete_row(id);
  }
  str rest = forms_rows::form_field(call, "csv");
  char const separator = csv_separator(rest);
  while (!rest.empty()) {
    str line = csv_next_line(rest);
    str cells[6];
    for (str& cell : cells) cell = csv_next_field(line, separator);
    str const& first = cells[0];
    str const& name = cells[1];
    str const number = clean_phone_number(scope.domain, cells[2]);
    if ((first.empty() && name.empty()) || number.empty()) continue;
    int row = tables::adrbook.find3(str("number"), number, str("domain"), d, str("user"), u);
    if (row == 0) {
      row = tables::adrbook.create_row(false);
      if (row == 0) break;
      tables::adrbook.set(row, "domain", d);
      if (!scope.shared) tables::adrbook.set(row, "user", u);
    }
    tables::adrbook.set(row, "number", number);
    tables::adrbook.set(row, "display_number", cells[2]);
    if (scope.shared) {
      tables::adrbook.set(row, "mobile", clean_phone_number(scope.domain, cells[5]));
      tables::adrbook.set(row, "display_mopbile", cells[5]);
    }
    tables::adrbook.set(row, "cmc", cells[4]);
    tables::adrbook.set(row, "first", first);
    tables::adrbook.set(row, "name", name, true, true);
    if (cells[3].length() > 0 && cells[3][0] == '*') apply_speed(scope, row, cells[3]);
  }
  admin_action_done();
}

}  // namespace vantrel
