#pragma once
// Camp-on: a caller who finds an extension busy or unanswered leaves a
// callback request (a row of `autocallback`). When both sides are free the
// system calls the requester back and, on its consent, rings the target.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class attendant;

// Whether the callback offer may be made to the caller of the call:
// `camp_enabled` (domain, else global), the target's black and white
// lists, a known cell phone of the domain, else only extensions.
bool camp_on_allowed(int call, int caller_leg, int domain, int target);
// The first valid request with the account as target (side 0) or as
// requester (side 1), or 0. Requests of a domain whose `camp_enabled` is
// "false", and requests as old as a numeric `camp_enabled` (seconds) or
// older, are deleted on the way.
int find_camp_on_entry(int account, int side);
// The account became free: starts at most one pending request that
// concerns it.
void check_camp_on(int account);
// Starts the callback of the request, or leaves it pending (requester in
// do-not-disturb or without a registration, or the call not placed).
void start_camp_on_callback(int row);
// Makes the attendant call a camp call towards the named target.
void attendant_enter_camp_call(attendant& a, str const& target);

}  // namespace vantrel
