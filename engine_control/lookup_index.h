#pragma once
// The engine's resolution of a request's `CallID` to a call leg index, and
// the Call-ID map it consults. The call legs install their map's lookup at
// start-up; until they do, a plain map of this library stands in (filled by
// `call_id_map_set`, used by tests and tools).
// Thread-safety: the caller holds srv_run_mutex (checked); the lookup
// function is set before threads start.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Number of call legs; indexes run from 0 to 511.
inline constexpr int call_port_count = 512;

// Owner call_legs: the leg index of the first leg with that SIP Call-ID, or
// -1. Default: the stand-in map below.
struct call_id_hooks {
  int (*find_call_id)(str const& call_id) = nullptr;
};
extern hook_set<call_id_hooks> call_id_hook;

// The leg a request names: a decimal text from 0 to 511 is that index;
// any other text is looked up as a SIP Call-ID. -1 (with the log line
// "lookup_index error: Call port index is %d") when it names no leg.
int lookup_index(str const& call_id);

// The stand-in map (used while no lookup is installed).
void call_id_map_set(str const& call_id, int index);
void call_id_map_erase(str const& call_id);
void call_id_map_clear();

}  // namespace vantrel
