#pragma once
// Ringing an extension: direct dial decides, in a fixed order, whether a call
// to an account is refused, forwarded, sent to voice mail, rung or handed to
// another application, and which timers watch the ringing. Also the outcome
// operations the other attendant handlers share (busy, unavailable,
// redirect, mailbox, failure, transfer back).
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class attendant;

void attendant_direct_dial(attendant& a);
void attendant_busy(attendant& a);
void attendant_unavailable(attendant& a);
void attendant_redirect(attendant& a, str const& destination, str const& reason);
void attendant_reject_anonymous(attendant& a);
void attendant_to_mailbox(attendant& a, str const& reason, int selection);
void attendant_fail(attendant& a, str const& state, int code, str const& reason);
void attendant_transfer_back(attendant& a);
void attendant_dial_name_target(attendant& a, str const& text);
void attendant_note_missed_call(attendant& a);
void attendant_hangup_busy(attendant& a);
void attendant_ask_name(attendant& a);
// The anonymous caller has said the name: rings the target, whose answer
// goes through screening. False when the target cannot be reached (the call
// went on through attendant_unavailable).
bool attendant_anonymous_intercept(attendant& a);
void attendant_stop_fax_detection(attendant const& a);
bool is_callers_own_extension(attendant const& a, str const& text);
bool is_anonymous_caller(str const& number);
bool domain_uses_canonical_headers(int domain);
// A forwarding destination of the target, cleaned to a number of the domain.
str attendant_destination(attendant const& a, char const* column);

}  // namespace vantrel
