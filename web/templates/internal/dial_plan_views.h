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

// Whether the session may see the trunk: administrator types any; who
// administers the page's domain that domain's trunks; nobody else.
bool trunk_visible(session const& s, int trunk);

// The plans offered to the domain (its own and the global ones), each once,
// in ascending id order.
std::vector<int> offered_dial_plans(str const& domain);

}  // namespace vantrel

namespace vantrel {

// The AJAX "dialplan_test": which entry of the domain's plan of that name
// (else a global plan of the name) takes the input ("@localhost" added when
// it has no "@"), as "<ResultSet>" with the produced request URI, the
// trunk's label and the preference; "<output />" alone when that trunk is
// disabled; nothing inside for no plan or no match. Places no call.
void ajax_dialplan_test(str& answer, int domain, str const& plan, str const& input);

}  // namespace vantrel
