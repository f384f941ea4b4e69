#pragma once
// A new incoming call as the engine reports it: the answer to its dialog
// policy (who authenticates the caller and how), and the identification of
// caller, trunk, destination and domain that admission builds on. Numbers
// are brought into global form here.
// Thread-safety: everything runs under ctrl_run_mutex (table reads, posts).

#include "engine_control/dialog_handlers.h"
#include "foundation/str.h"

namespace vantrel {

// ---- dialog policy ---------------------------------------------------------------------------
// Answers GetDialogPolicy with one SetDialogPolicy: loopback and trunk
// callers pass without credentials, extensions authenticate with their own.
void handle_dialog_policy(get_dialog_policy_input const& input);
// The answer for a caller that is an extension: refused for a `euse` of
// "none", "mailbox" or "noreg", else its credentials and authorised addresses.
void dialog_policy_for_extension(int account, get_dialog_policy_input const& input);

// ---- caller and destination ------------------------------------------------------------------
// When both are set: the trunk stays (and the account goes) when the trunk
// has associated addresses (`aadr`), else the account stays.
void resolve_trunk_or_account(int& trunk, int& account);
// SetDialogCredentials with the trunk's registration user and password, for
// challenges the trunk sends within the dialog ("", "0": nothing).
void set_trunk_credentials(str const& dialog_id, str const& trunk);
// 1 when the number is one of the domain's `e911` words.
int is_emergency_number(int domain, str const& number);
// 1 for "911" and the domain's emergency numbers.
int is_emergency_call(int domain, str const& number);
// A header or URI text with its user in global form by the country and area
// code; "user=phone" added when asked and no "user" parameter is there, a
// missing "+" added for `no_plus`. Unchanged parts keep their text.
str global_form_header(str const& text, str const& country_code, str const& area_code,
                       int add_user_phone, int no_plus);
str global_form_uri(str const& text, str const& country_code, str const& area_code,
                    int add_user_phone);

// The working values of one incoming call (identification to admission).
struct incoming_call {
  int caller = 0;         // calling extension, 0 for none
  int caller_domain = 0;  // domain of the caller's address
  int trunk = 0;          // 0 for none and for the loopback trunk
  int loopback = 0;
  int inter_office = 0;
  int cell_phone = 0;
  str diversion_reason;
  str caller_number;  // global form (trunk and loopback calls)
  int dial_plan = 0;
  str from, to, request_uri;
  str destination;  // the URI routing uses; empty: not identified
  int destination_account = 0;
  int destination_domain = 0;
  str cmc;
  int domain = 0;  // the call's domain (0: none)
};

// Fills the record from the event. 0 when the call was refused here (no
// trunk and no account: SetDialogState 404 "Not Found" posted), else 1; an
// unidentified destination leaves `destination` empty.
int identify_incoming_call(get_dialog_state_input const& input, incoming_call& call);

}  // namespace vantrel
