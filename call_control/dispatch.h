#pragma once
// Dispatch of the engine's events on existing legs to the application that
// owns the call: end of playback, named time-outs (with the prepaid charging
// step they drive), the end of a dialog and the codec a leg sends. Each
// finds the leg by its dialog id, reads its call object and calls one
// handler of call_event_hook (event_handlers.h).
// Thread-safety: everything runs under ctrl_run_mutex.

#include "engine_control/dialog_handlers.h"
#include "foundation/str.h"

namespace vantrel {

void handle_dialog_eof(dialog_eof_input const& input);
// "tocrg" pays the next interval of a prepaid call; every other name goes to
// the application.
void handle_dialog_timeout(dialog_timeout_input const& input);
// Detaches the leg from a leg it listened to, ends the calls that listen to
// it, tells the application (or ends the call with 486) and removes the row.
void handle_dialog_hangup(dialog_hangup_input const& input);
void handle_rtp_send_codec(dialog_codec_input const& input);

// Pays one interval of the call's first leg other than `skip` that carries
// an interval length (`cd`): the fee first (when not empty), then the price
// of `cp`; re-arms "tocrg" on `dialog`, plays the charge tone per the
// domain's `charge_beep` unless `quiet`, and sends the advice of charge.
// Without credit for the price the whole call ends with 486 "Busy Here".
void charge_call_interval(int call, int skip, str const& dialog, str const& fee, int quiet);

// The `legs` row of a dialog id (0 when none).
int leg_of_dialog(str const& dialog);
// "<what>: Call <dialog> not found", to the main log only: there is no call
// to name a domain.
void log_dialog_not_found(char const* what, int category, int level, str const& dialog);

}  // namespace vantrel
