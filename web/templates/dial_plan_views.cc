#include "web/templates/internal/dial_plan_views.h"

#include <set>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "web/server/dictionary.h"
#include "web/templates/neighbours.h"
#include "web/templates/permissions.h"

namespace vantrel {

namespace {

str plan_id_text(int id) { return str_format("%d", str::arg_int(id)); }

// The page's text of the key the tag names; none for no key.
str label_of(ssi_call const& call, int n) {
  if (call.arg(n).empty()) return str();
  return translate_for_session(call.request.session_id, call.file, call.arg(n));
}

// "<select ...>" with the empty choice, the options, "</select>".
void append_select(ssi_call& call, std::vector<int> const& rows, table& t) {
  str const chosen = call.variable(call.arg(1));
  call.append(str_format(
      "<select name=\"%s\" size=\"1\" class=\"cCombo\">\r\n"
      "<option value=\"\">%s</option>\r\n",
      str::arg_str(html_attr_escape(call.arg(2))), str::arg_str(html_escape(label_of(call, 3)))));
  for (int row : rows) {
    str const id = plan_id_text(row);
    call.append(str_format("<option value=\"%s\"%s>%s</option>\r\n", str::arg_str(id),
                           str::arg_str(str(chosen == id ? " selected=\"selected\"" : "")),
                           str::arg_str(html_escape(t.get(row, str("name"))))));
  }
  call.append(str("</select>\r\n"));
}

int domain_number(ssi_call const& call) { return call.variable("domain").to_int(); }

// The page's plan (variable "dialplan") when it belongs to the page's
// domain; else empty, so that another tenant's entries are never shown.
str own_plan_variable(ssi_call& call) {
  str const plan = call.variable("dialplan");
  int const id = plan.to_int();
  if (!tables::dial_plan.has_row(id) ||
      tables::dial_plan.get(id, str("domain")) != call.variable("domain"))
    return str();
  return plan;
}

}  // namespace

bool trunk_visible(session const& s, int trunk) {
  if (!tables::trunks.has_row(trunk)) return false;
  if (session::is_admin(s.type)) return true;
  str const domain = session_variable(s, str("domain"));
  return tables::trunks.get(trunk, str("domain")) == domain &&
         session_admin_of_domain(s, domain.to_int());
}

std::vector<int> offered_dial_plans(str const& domain) {
  std::set<int> ids;
  for (int id = tables::dial_plan.first_id(); id != 0; id = tables::dial_plan.next_id(id)) {
    if (tables::dial_plan.get(id, str("domain")) == domain ||
        tables::dial_plan.get(id, str("global")) == "true") {
      ids.insert(id);
    }
  }
  return {ids.begin(), ids.end()};
}

ssi_result ssi_json_dialplans(ssi_call& call) {
  call.append(str("["));
  bool first = true;
  for (int id : offered_dial_plans(call.variable("domain"))) {
    if (!first) call.append(str(","));
    first = false;
    call.append(str_format("{\"id\":\"%d\",\"name\":%j}", str::arg_int(id),
                           str::arg_str(tables::dial_plan.get(id, str("name")))));
  }
  call.append(str("]"));
  return ssi_result::done;
}

ssi_result ssi_dialplan_select(ssi_call& call) {
  append_select(call, offered_dial_plans(call.variable("domain")), tables::dial_plan);
  return ssi_result::done;
}

ssi_result ssi_location_select(ssi_call& call) {
  str const domain = call.variable("domain");
  str const account = call.variable("id");
  std::vector<int> own;
  std::vector<int> shared;
  for (int id = tables::locations.first_id(); id != 0; id = tables::locations.next_id(id)) {
    if (tables::locations.get(id, str("domain")) != domain) continue;
    str const user = tables::locations.get(id, str("user"));
    if (user.empty()) {
      shared.push_back(id);
    } else if (user == account) {
      own.push_back(id);
    }
  }
  own.insert(own.end(), shared.begin(), shared.end());
  append_select(call, own, tables::locations);
  return ssi_result::done;
}

ssi_result ssi_dial_plan_list(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::dial_plan_rows,
                        call.variable("domain"), call.arg(1)));
  return ssi_result::done;
}

ssi_result ssi_dial_plan_link_list(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::dial_plan_link_rows,
                        call.variable("domain"), decode_query_lines(call.arg(1))));
  return ssi_result::done;
}

ssi_result ssi_dial_plan_show(ssi_call& call) {
  int const domain = domain_number(call);
  if (domain == 0) return ssi_result::done;
  str const labels[4] = {label_of(call, 1), label_of(call, 2), label_of(call, 4),
                         label_of(call, 3)};
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::dial_plan_editor_rows, domain,
                        own_plan_variable(call), labels, call.file));
  return ssi_result::done;
}

ssi_result ssi_dial_plan_txt(ssi_call& call) {
  int const domain = domain_number(call);
  if (domain == 0) return ssi_result::done;
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::dial_plan_text, domain,
                        own_plan_variable(call)));
  return ssi_result::done;
}

ssi_result ssi_trunk_list(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::trunk_list_rows, call.s,
                        domain_number(call), call.file, call.arg(1),
                        page_flag_enabled(call.request, str("trunks"))));
  return ssi_result::done;
}

ssi_result ssi_all_trunks(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::all_trunks_rows, call.s));
  return ssi_result::done;
}

ssi_result ssi_trunk_txt(ssi_call& call) {
  int const trunk = call.variable("trunk").to_int();
  // Another tenant's trunk text is never shown.
  if (!trunk_visible(call.s, trunk)) return ssi_result::done;
  // For a script string: CR LF comes out as \015\012.
  call.append(
      js_escape(call_hook(templates_admin_hook, &templates_admin_hooks::trunk_text, trunk)));
  return ssi_result::done;
}

ssi_result ssi_trunk_link_list(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::trunk_link_rows,
                        call.variable("domain"), decode_query_lines(call.arg(1))));
  return ssi_result::done;
}

}  // namespace vantrel
