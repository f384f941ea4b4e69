#pragma once
// Offering a queued caller to the agents in stages: which agents can take
// the call now, which of them the queue's algorithm rings, which waiting
// call is served next, and the read-only questions about a queue (callers
// ahead, agents all in do-not-disturb or unregistered).
// Thread-safety: control half, under ctrl_run_mutex (tables, posts).

#include <set>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

class acd;

// One stage for the call: ring the chosen agents, set "ringing" or "next",
// and arm "next_stage" after `delay` seconds (unless over `maxcall`).
void acd_next_stage(acd& q);
// The extensions of `agents` (with `escagents` when escalated) that can take
// the call now.
std::set<int> acd_available_agents(int call, int queue, int domain, int escalated);
// Whether the agent can take the call; logs the refusal.
bool acd_agent_available(int call, int settings_row, str const& name, int agent,
                         int recover_seconds);
// At most `speed_limit` of the available agents by `algorithm`.
std::set<int> acd_choose_agents(acd const& q, std::set<int> const& available);
// Names in ascending account order joined by ", ".
str acd_agent_names(std::set<int> const& agents);
// The waiting call to offer next (0: none, or another call is still being
// offered); `call` is the call that just left the queue or 0.
int acd_select_policy(int queue, int call);
// Caller texts of the queue's calls in "init", "waiting" and "next".
std::set<str> acd_waiting_callers(int queue);
// Callers ahead of this one ("waiting" or "next" with an earlier `ss`).
int acd_queue_position(acd const& q);
// True when every extension of the list is in do-not-disturb /
// has no registration of its own; also for an empty list.
bool acd_check_agents_dnd(acd const& q, int escalated);
bool acd_check_agents_registered(acd const& q, int escalated);
// The agent an address-book `agent` value names ("Name" <sip:user@host>):
// the account of the user in the queue's domain when the host is that
// domain (or an alias of it); 0 otherwise.
int acd_agent_of_entry(str const& value, int domain);

// The words of a list setting after trimming blanks, tabs, CR and LF;
// runs of blanks separate.
std::vector<str> acd_agent_words(str const& text);

// The key source of the "random" algorithm (tests install a seeded one).
extern int (*acd_random_key)();

}  // namespace vantrel
