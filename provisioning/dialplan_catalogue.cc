// The dial-plan catalogue: see dialplan_catalogue.h.
#include "provisioning/dialplan_catalogue.h"

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"

namespace vantrel {

namespace {

// Guarded by ctrl_run_mutex.
struct dialplan_state {
  std::map<str, pnp_dialplan> plans;
  str default_plan;
  int next_order = 1;
};

dialplan_state& dialplans() {
  static dialplan_state* state = new dialplan_state();
  return *state;
}

}  // namespace

void load_pnp_dialplans(str const& text) {
  xml_tree const root(text, true);
  if (root.get_name() != "dialplans") return;
  dialplan_state& state = dialplans();
  state.default_plan = root.get_attribute(str("default"));
  str plans = root.get_value();
  xml_tree plan;
  while (xml_next_child(plans, plan)) {
    if (plan.get_name() != "plan") continue;
    str const name = plan.get_attribute(str("name")).to_lower();
    if (name.empty()) continue;
    pnp_dialplan& entry = state.plans[name];
    entry.patterns.clear();
    entry.order = state.next_order++;
    str const style = plan.get_attribute(str("style"));
    if (style.equal_nocase("nanpa")) {
      entry.style = 1;
    } else if (style.equal_nocase("row")) {
      entry.style = 2;
    }
    str vendors = plan.get_value();
    xml_tree vendor;
    while (xml_next_child(vendors, vendor)) {
      if (vendor.get_name() != "vendor") continue;
      entry.patterns.push_back({vendor.get_attribute(str("pattern")), vendor.get_text()});
    }
  }
}

str get_dialplan(str const& plan, str const& vendor) {
  dialplan_state const& state = dialplans();
  auto it = state.plans.find(plan);
  if (it == state.plans.end()) it = state.plans.find(state.default_plan);
  if (it == state.plans.end()) return str();
  for (pnp_dialplan::vendor_pattern const& p : it->second.patterns) {
    if (!p.pattern.equal_nocase(vendor)) continue;
    if (log_enabled(log_general, 8)) {
      log_line(log_general, 8,
               str_format("get_dialplan: Vendor %s, plan name %s, string %s", str::arg_str(vendor),
                          str::arg_str(plan), str::arg_str(p.text)));
    }
    return p.text;
  }
  if (log_enabled(log_tftp, 7)) {
    log_line(log_tftp, 7,
             str_format("Could not find a dial plan for vendor %s", str::arg_str(vendor)));
  }
  return str();
}

std::map<str, pnp_dialplan> const& pnp_dialplans() { return dialplans().plans; }

str default_dialplan() { return dialplans().default_plan; }

void clear_dialplan_catalogue() { dialplans() = dialplan_state(); }

}  // namespace vantrel
