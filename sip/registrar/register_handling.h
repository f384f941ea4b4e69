#pragma once
// REGISTER handling: the registrar's one entry for a request that creates or
// refreshes a binding (a REGISTER, or a SUBSCRIBE the dispatcher hands over
// with exactly one usable contact). Asks call control for the account's
// policy, checks Digest credentials, answers unchanged refreshes itself
// (RRU) and reports changes (RegisterRequest). srv_run_mutex held.

#include <map>

#include "foundation/str.h"

namespace vantrel {

class sip_message;
struct reg_in;
struct set_register_policy_input;

// The request is copied where it is kept; its To tag is given here. The
// second form takes the request over (no copy).
void handle_register_request(reg_in& binding, sip_message const& request);
void handle_register_request(reg_in& binding, sip_message&& request);
// Stores the account's policy in the binding of the Call-ID and replays the
// requests that waited for it; 0 when no binding has the Call-ID.
int set_register_policy(set_register_policy_input const& input);
// New password for the binding of the Call-ID (its next request checks
// Digest again); 0 when none.
int set_binding_password(str const& call_id, str const& password);

// "eventlist" for a dialog SUBSCRIBE that supports it; else empty.
str eventlist_requirement(sip_message const& request);
// The values of all such headers split at ',' and joined with ','.
str join_header_values(sip_message const& request, str const& name, str const& compact);
// 1 when Allow-Events lists the package (any case).
int allow_events_contains(sip_message const& request, str const& package);

// The interval bounds of refreshes answered here (re-read from min_expires
// and max_expires whenever a RegisterRequest is sent).
int registrar_lower_bound();
int registrar_upper_bound();

}  // namespace vantrel
