#pragma once
// Transfers by REFER (DialogRefer, and the CTI and web requests that build
// the same event): parking the other party on an orbit, the blind transfer
// that routes the other party to the Refer-To target, and the attended
// transfer that joins the other party with the party of the call named by
// Replaces. Also the web phone's transfers and the moving of a leg into
// another call.
// Thread-safety: everything runs under ctrl_run_mutex.

#include "engine_control/dialog_handlers.h"
#include "foundation/str.h"

namespace vantrel {

void handle_dialog_refer(dialog_refer_input const& input);

// An attended transfer of the account's own leg in the call of `leg` to the
// target address, replacing the dialog named by `replaces`.
void transfer_with_replaces(str const& account, str const& replaces, str const& referred_by,
                            str const& target, int leg);

// A blind transfer of the far party of the call with the SIP Call-ID to the
// destination in the account's domain; the account's own legs end. No owner
// check: callers pass the user's own call.
void transfer_call_to(str const& account, str const& call_id, str const& unused,
                      str const& destination);

// A blind transfer keeps the transferor's dialog until the new call has a
// final status: its phone then gets a NOTIFY with that status line
// (message/sipfrag, RFC 3515 §2.4.4) and the dialog ends with 486. The leg
// itself counts as terminated from the REFER on.
// Reports the status to the transferor waiting for `call`, if any, and
// ends its dialog; the rest of the call is left as it is.
void report_transfer_result(int call, int code, str const& reason);
// The leg of the transferor waiting for `call`, 0 for none.
int awaiting_transferor(int call);
// Drops what a removed call object still waited for.
void forget_transfer(int call);

// Moves leg `moved` out of its call into `call` and connects it with
// `anchor`; the call it left ends.
void bridge_leg_into_call(int call, int moved, int anchor);

}  // namespace vantrel
