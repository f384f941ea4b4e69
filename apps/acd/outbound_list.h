#pragma once
// The queue's outbound list: an agent works through the `outbounds` rows of
// the queue from their own call, one number at a time. Under
// ctrl_run_mutex.

#include "apps/acd/acd_call.h"

namespace vantrel {

// Picks the next number of the list (`start` 1: the first row not "Ok";
// 0: the first such row after the one in `i5`) and dials it for the agent
// ("obs"); refuses an agent not logged into the queue, an empty or finished
// list with a prompt and "rejecting". Every number of a run is routed with
// the call's redirection count of the run's start.
void acd_outbound_list_call(acd& q, int queue, int agent, int start);

}  // namespace vantrel
