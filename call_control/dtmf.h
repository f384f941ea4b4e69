#pragma once
// Keys pressed on a call's legs (DialogDTMF): the leg's recent digit
// sequence, the sequences call control acts on itself (the domain's
// recording codes, "##" from an extension's cell phone) and the digit handed
// to the application that owns the call.
// Thread-safety: everything runs under ctrl_run_mutex.

#include "engine_control/dialog_handlers.h"
#include "foundation/str.h"
#include "foundation/timestamp.h"

namespace vantrel {

void handle_dialog_dtmf(dialog_dtmf_input const& input);

// 1 when the leg has no digit yet or its last digit came at least `ms`
// milliseconds before `now`.
int dtmf_sequence_expired(int leg, int ms, rtimestamp now);

}  // namespace vantrel
