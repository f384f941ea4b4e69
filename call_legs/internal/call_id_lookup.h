#pragma once
// The engine control's request lookup by SIP Call-ID, answered from the
// ports' Call-ID map (kept apart from call_port.h, whose port count the
// engine control's header names as well). srv_run_mutex held by callers.

#include "foundation/str.h"

namespace vantrel {

// The index of the first port of the Call-ID in the map; -1 when none.
int first_port_of_call_id(str const& call_id);
// Installs that lookup and the ports' generations into the engine
// control's `call_id_hook`.
void install_call_id_lookup();

}  // namespace vantrel
