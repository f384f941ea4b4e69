#pragma once
// Ringing the agents a selection stage chose: every registered phone of
// each agent (through his call-forward account), and his cell phones when
// the queue and the agent allow it, with the queue's caller identity and
// ring melody.
// Thread-safety: control half, under ctrl_run_mutex (tables, posts).

#include <set>

namespace vantrel {

class acd;

// Rings the agents (ascending account order). The number of agents whose
// registrations were rung; an agent reached only on cell phones does not
// count.
int acd_ring_agents(acd const& q, std::set<int> const& agents);

}  // namespace vantrel
