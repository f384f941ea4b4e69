#pragma once
// Ending calls. Call control asks the engine to end dialogs (hangup_leg,
// hangup_other_legs, hangup_call) and marks the legs "terminated"; the rows
// stay until the engine reports each dialog's end, when remove_leg does the
// leg's bookkeeping and the last leg takes its call object with it
// (remove_call_object: the call's records, then the expiry scan).
// Thread-safety: ctrl_run_mutex (tables and the two counters).

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

// Asks the engine to end the leg's dialog (SetDialogState with the code and
// reason) and marks the leg "terminated"; a "terminated" leg is left alone.
// A leg the engine has not reported yet (empty `id`) is named by its SIP
// Call-ID. `call` is not used.
void hangup_leg(int call, int leg, int code, str const& reason);
// The engine's half of hangup_leg alone: SetDialogState with the code for
// the leg's dialog, whatever the leg's state; nothing for a missing row.
void end_leg_dialog(int leg, int code, str const& reason);
// hangup_leg for every leg of the call but its primary leg and `keep`.
void hangup_other_legs(int call, int keep, int code, str const& reason);
// hangup_leg for every leg of the call; a call without legs is removed now.
void hangup_call(int call, int code, str const& reason);
// Frees the CO line the leg holds and tells the line's watchers.
void release_co_line(int leg);
// The engine reported the end of the leg's dialog: its report, the call's
// phase, its records, the CTI and presence notices, the row itself and,
// with the last leg, the call object. `reason` is not used.
void remove_leg(int call, int leg, str const& reason, str const& report);
// The call's phase and summary record, the row, the notices, the counters
// and the expiry scan of stale legs.
void remove_call_object(int call);

// A stop of the process: hangup_call with 503 "Service Unavailable" for
// every call object (BYE, CANCEL or the final answer, as each leg's state
// asks); the number of calls. Takes ctrl_run_mutex.
int end_all_calls();
// The call objects left. Takes ctrl_run_mutex.
int calls_left();

// Call objects removed while "idle" or "alerting", and all others.
uint32_t unanswered_call_count();
uint32_t answered_call_count();

}  // namespace vantrel
