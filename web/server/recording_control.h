#pragma once
// Recording of a user's current call, steered from the web: a page fetched
// with Basic credentials and the parameter "rec" switches the recording of
// the account's connected call on or off, aborts it (its files deleted) or
// mutes and unmutes it; the template command "recording" shows the state.
// The engine and call control do the recording; this only asks them.
// Threads: main thread, with ctrl_run_mutex held.

#include <map>

#include "foundation/str.h"

namespace vantrel {

// One command on the account's connected call: "on" and "off" go to call
// control's recording on demand of the account's own leg; "abort" stops
// the tape recording of every file of every leg of the call, deletes the
// files and empties the legs' `rec` and `recu`; "mute" and "unmute" set
// the engine's muting of every leg and its word "mute" in `rm`. Any other
// text, or an account without a connected call, does nothing.
void record_control(int account, str const& command);

// Page variables of the recording state of the account in the variable
// "user": "idle" ("true" without a connected call); with one also "rec"
// (a leg of the call has recording files), "adhoc" (the own leg records
// on demand) and "mute" ("true"/"false" while "rec" or "adhoc", else
// empty).
void recording_state_variables(std::map<str, str>& variables);

}  // namespace vantrel
