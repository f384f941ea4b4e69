#pragma once
// The external-call application once a number is dialled: the outgoing
// leg's progress, answer and failure (with failover and alternative
// numbers), the hang-ups and the dialog time-outs of the call.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"
#include "routing/extcall/extcall.h"

namespace vantrel {

void extcall_on_progress(extcall& e, int has_sdp);
void extcall_on_answer(extcall& e);
// `dialog` is the engine dialog id of the leg that failed.
void extcall_on_failure(extcall& e, int status, str const& reason, str const& dialog);
void extcall_on_hangup(extcall& e, int leg, int primary);
void extcall_on_timeout(extcall& e, str const& reason, str const& argument, int leg);

}  // namespace vantrel
