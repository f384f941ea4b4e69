#pragma once
// CSTA queries of a device: its agent state in the agent queues of its
// domain, its presence, and its logical device information with the
// phones registered for it. Each answer is computed afresh from the
// tables; a device the session may not watch is "privilegeViolation".
// Thread-safety: main thread, ctrl_run_mutex held (reads tables).

#include <vector>

#include "foundation/str.h"
#include "web/server/hooks.h"

namespace vantrel {

// Connection handlers (answers framed with the request's invoke id).
void csta_get_agent_state(csta_call& call);
void csta_get_presence_state(csta_call& call);
void csta_get_logical_device_information(csta_call& call);

// One agentInfoItem: the queue's address and the agent's state there.
str csta_agent_info_item(str const& group, str const& state);
// The agentStateEntry of the agent with its items.
str csta_agent_state_entry(str const& agent, bool logged_on, str const& items);
str csta_agent_state_response(str const& entry);
str csta_presence_state_response(bool available, bool busy, bool dnd, bool offline);

// Whether a registration's User-Agent begins with "brix", byte for byte.
bool has_brix_registration(std::vector<int> const& registrations);
// One deviceID per registration: the address, with ";instance=" and the
// instance's identifier (its first ten and last characters cut) when the
// registration has one.
str registration_device_list(str const& address, std::vector<int> const& registrations);
str csta_logical_device_information_response(bool physical, bool addressable, str const& devices);

}  // namespace vantrel
