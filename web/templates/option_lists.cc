// The option lists of the settings pages: time zones, languages, music on
// hold, ring-back tones, service flags, greetings, prompts, domains and the
// configuration tables and columns, with the stored value pre-selected.
// Every label typed by someone goes through html_escape; values are
// numbers or fixed names.
#include <set>

#include "config/prompts.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/dictionary.h"
#include "web/server/hooks.h"
#include "web/server/neighbours.h"
#include "web/server/sessions.h"
#include "apps/group/booked_conference.h"
#include "web/templates/internal/command_handlers.h"
#include "web/templates/neighbours.h"

namespace vantrel {

namespace {

constexpr char const* marker = " selected=\"selected\"";

char const* mark_if(bool selected) { return selected ? marker : ""; }

str label_of(ssi_call const& call, str const& key) {
  if (key.empty()) return str();
  return translate_for_session(call.request.session_id, call.file, key);
}

// The catalogue language: the page's "lang", else the system's.
str catalogue_language(ssi_call const& call) {
  str const lang = call.variable("lang");
  if (!lang.empty()) return lang;
  return call_hook(web_provisioning_hook, &web_provisioning_hooks::system_web_language);
}

// The value of a global setting of that name, else of the table-and-column
// reference to the session's account.
str setting_or_reference(ssi_call const& call, str const& name) {
  int const index = setting_index(name);
  if (index >= 0 && index < setting_count) return ctrl_read_registry(index);
  return account_column_var(call.s, name);
}

str select_head(str const& id, str const& name) {
  return str_format("<select id=\"%s\" name=\"%s\" class=\"cCombo\">\r\n", str::arg_str(id),
                    str::arg_str(name));
}

str extension_value(int account, char const* column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

// list_moh and list_ringback: the rows shared by all domains or of the
// page's domain.
void append_audio_rows(ssi_call& call, table const& rows, bool ringback_only, str const& id,
                       str const& name, str const& setting, str const& empty_key) {
  int const current = setting_or_reference(call, setting).to_int();
  str out = select_head(id, name);
  str const empty_label = label_of(call, empty_key);
  if (!empty_label.empty())
    out += str_format("<option value=\"\"%S>%s</option>\r\n", str::arg_cstr(mark_if(current == 0)),
                      str::arg_str(html_escape(empty_label)));
  str const domain = call.variable("domain");
  for (int row = rows.first_id(); row != 0; row = rows.next_id(row)) {
    if (ringback_only && rows.get(row, str("atype")) != "true") continue;
    str const owner = rows.get(row, str("domain"));
    if (!owner.empty() && owner != domain) continue;
    out += str_format("<option value=\"%d\"%S>%s</option>\r\n", str::arg_int(row),
                      str::arg_cstr(mark_if(row == current)),
                      str::arg_str(html_escape(rows.get(row, str("name")))));
  }
  out += "</select>\r\n";
  call.append(out);
}

// The greeting the account plays: the digit after the first '-' of
// "personal"; without one the name (0) when "name_use" is "true", else
// the anonymous one (9).
int current_greeting(int account) {
  str const personal = extension_value(account, "personal");
  int const dash = personal.find(str("-"));
  int greeting = 0;
  if (dash >= 0 && dash + 1 < personal.length()) {
    int const c = personal[dash + 1];
    if (c >= '0' && c <= '9') greeting = c - '0';
  }
  if (greeting == 0) greeting = extension_value(account, "name_use") == "true" ? 0 : 9;
  return greeting;
}

}  // namespace

ssi_result ssi_list_profiles(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::button_profile_options,
                        call.variable("domain"), call.variable(call.arg(1)), call.arg(2),
                        label_of(call, call.arg(3)), label_of(call, call.arg(4))));
  return ssi_result::done;
}

ssi_result ssi_list_dialplans(ssi_call& call) {
  call.append(call_hook(templates_provisioning_hook, &templates_provisioning_hooks::dialplan_select,
                        static_cast<session const&>(call.s), call.arg(1), label_of(call, call.arg(2)),
                        catalogue_language(call)));
  return ssi_result::done;
}

ssi_result ssi_list_melodies(ssi_call& call) {
  call.append(call_hook(templates_provisioning_hook, &templates_provisioning_hooks::melody_select,
                        static_cast<session const&>(call.s), call.arg(1), label_of(call, call.arg(2)),
                        catalogue_language(call)));
  return ssi_result::done;
}

ssi_result ssi_list_confrooms(ssi_call& call) {
  int const account = call.variable(call.arg(1)).to_int();
  if (account == 0) return ssi_result::done;
  call.append(conference_room_select(account, call.arg(2), label_of(call, call.arg(3))));
  return ssi_result::done;
}

ssi_result ssi_list_timezones(ssi_call& call) {
  call.append(get_timezone_options(call.arg(1), setting_or_reference(call, call.arg(1)), label_of(call, call.arg(2)),
                                   catalogue_language(call)));
  return ssi_result::done;
}

ssi_result ssi_list_avail_prompts(ssi_call& call) {
  str const current = call.variable(call.arg(1));
  str const language = catalogue_language(call);
  for (int n = 2;; n++) {
    str const prompt = call.arg(n);
    if (prompt.empty()) break;
    if (!prompt_exists(prompt, language)) continue;
    call.append(str_format(prompt == current ? "<option value=\"%s\" selected>%s</option>\r\n"
                                             : "<option value=\"%s\">%s</option>\r\n",
                           str::arg_str(html_attr_escape(prompt)),
                           str::arg_str(html_escape(label_of(call, prompt)))));
  }
  return ssi_result::done;
}

// Every tenant's name: administrators only; any other session gets the
// tag as an unknown command.
ssi_result ssi_list_domains(ssi_call& call) {
  if (!session::is_admin(call.s.type)) return ssi_result::not_taken;
  int const current = call.variable(call.arg(1)).to_int();
  table const& domains = tables::domains;
  for (int row = domains.first_id(); row != 0; row = domains.next_id(row)) {
    call.append(str_format(row == current ? "<option value=\"%d\" selected>%s</option>\r\n"
                                          : "<option value=\"%d\">%s</option>\r\n",
                           str::arg_int(row), str::arg_str(html_escape(get_domain_name(row)))));
  }
  return ssi_result::done;
}

ssi_result ssi_list_languages(ssi_call& call) {
  str const var = call.arg(1);
  str const current = call.variable(var);
  str out = select_head(var, var);
  str const empty_key = call.arg(3);
  if (!empty_key.empty())
    out += str_format("<option value=\"\"%S>%s</option>\r\n", str::arg_cstr(mark_if(current.empty())),
                      str::arg_str(html_escape(label_of(call, empty_key))));
  int const index = setting_index(call.arg(2));
  if (index >= 0 && index < setting_count) {
    str const codes = ctrl_read_registry(index);
    for (int n = 0;; n++) {
      str const code = codes.word(n, str(" "));
      if (code.empty()) break;
      out += str_format("<option value=\"%s\"%S>%s</option>\r\n", str::arg_str(html_attr_escape(code)),
                        str::arg_cstr(mark_if(code == current)),
                        str::arg_str(html_escape(label_of(call, code))));
    }
  }
  out += "</select>\r\n";
  call.append(out);
  return ssi_result::done;
}

ssi_result ssi_list_moh(ssi_call& call) {
  str const setting = call.arg(1);
  str const id = call.arg(2).empty() ? setting : call.arg(2);
  append_audio_rows(call, tables::mohs, false, id, id, setting, call.arg(3));
  return ssi_result::done;
}

ssi_result ssi_list_ringback(ssi_call& call) {
  str const setting = call.arg(1);
  str const id = call.arg(2).empty() ? setting : call.arg(2);
  append_audio_rows(call, tables::audiofiles, true, id, setting, setting, call.arg(3));
  return ssi_result::done;
}

ssi_result ssi_list_flags(ssi_call& call) {
  str const column = call.arg(1);
  int const account = call.variable("id").to_int();
  int const domain = get_user_domain(account);
  str const current = extension_value(account, column.c_str());
  str out = str_format("<select id=\"%s\" name=\"%s\" onChange=\"%s(this);\" class=\"cCombo\">\r\n",
                       str::arg_str(column), str::arg_str(column), str::arg_str(call.arg(4)));
  out += str_format("<option value=\"\">%s</option>\r\n", str::arg_str(html_escape(label_of(call, call.arg(2)))));
  out += str_format("<option value=\"specify\"%S>%s</option>\r\n", str::arg_cstr(mark_if(current == "specify")),
                    str::arg_str(html_escape(label_of(call, call.arg(3)))));
  std::set<int> const flags =
      call_hook(templates_admin_hook, &templates_admin_hooks::domain_accounts_of_type, str("type"),
                str("srvflags"), str("domain"), str_format("%d", str::arg_int(domain)));
  int const current_number = current.to_int();
  for (int flag : flags) {
    int const row = tables::users.get(flag, str("id")).to_int();
    out += str_format("<option value=\"%d\"%S>%s</option>\r\n", str::arg_int(flag),
                      str::arg_cstr(mark_if(flag == current_number)),
                      str::arg_str(html_escape(tables::srvflags.get(row, str("display")))));
  }
  out += "</select>\r\n";
  call.append(out);
  return ssi_result::done;
}

ssi_result ssi_list_greetings(ssi_call& call) {
  int const account = call.variable("id").to_int();
  str const id = call.arg(1);
  str out = select_head(id, id);
  int const current = current_greeting(account);
  std::set<std::string> recorded;
  str const list = extension_value(account, "personal_greetings");
  for (int n = 0;; n++) {
    str const word = list.word(n, str(" "));
    if (word.empty()) break;
    recorded.insert(std::string(word.view()));
  }
  str const greet = html_escape(label_of(call, str("greet")));
  for (std::string const& text : recorded) {
    str const number(text.c_str());
    out += str_format("<option value=\"%d\"%S>%s %s</option>\r\n", str::arg_int(number.to_int()),
                      str::arg_cstr(mark_if(number.to_int() == current)), str::arg_str(greet),
                      str::arg_str(html_escape(number)));
  }
  out += str_format("<option value=\"0\"%S>%s</option>\r\n", str::arg_cstr(mark_if(current == 0)),
                    str::arg_str(html_escape(label_of(call, str("name")))));
  out += str_format("<option value=\"9\"%S>%s</option>\r\n", str::arg_cstr(mark_if(current == 9)),
                    str::arg_str(html_escape(label_of(call, str("anonymous")))));
  out += "</select>\r\n";
  call.append(out);
  return ssi_result::done;
}

ssi_result ssi_list_tables(ssi_call& call) {
  str out("<option value=>Please select an account</option>\r\n");
  for (char const* name :
       {"extensions", "acds", "attendants", "hunts", "hoots", "conferences", "orbits", "ivrnodes"})
    out += str_format("<option value=%S>%S</option>\r\n", str::arg_cstr(name), str::arg_cstr(name));
  call.append(out);
  return ssi_result::done;
}

ssi_result ssi_list_columns(ssi_call& call) {
  str const name = call.arg(1);
  if (!table_by_name_quiet(name)) return ssi_result::done;
  str out(
      "<select id=\"col_names\" name=\"col_names\" class=\"cCombo\">\r\n"
      "<option value=>Please select the setting</option>\r\n");
  for (str const& column : table_by_name(name).column_names()) {
    if (column.empty()) continue;
    out += str_format("<option value=\"%s\">%s</option>\r\n", str::arg_str(column), str::arg_str(column));
  }
  out += "</select>";
  call.append(js_escape(out));
  return ssi_result::done;
}

}  // namespace vantrel
