#pragma once
// The one road by which call applications reach a trunk or another local
// party by number: permission, dial plan, rating and credit, CO line, trunk
// headers, the new `legs` row and the StartDialog request. Call under
// ctrl_run_mutex (from an application's event handler).

#include "foundation/str.h"

namespace vantrel {

// Results of place_outbound_call; callers treat every value but 0 as failure.
constexpr int placed = 0;               // a trunk or loopback leg started, or the extension rings
constexpr int place_no_route = 1;       // no plan, no match, or no such local account
constexpr int place_no_rate = 2;        // the trunk has rates and none matches
constexpr int place_no_credit = 3;      // the credit does not cover the first charge
constexpr int place_busy = 4;           // no CO line, or the extension is unreachable or busy
constexpr int place_handed_over = 5;    // another local account's application took the call
constexpr int place_not_permitted = 6;  // the account may not call out, or a "-" entry matched

// Starts the outgoing leg of the call object for the account towards the
// destination (a number, or a sip/sips URI). Only dial-plan entries above
// `start_preference` are tried (the smallest int at first, the failed leg's
// `prio` on failover). `cell` marks a cell-phone leg. `new_leg` receives the
// leg row started (left unchanged when none was).
int place_outbound_call(int& new_leg, int call, int calling_leg, int account,
                        str const& destination, int start_preference, int cell);

}  // namespace vantrel
