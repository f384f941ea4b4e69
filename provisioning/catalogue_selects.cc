// Selection lists of the ring-tone and dial-plan catalogues.
#include "provisioning/catalogue_selects.h"

#include <algorithm>
#include <vector>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "provisioning/dialplan_catalogue.h"
#include "provisioning/ringtone_catalogue.h"
#include "web/server/dictionary.h"
#include "web/server/sessions.h"

namespace vantrel {

namespace {

constexpr int no_setting = setting_count;

str select_start(str const& name, str const& empty_label) {
  str const n = html_attr_escape(name);
  str out = str_format("<select id=\"%s\" name=\"%s\" class=\"cCombo\">", str::arg_str(n),
                       str::arg_str(n));
  if (!empty_label.empty()) {
    out += str_format("<option value=\"\">%s</option>\r\n", str::arg_str(html_escape(empty_label)));
  }
  return out;
}

str option(str const& value, str const& current, str const& section, str const& language) {
  str label = translate_if_found(section, value, language);
  if (label.empty()) label = value;
  return str_format("<option value=\"%s\"%S>%s</option>\r\n", str::arg_str(html_attr_escape(value)),
                    str::arg_cstr(value == current ? " selected=\"selected\"" : ""),
                    str::arg_str(html_escape(label)));
}

}  // namespace

str melody_select(session const& s, str const& field, str const& empty_label,
                  str const& language) {
  str const section = ctrl_read_registry(setting::ring_description);
  int const index = setting_index(field);
  str const current =
      index != no_setting ? ctrl_read_registry(index) : account_column_var(s, field);
  str out = select_start(field, empty_label);
  for (auto const& [name, tone] : ringtone_entries()) {
    if (tone.intercom) continue;
    out += option(name, current, section, language);
  }
  out += "</select>";
  return out;
}

str dialplan_select(session const& s, str const& field, str const& empty_label,
                    str const& language) {
  str const current = account_column_var(s, field);
  int const colon = field.find(str(":"));
  str const column = colon >= 0 ? field.midstr(colon + 1) : field;
  std::vector<std::pair<int, str>> plans;
  for (auto const& [name, plan] : pnp_dialplans()) plans.emplace_back(plan.order, name);
  std::sort(plans.begin(), plans.end());
  str const section("dialplans.xml");
  str out = select_start(column, empty_label);
  for (auto const& plan : plans) out += option(plan.second, current, section, language);
  out += "</select>";
  return out;
}

}  // namespace vantrel
