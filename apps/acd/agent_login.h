#pragma once
// Agents of the queues: log-in and log-out of one queue or of every queue of
// the agent's domain (the queue's `jump` patterns, `ipos`, `minstaff` and
// the agent's `num_acds`), membership, the `login` records of availability
// periods, the log-out of agents who let a call ring out, and the agent
// state for CTI clients. Accounts are `users` row ids.
// Thread-safety: control half, under ctrl_run_mutex (tables; `agents` is
// read, rebuilt and written within one call).

#include <vector>

#include "foundation/str.h"

namespace vantrel {

class acd;

// 1 when the agent is logged into the queue (also when he already was), 0
// when refused. Refusals log one line.
int acd_login_agent(int agent, int queue);
// 1 when logged out, 0 when refused or not logged in.
int acd_logout_agent(int agent, int queue);
// Every queue of the agent's domain in ascending account order; 1 when any
// took him (let him go).
int acd_login_agent_everywhere(int agent);
int acd_logout_agent_everywhere(int agent);

// 1 when a name of the queue's `agents` resolves to the agent.
int agent_in_acd(int agent, int queue);
// The first queue of the agent's domain (ascending account) that lists him;
// 0 when none.
int find_agent_acd(int agent);
// The names of all such queues, ascending, joined by single blanks.
str agent_acd_names(int agent);

// The `login` records: action "login" opens a period unless one is open;
// any other action closes the open one with `reason` (or writes a closed
// row without start when there is none). Then the pair's rows closed
// before the domain's midnight are deleted, up to its first open row.
void track_availability(int agent, int queue, str const& reason, str const& action);
// The same for every queue of the agent's domain, listed or not.
void track_availability_all(int agent, str const& reason, str const& action);

// After the ring time-out: logs out everywhere every agent whose leg rang
// for the call, unless the queue's `logout` is "false".
void acd_logout_unanswering_agent(acd const& q);

// The CTI state of an agent ("user@domain") for the `acds` row:
// "agentNull", "dnd", "not registered", "agentWorkingAfterCall",
// "agentBusy", "agentReady", or empty for no such account.
str acd_agent_state(int settings_row, str const& address);

// The blank-separated words of a list setting, in order.
std::vector<str> acd_list_words(str const& text);

}  // namespace vantrel
