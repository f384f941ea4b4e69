#include <algorithm>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/regex.h"
#include "foundation/xml.h"
#include "routing/outbound/dial_plan.h"
#include "web/server/dictionary.h"
#include "web/server/hooks.h"
#include "web/templates/internal/dial_plan_views.h"

namespace vantrel {

namespace {

// The plan of the name that the domain may use: its own first, else a
// global one; 0 when there is none. Another tenant's plan is never used.
int offered_plan_named(int domain, str const& name) {
  int global = 0;
  for (int id : offered_dial_plans(str_format("%d", str::arg_int(domain)))) {
    if (tables::dial_plan.get(id, str("name")) != name) continue;
    if (tables::dial_plan.get(id, str("domain")).to_int() == domain) return id;
    if (global == 0) global = id;
  }
  return global;
}

struct test_entry {
  int id;
  int preference;
};

// The leading digits of the preference as a number (none: 0).
int preference_value(str const& text) {
  int value = 0;
  for (int i = 0; i < text.length() && text[i] >= '0' && text[i] <= '9' && value < 100000000; i++)
    value = value * 10 + (text[i] - '0');
  return value;
}

bool all_digits(str const& text) {
  if (text.empty()) return false;
  for (int i = 0; i < text.length(); i++)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

str trunk_label(int domain, str const& trunk) {
  if (all_digits(trunk)) return tables::trunks.get(trunk.to_int(), str("name"));
  char const* item = trunk == "*" ? "loop" : trunk == "+" ? "name_dialext"
                                                          : trunk == "-" ? "name_notallowed" : "";
  if (*item == 0) return str();
  str const language =
      call_hook(web_provisioning_hook, &web_provisioning_hooks::domain_web_language, domain);
  return translate_if_found(str("dom_dialplan_edit.htm"), str(item), language);
}

}  // namespace

void ajax_dialplan_test(str& answer, int domain, str const& plan_name, str const& input) {
  answer = "<?xml version=\"1.0\"?>\r\n<ResultSet>";
  int const plan = offered_plan_named(domain, plan_name);
  if (plan != 0) {
    str const plan_id = str_format("%d", str::arg_int(plan));
    std::vector<test_entry> entries;
    for (int id = tables::dial_plan_entry.first_id(); id != 0;
         id = tables::dial_plan_entry.next_id(id)) {
      if (tables::dial_plan_entry.get(id, str("id")) != plan_id) continue;
      if (tables::dial_plan_entry.get(id, str("dis")) == "true") continue;
      entries.push_back({id, preference_value(tables::dial_plan_entry.get(id, str("preference")))});
    }
    std::stable_sort(entries.begin(), entries.end(), [](test_entry const& a, test_entry const& b) {
      return a.preference < b.preference;
    });
    str const subject = input.find("@") >= 0 ? input : input + "@localhost";
    for (test_entry const& e : entries) {
      str const pattern = tables::dial_plan_entry.get(e.id, str("pattern"));
      str const replacement = tables::dial_plan_entry.get(e.id, str("replacement"));
      str const trunk = tables::dial_plan_entry.get(e.id, str("trunk"));
      // The replacement as routing takes it: a request URI for trunks and
      // the loop, as written for the other entries, "*" when empty.
      str uri = trunk == "*" || all_digits(trunk) ? replacement_to_uri(replacement) : replacement;
      if (uri.empty()) uri = "*";
      str const rule = str_format("!%s!%s!i", str::arg_str(pattern_to_regex(pattern)),
                                  str::arg_str(uri));
      log_line_domain(log_app, 9, domain,
                      str_format("Matching pattern %s against input %s", str::arg_str(rule),
                                 str::arg_str(subject)));
      int const trunk_row = all_digits(trunk) ? trunk.to_int() : 0;
      regex_escapes const variables = {{'r', tables::trunks.get(trunk_row, str("reg_registrar"))}};
      // The same evaluation as a call's routing.
      str const produced = dial_plan_substitute(subject, pattern, uri, variables);
      if (produced.empty()) continue;
      if (trunk_row != 0 && tables::trunks.get(trunk_row, str("dis")) == "true") {
        answer += "<output />";
        break;
      }
      answer += str("<output>") + xml_escape(produced) + "</output>";
      str const label = trunk_label(domain, trunk);
      if (!label.empty()) answer += str("<trunk>") + xml_escape(label) + "</trunk>";
      str const preference = tables::dial_plan_entry.get(e.id, str("preference"));
      if (!preference.empty()) answer += str("<pref>") + preference + "</pref>";
      break;
    }
  }
  answer += "</ResultSet>\r\n";
}

}  // namespace vantrel
