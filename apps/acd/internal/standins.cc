// Stand-ins for the services of other subsystems until their owners install
// theirs.
#include "apps/acd/internal/standins.h"

#include <initializer_list>

#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"

namespace vantrel {

std::vector<std::string> acd_standin_calls;

namespace {

std::string standin_number(int n) { return std::to_string(n); }

void record(char const* name, std::initializer_list<std::string> args) {
  std::string line = std::string(name) + "(";
  bool first = true;
  for (std::string const& a : args) {
    if (!first) line += ",";
    line += a;
    first = false;
  }
  acd_standin_calls.push_back(line + ")");
}

}  // namespace

void acd_standin_set_cobj_account(int call, int account, str const& type) {
  record("set_cobj_account", {standin_number(call), standin_number(account), std::string(type.view())});
  tables::cobjs.set(call, "iu", account == 0 ? str() : decimal_text(account));
  tables::cobjs.set(call, "type", type, true);
}

void acd_standin_notify_account_watchers(int account) {
  record("notify_account_watchers", {standin_number(account)});
}

void acd_standin_notify_account_state(int account) {
  record("notify_account_state", {standin_number(account)});
}

std::set<int> acd_standin_domain_accounts_of_type(int domain, str const& type) {
  std::set<int> out;
  for (int account :
       tables::users.search2("domain", decimal_text(domain), "type", type, table_max_row_id, 0, false)) {
    if (tables::users.get(account, "disabled") != "true") out.insert(account);
  }
  return out;
}

str acd_standin_srvflag_state(int account) {
  record("srvflag_state", {standin_number(account)});
  return tables::srvflags.get(tables::users.get(account, "id").to_int(), "state");
}

void acd_standin_email_domain_black_call(int call, str const& number, int domain) {
  record("email_domain_black_call",
         {standin_number(call), std::string(number.view()), standin_number(domain)});
  call_log(log_app, 7, domain,
           str_format("Black-listed caller %s: no e-mail sent", str::arg_str(number)));
}

}  // namespace vantrel

namespace vantrel {

str acd_standin_caller_display_text(str const& value, int, str const& note) {
  from_to_spec const spec(value);
  str const display = spec.display_name();
  str const user = spec.addr_spec().get_user();
  if (display.empty()) {
    if (user.empty()) return "anonymous";
    if (note.empty()) return user;
    return str_format("%s (%s)", str::arg_str(user), str::arg_str(note));
  }
  if (display == user) return display;
  return str_format("%s (%s)", str::arg_str(display), str::arg_str(user));
}

str acd_standin_map_to_html_rows(std::map<str, str> const& rows, bool html, bool highlight,
                                 bool numbered) {
  str out;
  int number = 0;
  for (auto const& [key, value] : rows) {
    str const prefix = numbered ? str_format("<td>%d</td>", str::arg_int(++number)) : str();
    if (!html) {
      out += prefix + value + "\r\n";
    } else if (highlight) {
      out += str("<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" "
                 "onMouseOut=\"this.className='normal'\">") +
             prefix + value + "</tr>\r\n";
    } else {
      out += str("<tr>") + prefix + value + "</tr>\r\n";
    }
  }
  return out;
}

}  // namespace vantrel
