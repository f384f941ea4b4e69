#pragma once
// Call control's entries of the external-call application (the routing
// steps and the event handlers of call objects of type "extcall"). Called
// by the program's main before any thread starts.

namespace vantrel {

void install_routing_extcall_hooks();

}  // namespace vantrel
