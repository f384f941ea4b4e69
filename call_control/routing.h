#pragma once
// Routing a call object to its destination: the loop limit, the feature
// codes an extension may dial (call return, redial, intercom, cell phones,
// speed dial, emergency numbers, star codes), the owning account and its
// application, else the mailbox prefix or the dial plan.
// Thread-safety: ctrl_run_mutex (tables, posts).

#include "foundation/str.h"

namespace vantrel {

// Routes the call (its primary leg must exist) for the caller (0: none)
// under the dial plan; `dialled_to` is the To the caller dialled (empty when
// an application hands the call on).
void route_call_to_account(int caller, int dial_plan, int call, str const& destination,
                           str const& dialled_to);
// 1 when the call has been routed more often than `max_loop` allows;
// otherwise counts this routing and gives 0.
int check_redirection_loop(int call);
// 1 for a feature code or an emergency number of the domain; for an
// emergency number its position in the `e911` list goes to `emergency_index`.
int is_service_number(int domain, str const& number, int& emergency_index);

}  // namespace vantrel
