#pragma once
// Hold and retrieve of a call's legs (DialogHold, and CTI clients that build
// the same event): the hold times of the call, the states of both parties
// and, where the owning application allows it, music on hold for the held
// party or the two joined again. Also the web phone's hold toggle and the
// search for an account's leg in a call.
// Thread-safety: everything runs under ctrl_run_mutex.

#include "engine_control/dialog_handlers.h"
#include "foundation/str.h"

namespace vantrel {

// "recvonly", "sendonly" and "inactive" hold; any other state retrieves.
// Holds from trunk legs change nothing.
void handle_dialog_hold(dialog_hold_input const& input);

// The last leg (ascending row id) of the call of `leg` whose `ext` equals
// the account text (`differs` 0) or differs from it (`differs` 1); 0 when
// none.
int find_extension_leg(str const& account, int leg, int differs);

// Asks the account's own phone in the call of the SIP Call-ID to hold the
// call (NOTIFY "hold") or, when it holds it already, to resume ("talk").
void toggle_hold_by_extension(str const& account, str const& call_id);

}  // namespace vantrel
