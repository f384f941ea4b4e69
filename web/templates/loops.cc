// Template loops: the call lists and the directory.
#include "web/templates/loops.h"

#include <vector>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/timezone.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/sessions.h"
#include "web/templates/neighbours.h"
#include "web/templates/internal/command_handlers.h"
#include "web/templates/page_variables.h"
#include "web/templates/processor.h"

namespace vantrel {

namespace {

str joined_name(str const& first, str const& last) {
  if (first.empty()) return last;
  if (last.empty()) return first;
  return first + str(" ") + last;
}

void add_directory_row(directory_rows& rows, directory_row const& row) {
  std::string key(row.last_name.view());
  key += ' ';
  key += row.first_name.view();
  key += ' ';
  key += row.number.view();
  rows[key] = row;  // an equal key keeps the later row
}

class loop_run {
 public:
  loop_run(http_request& request, session& s, str const& body, str const& file)
      : request_(request), s_(s), body_(body), file_(file) {}

  void call_list(char const* kind) {
    int const account = session_variable(s_, str("id")).to_int();
    str const zone = get_user_timezone(account);
    str const language = call_hook(templates_provisioning_hook,
                                   &templates_provisioning_hooks::account_web_language, account);
    std::set<int> const ids = tables::cdre.search2(str("u"), decimal_text(account), str("ct"),
                                                   str(kind), call_list_rows, 0, true);
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
      from_to_spec const from(tables::cdre.get(*it, str("f")));
      str const number = from.addr_spec().get_user();
      str const display = from.display_name();
      set(str("name"), display.empty() ? number : display);
      set(str("number"), number);
      set(str("time"), call_hook(templates_admin_hook, &templates_admin_hooks::format_list_time,
                                 tables::cdre.get(*it, str("s")), zone, language));
      expand_template(request_, body_, file_);
    }
  }

  void directory(str const& count_word) {
    int limit = count_word.to_int();
    if (limit <= 0) limit = default_directory_rows;
    str const filter = parameter_value(s_.last_parameters, str("match"));
    int const account = session_variable(s_, str("id")).to_int();
    table const& users = tables::users;
    int const extension = users.get(account, str("id")).to_int();
    if (users.get(account, str("type")) != "extensions" || extension == 0) return;
    str const domain = decimal_text(get_user_domain(account));
    str const preference = tables::extensions.get(extension, str("adrbook_pref"));
    directory_rows rows;
    if (preference != "personal") collect_domain_adrbook(rows, domain, filter, limit);
    if (preference != "domain")
      collect_personal_adrbook(rows, decimal_text(account), filter, limit);
    if (tables::extensions.get(extension, str("include_local")) != "false") {
      for (int local :
           call_hook(templates_admin_hook, &templates_admin_hooks::domain_accounts_of_type,
                     str("domain"), domain, str("type"), str("extensions"))) {
        int const row = users.get(local, str("id")).to_int();
        directory_row r;
        r.first_name = tables::extensions.get(row, str("first_name"));
        r.last_name = tables::extensions.get(row, str("display_name"));
        if (r.first_name.empty() && r.last_name.empty()) continue;
        if (!directory_filter_passes(filter, r.first_name, r.last_name)) continue;
        r.full_name = joined_name(r.first_name, r.last_name);
        r.number = get_user_name(local);
        r.display = r.number;
        add_directory_row(rows, r);
      }
    }
    int shown = 0;
    for (auto const& [key, r] : rows) {
      if (shown++ >= limit) break;
      set(str("first_name"), r.first_name);
      set(str("last_name"), r.last_name);
      set(str("name"), r.full_name);
      set(str("number"), r.number);
      set(str("display"), r.display);
      expand_template(request_, body_, file_);
    }
  }

 private:
  void set(str const& name, str const& value) { write_page_variable(request_, s_, name, value); }

  http_request& request_;
  session& s_;
  str const& body_;
  str const& file_;
};

}  // namespace

bool directory_filter_passes(str const& filter, str const& first, str const& last) {
  if (filter.empty()) return true;
  for (str const* name : {&first, &last}) {
    if (name->length() < filter.length()) continue;
    if (name_to_keypad_digits(name->leftstr(filter.length())) == filter) return true;
  }
  return false;
}

void collect_adrbook_entries(directory_rows& rows, std::set<int> const& ids, str const& filter,
                             int limit) {
  table const& book = tables::adrbook;
  int added = 0;
  for (int id : ids) {
    if (added >= limit) break;
    directory_row r;
    r.first_name = book.get(id, str("first"));
    r.last_name = book.get(id, str("name"));
    if (r.first_name.empty() && r.last_name.empty()) continue;
    if (!directory_filter_passes(filter, r.first_name, r.last_name)) continue;
    r.full_name = joined_name(r.first_name, r.last_name);
    r.number = book.get(id, str("number"));
    if (r.number.empty()) continue;
    r.display = book.get(id, str("display_number"));
    add_directory_row(rows, r);
    added++;
  }
}

void collect_domain_adrbook(directory_rows& rows, str const& domain, str const& filter, int limit) {
  collect_adrbook_entries(
      rows, tables::adrbook.search2(str("domain"), domain, str("user"), str(), 1 << 30, 0, false),
      filter, limit);
}

void collect_personal_adrbook(directory_rows& rows, str const& account, str const& filter,
                              int limit) {
  collect_adrbook_entries(rows, tables::adrbook.search(str("user"), account, 1 << 30, 0, false),
                          filter, limit);
}

void handle_template_loop(http_request& request, str const& type, str const& body,
                          str const& file) {
  if (!session_exists(request.session_id)) return;
  session& s = get_session(request);
  str const kind = type.word(0, ' ');
  loop_run run(request, s, body, file);
  if (kind == "missed") {
    run.call_list("m");
  } else if (kind == "dialed") {
    run.call_list("d");
  } else if (kind == "received") {
    run.call_list("r");
  } else if (kind == "adrbook") {
    run.directory(type.word(1, ' '));
  } else {
    log_line_domain(log_webserver, 3, request.domain,
                    str_format("Unknown loop type %s", str::arg_str(kind)));
  }
}

}  // namespace vantrel
