#pragma once
// The control side of registrations: decides on every RegisterRequest of the
// engine (a new or changed REGISTER binding or event subscription), limits
// and grants its lifetime, writes or deletes its `registrations` row,
// answers RegisterResponse and sends the first notifications; keeps rows of
// refreshed bindings alive (RRU), removes those the engine dropped
// (RegisterExpires) and hands the engine an account's credentials
// (GetRegisterPolicy -> SetRegisterPolicy).
// Thread-safety: every operation runs on the control half with
// ctrl_run_mutex held (the engine-control pump's thread); the cached expiry
// limits are written only here, under that lock.

#include "engine_control/registration.h"
#include "foundation/str.h"

namespace vantrel {

// Event packages accepted in a RegisterRequest: "" (REGISTER),
// "message-summary", "xml-message-summary", "dialog", "as-feature-event",
// "presence", "presence.winfo".
void registration_request(registration_request_input const& input);
// A refresh the engine answered itself: moves the row's expiry.
void registration_request_update(str const& call_id, unsigned cseq, str const& expires,
                                 str const& body);
// The engine dropped the binding: its row goes.
void registration_expired(str const& call_id);
// Answers SetRegisterPolicy with the From extension's credentials.
void register_policy_request(get_register_policy_input const& input);
// 1 when the watcher may subscribe to the dialogs of the watched account:
// the same account, an empty users.dialog_subscribe list of the watched
// account, or a pattern of that list matching the watcher's name.
int may_subscribe_dialog(int watched, int watcher);
// 1 when the comma-separated option list (parameters after ';' ignored)
// holds the tag, compared without regard to case.
int has_option_tag(str const& list, str const& tag);
// Reports a registration change of the account as its extension's
// log_register asks: a log line at that level, an e-mail to the domain's
// administrators, and always the extension's status report.
void registration_notice(int account, str const& message);

// The expiry limits last read from min_expires and max_expires (0 before the
// first accepted request with an expiry).
int registration_min_expires();
int registration_max_expires();

}  // namespace vantrel
