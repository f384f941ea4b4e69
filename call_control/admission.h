#pragma once
// Admission of an identified incoming call: destination, the trunk's CO
// lines, domain, call limits and the caller's own lines; then the call
// object with its first leg, the codecs of that leg, and the hand-over to a
// replaced dialog, the cell-phone menu or routing.
// Thread-safety: ctrl_run_mutex (tables, posts); the limit counts and the
// new rows are made under that one lock.

#include "engine_control/dialog_handlers.h"
#include "foundation/str.h"

namespace vantrel {

// The handler of GetDialogState: identification, admission, hand-over.
void handle_dialog_state(get_dialog_state_input const& input);
// 1 when `n` more call objects fit under the system's and the domain's
// `max_calls`; 0 after a log line naming the limit.
int check_call_limits(int domain, int n);
// Binds the CO line to the leg (its seizure cleared) and tells the line's
// account's watchers.
void seize_co_line(int line, int leg);
// Connects the remaining party of a replaced call with the new leg (music
// off, with `answer` 200 "Ok" on both, ConnectCalls) and ends every other
// leg of the replaced call with 486 "Busy Here".
void join_replaced_call(int remaining_leg, int new_leg, int answer);

}  // namespace vantrel
