#pragma once
// Stand-in for the agent groups an account belongs to, until the agent
// queues land below web: no account belongs to any group.
// Threads: ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

// The blank-separated names of the agent groups that list the account;
// empty when none.
str templates_standin_agent_group_names(int account);

}  // namespace vantrel
