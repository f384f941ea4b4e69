#pragma once
// The keys the caller of an attendant call presses: by state they build a
// number, choose an input entry, enter a maintenance code, cancel ringing,
// answer a callback offer or open a door; after each key the digit timer
// ("press") stays current.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class attendant;

// Handles one key of the caller's leg (also the "#" of an expired "press").
void attendant_on_dtmf(attendant& a, str const& key);
// Stops the caller's prompt; the leg counts as connected from then on.
void attendant_stop_prompt(attendant const& a);
// Cancels the caller's timers and hangs up every called leg (486).
void attendant_cancel_ringing(attendant& a);
// Announces the target's name first when `verify` allows, else rings it.
void attendant_connect_target(attendant& a);

}  // namespace vantrel
