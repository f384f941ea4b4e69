#pragma once
// The responses a call's legs receive on their INVITE (DialogResponse):
// ringing, answer and failure turned into the call's progress and handed to
// the application that owns the call. Applications, the moving of legs and
// the Replaces join feed responses of their own making in the same way.
// Thread-safety: everything runs under ctrl_run_mutex.

#include "engine_control/dialog_handlers.h"
#include "foundation/str.h"

namespace vantrel {

// Responses on unknown or "terminated" legs, on legs without call object
// and below 180 change nothing; a response on the primary leg is only
// logged.
void handle_dialog_response(dialog_response_input const& input);

// Joins the answered leg with the caller: the caller's call return is
// cleared, the primary's timers are cleared, every other leg is cancelled
// with 1487 "Request Terminated" (completed elsewhere), then connect_legs.
void connect_answered_leg(int call, int primary, str const& primary_dialog, int answered,
                          dialog_response_input const& input);

}  // namespace vantrel
