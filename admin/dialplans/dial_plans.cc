// Dial plans and their entries as rows.
#include "admin/dialplans/dial_plans.h"

#include <map>

#include "admin/directory/account_directory.h"
#include "admin/internal/rows.h"
#include "config/schema.h"
#include "engine_control/frame.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"

namespace vantrel {

using admin_internal::decimal;

void delete_dial_plan(int plan) {
  tables::dial_plan_entry.delete_rows("id", decimal(plan));
  tables::dial_plan.delete_row(plan);
}

void delete_dial_plan_entry(int entry) { tables::dial_plan_entry.delete_row(entry); }

namespace {

str lower_local_name(xml_tree const& element) { return soap_local_name(element.get_name()).to_lower(); }

// The trunk column of a wizard entry: the id of the domain's own trunk of
// that name (global trunks of other domains are not looked at), else one of
// the markers, else empty.
str plan_entry_trunk(int domain, str const& value) {
  int const trunk = admin_internal::lowest_row2(tables::trunks, "domain", decimal(domain), "name", value);
  if (trunk != 0) return decimal(trunk);
  if (value == "-" || value == "+" || value == "*") return value;
  log_line_domain(log_config, 5, domain,
                  str_format("Could not find the trunk %s. Dialplan will not be setup right",
                             str::arg_str(value)));
  return str();
}

}  // namespace

int dial_plan_from_xml(str const& domain_name, str const& message) {
  int const domain = find_domain(domain_name);
  str plan_name;
  std::map<str, str> parameters;
  str rest = message;
  xml_tree element;
  while (xml_next_child(rest, element)) {
    str const name = lower_local_name(element);
    if (name == "name") {
      plan_name = element.get_text();
    } else if (name == "entry") {
      str children = element.get_value();
      xml_tree child;
      while (xml_next_child(children, child)) {
        str const parameter = lower_local_name(child);
        str const value = child.get_text();
        log_line_domain(log_config, 9, domain,
                        str_format("Other parameter %s, %s", str::arg_str(parameter),
                                   str::arg_str(value)));
        parameters[parameter] = value;
      }
    }
  }
  if (plan_name.empty() || domain_name.empty()) {
    log_line_domain(log_config, 1, domain, "Invalid XML message", message);
    return 0;
  }
  if (domain == 0) {
    log_line(log_config, 1, str_format("Wrong domain %s", str::arg_str(domain_name)));
    return 0;
  }
  table& plans = tables::dial_plan;
  int plan = admin_internal::lowest_row2(plans, "domain", decimal(domain), "name", plan_name);
  if (plan == 0) {
    plan = plans.create_row(false);
    if (plan == 0) return 0;
    plans.set(plan, "name", plan_name, true);
    plans.set(plan, "domain", decimal(domain), true);
  }
  if (parameters.empty()) return 1;
  table& entries = tables::dial_plan_entry;
  int const entry = entries.create_row(false);
  if (entry == 0) return 0;
  entries.set(entry, "id", decimal(plan), true);
  for (auto const& [column, value] : parameters) {
    if (!entries.has_column(column)) {
      log_line_domain(log_config, 5, domain,
                      str_format("Unknown parameter %s", str::arg_str(column)));
      continue;
    }
    entries.set(entry, column, column == "trunk" ? plan_entry_trunk(domain, value) : value, true);
  }
  return 1;
}

}  // namespace vantrel
