// The page variable commands: reading variables and settings into the page,
// writing variables from the tag, the form, the settings and table rows,
// marking form controls, the page guard, and the two tags that reproduce
// themselves.
#include "web/templates/page_variables.h"

#include <map>

#include "apps/acd/agent_login.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/xml.h"
#include "routing/outbound/rates.h"
#include "web/server/file_store.h"
#include "web/templates/internal/command_handlers.h"
#include "web/templates/internal/dial_plan_views.h"
#include "web/templates/neighbours.h"
#include "web/templates/page_context.h"
#include "web/templates/processor.h"

namespace vantrel {

namespace {

char const* const identity_names[] = {"domain", "id", "user"};

// The page variable V, created empty when missing (the reading commands).
str& created_variable(ssi_call& call, str const& name) { return call.s.variables[name]; }

bool variable_is(ssi_call const& call, str const& name, str const& value, bool& exists) {
  auto const it = call.s.variables.find(name);
  exists = it != call.s.variables.end();
  return exists && it->second == value;
}

ssi_result mark_or_drop(ssi_call& call, bool marked, char const* word) {
  if (!marked) return ssi_result::drop_attribute;
  call.append(str(word));
  return ssi_result::done;
}

bool set_var(ssi_call& call, str const& name, str const& value) {
  return write_page_variable(call.request, call.s, name, value);
}

void log_load(ssi_call const& call, str const& message) {
  log_line_domain(log_webserver, 0, call.request.domain, message);
}

// "agent_login" of an extension's row: on the status page the names of the
// agent groups that list the account, elsewhere whether there are any.
str agent_login_value(ssi_call const& call, int row) {
  int const account = tables::users.find2(str("id"), str_format("%d", str::arg_int(row)),
                                          str("type"), str("extensions"));
  bool const listed = account != 0 && find_agent_acd(account) != 0;
  if (call.file == "usr_status.htm") return listed ? agent_acd_names(account) : str();
  return str(listed ? "true" : "false");
}

void load_table_row(ssi_call& call, str const& table_name) {
  if (!table_by_name_quiet(table_name)) {
    log_load(call, str_format("load: Table %s not found, file %s", str::arg_str(table_name),
                              str::arg_str(call.file)));
    return;
  }
  table const& t = table_by_name(table_name);
  int const row = call.variable(call.arg(2)).to_int();
  if (row == 0) {
    log_load(call, str_format("load: Index %s not set, check {ssi load %s} in %s",
                              str::arg_str(call.arg(2)), str::arg_str(table_name),
                              str::arg_str(call.file)));
    return;
  }
  str const names = call.command.words_from(3, ' ').trim(str(" \t\r\n"));
  for (int n = 0;; n++) {
    str const word = names.word(n, ' ');
    if (word.empty()) break;
    str const name = word.word(0, '=');
    str const column = word.word(1, '=').empty() ? name : word.word(1, '=');
    if (name.empty()) continue;
    if (table_name == "extensions" && name == "agent_login") {
      set_var(call, name, agent_login_value(call, row));
      continue;
    }
    if (t.is_encrypted(column)) continue;  // an encrypted column stays out of pages
    set_var(call, name, t.get(row, column));
  }
}

void load_domain_log_level(ssi_call& call) {
  int const domain = call.variable("domain").to_int();
  if (!tables::domains.has_row(domain)) return;
  str const levels = tables::domains.get(domain, str("log_level"));
  for (int n = 0;; n++) {
    str const item = levels.word(n, ' ');
    if (item.empty()) break;
    int const equal = item.find(str("="));
    if (equal < 0) {
      set_var(call, item, str());
    } else {
      set_var(call, item.leftstr(equal), item.midstr(equal + 1));
    }
  }
}

}  // namespace

bool identity_variable(session const& s, str const& name) {
  if (s.type == session::domain) return name == "domain";
  if (s.type != session::user) return false;
  for (char const* identity : identity_names) {
    if (name == identity) return true;
  }
  return false;
}

bool write_page_variable(http_request& request, session& s, str const& name, str const& value) {
  if (identity_variable(s, name)) {
    log_line_domain(log_webserver, 1, request.domain,
                    str_format("Refused to set page variable %s of a %s session",
                               str::arg_str(name), str::arg_str(session_type_name(s))));
    return false;
  }
  s.variables[name] = value;
  return true;
}

void with_identity_kept(http_request& request, session& s, std::function<void()> const& work) {
  std::map<str, str> kept;
  for (char const* identity : identity_names) {
    str const name(identity);
    if (identity_variable(s, name)) kept[name] = session_variable(s, name);
  }
  work();
  for (auto const& [name, value] : kept) {
    if (session_variable(s, name) == value) continue;
    s.variables[name] = value;
    log_line_domain(log_webserver, 1, request.domain,
                    str_format("Refused to set page variable %s of a %s session",
                               str::arg_str(name), str::arg_str(session_type_name(s))));
  }
}

bool page_permitted(session const& s, str const& level) {
  if (session::is_admin(s.type)) return true;
  if (s.type == session::domain) return level == "domain" || level == "user";
  if (s.type == session::user) return level == "user";
  return false;
}

// ---- reading ------------------------------------------------------------------

// Every value goes into the page through the writer of the place its tag
// stands in (page_context.h): the command names the escape it asks for.
void write_value(ssi_call& call, value_escape escape, str const& value) {
  call.append(page_value_writer(template_value_context(), escape, value));
}

ssi_result ssi_var(ssi_call& call) {
  write_value(call, value_escape::raw, created_variable(call, call.arg(1)));
  return ssi_result::done;
}

ssi_result ssi_varh(ssi_call& call) {
  write_value(call, value_escape::text, created_variable(call, call.arg(1)));
  return ssi_result::done;
}

ssi_result ssi_varv(ssi_call& call) {
  write_value(call, value_escape::attribute, created_variable(call, call.arg(1)));
  return ssi_result::done;
}

ssi_result ssi_varu(ssi_call& call) {
  write_value(call, value_escape::url, created_variable(call, call.arg(1)));
  return ssi_result::done;
}

ssi_result ssi_varx(ssi_call& call) {
  write_value(call, value_escape::xml, created_variable(call, call.arg(1)));
  return ssi_result::done;
}

ssi_result ssi_varj(ssi_call& call) {
  write_value(call, value_escape::json, created_variable(call, call.arg(1)));
  return ssi_result::done;
}

// The session's second map is the parameters of its latest request.
ssi_result ssi_arg(ssi_call& call) {
  write_value(call, value_escape::raw, parameter_value(call.s.last_parameters, call.arg(1)));
  return ssi_result::done;
}

ssi_result ssi_edit(ssi_call& call) {
  write_value(call, value_escape::raw, call.variable(call.arg(1)));
  return ssi_result::done;
}

// Secrets are never read out, not even escaped.
ssi_result ssi_rvar(ssi_call& call) {
  int const index = setting_index(call.arg(1));
  if (index >= setting_count || is_secret_setting(call.arg(1))) return ssi_result::done;
  write_value(call, value_escape::attribute, ctrl_read_registry(index));
  return ssi_result::done;
}

ssi_result ssi_templc(ssi_call& call) {
  write_value(call, value_escape::attribute, read_web_file(call.arg(1)));
  return ssi_result::done;
}

// ---- writing ------------------------------------------------------------------

ssi_result ssi_set(ssi_call& call) {
  set_var(call, call.arg(1), call.arg(2));
  return ssi_result::done;
}

ssi_result ssi_allow(ssi_call& call) {
  set_var(call, str("allow"), call.command.words_from(1, ' '));
  return ssi_result::done;
}

ssi_result ssi_copytosess(ssi_call& call) {
  str const name = call.arg(1);
  auto const field = call.request.parameters.find(name);
  if (field != call.request.parameters.end()) set_var(call, name, field->second);
  return ssi_result::done;
}

ssi_result ssi_load(ssi_call& call) {
  str const what = call.arg(1);
  if (what == "admin") {
    std::map<str, str> settings;
    settings_to_page_variables(settings);  // secrets are left out
    for (auto const& [name, value] : settings) set_var(call, name, value);
  } else if (what == "domain_log_level") {
    load_domain_log_level(call);
  } else {
    load_table_row(call, what);
  }
  return ssi_result::done;
}

ssi_result ssi_load_trunk(ssi_call& call) {
  str id = created_variable(call, call.arg(1));
  // Another tenant's trunk loads as no trunk.
  if (!trunk_visible(call.s, id.to_int())) id = str();
  with_identity_kept(call.request, call.s, [&] {
    call_hook(templates_admin_hook, &templates_admin_hooks::load_trunk_vars, call.s, id);
  });
  return ssi_result::done;
}

ssi_result ssi_load_adrbook(ssi_call& call) {
  str const id = created_variable(call, call.arg(1));
  with_identity_kept(call.request, call.s, [&] {
    call_hook(templates_admin_hook, &templates_admin_hooks::load_adrbook_vars, call.s, id);
  });
  return ssi_result::done;
}

ssi_result ssi_load_rates(ssi_call& call) {
  int const trunk = call.variable(call.arg(1)).to_int();
  if (tables::trunks.has_row(trunk)) set_var(call, str("rates"), export_trunk_rates(trunk));
  return ssi_result::done;
}

ssi_result ssi_load_dialplan(ssi_call& call) {
  int const plan = call.variable(call.arg(1)).to_int();
  set_var(call, str("dname"), tables::dial_plan.get(plan, str("name")));
  set_var(call, str("global"), tables::dial_plan.get(plan, str("global")));
  return ssi_result::done;
}

ssi_result ssi_lang(ssi_call&) { return ssi_result::done; }

// ---- marking choices ------------------------------------------------------------

ssi_result ssi_check(ssi_call& call) {
  bool exists = false;
  return mark_or_drop(call, variable_is(call, call.arg(1), call.arg(2), exists), "checked");
}

ssi_result ssi_checkn(ssi_call& call) {
  bool exists = false;
  return mark_or_drop(call, !variable_is(call, call.arg(1), call.arg(2), exists), "checked");
}

ssi_result ssi_sel(ssi_call& call) {
  bool exists = false;
  return mark_or_drop(call, variable_is(call, call.arg(1), call.arg(2), exists), "selected");
}

ssi_result ssi_ssel(ssi_call& call) {
  auto const it = call.s.variables.find(call.arg(1));
  bool const marked = it != call.s.variables.end() && it->second.word(0, ' ') == call.arg(2);
  return mark_or_drop(call, marked, "selected");
}

ssi_result ssi_rsel(ssi_call& call) {
  int const index = setting_index(call.arg(1));
  bool const marked = index < setting_count && !is_secret_setting(call.arg(1)) &&
                      ctrl_read_registry(index) == call.arg(2);
  return mark_or_drop(call, marked, "selected");
}

ssi_result ssi_dbsel(ssi_call& call) {
  return mark_or_drop(call, account_column_var(call.s, call.arg(1)) == call.arg(2), "selected");
}

// ---- the guard and the tags that stay ----------------------------------------------

ssi_result ssi_permission(ssi_call& call) {
  if (!page_permitted(call.s, call.arg(1))) call.request.status = 403;
  return ssi_result::done;
}

ssi_result ssi_keep_tag(ssi_call& call) {
  call.append(str("{ssi ") + call.command + str("}"));
  return ssi_result::done;
}

}  // namespace vantrel
