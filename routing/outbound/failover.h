#pragma once
// Whether a failed trunk call may try the next dial-plan entry (the trunk's
// `failover` policy), and the notice that tells the administrators that the
// trunk failed. Call under ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// 1 when the trunk's policy allows the next entry for this SIP status
// ("always"; "only_5xx": 500 and above, and 408; "except_busy": all but
// 486); the notice is sent first. 0 otherwise, without a notice.
int failover_applies(int trunk, int status, str const& destination);

// The notice of the trunk failure, switched by email_trunk_failover.
void send_trunk_failure_notice(int trunk, int status, str const& destination);

}  // namespace vantrel
