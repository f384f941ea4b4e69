#pragma once
// The dial plan and trunk views of the domain pages (dial_plan_views.cc):
// the plans offered to a domain as JSON and as a selection box, the
// locations box, and the tables and texts that admin produces. Each writes
// nothing without a session (the resolver's rule).
// Threads: main thread, ctrl_run_mutex held.

#include <vector>

#include "web/templates/commands.h"

namespace vantrel {

ssi_result ssi_json_dialplans(ssi_call& call);
ssi_result ssi_dialplan_select(ssi_call& call);
ssi_result ssi_location_select(ssi_call& call);
ssi_result ssi_dial_plan_list(ssi_call& call);
ssi_result ssi_dial_plan_link_list(ssi_call& call);
ssi_result ssi_dial_plan_show(ssi_call& call);
ssi_result ssi_dial_plan_txt(ssi_call& call);
ssi_result ssi_trunk_list(ssi_call& call);
ssi_result ssi_all_trunks(ssi_call& call);
ssi_result ssi_trunk_txt(ssi_call& call);
ssi_result ssi_trunk_link_list(ssi_call& call);

// The plans offered to the domain (its own and the global ones), each once,
// in ascending id order.
std::vector<int> offered_dial_plans(str const& domain);

}  // namespace vantrel
