#pragma once
// Feature events from phones: the body of an as-feature-event subscription
// (SetForwarding, SetDoNotDisturb, SetAgentState in any namespace prefix and
// letter case) switches the account's call forwarding, do-not-disturb or
// agent state. Only the first kind present in that order is applied.
// Thread-safety: the caller holds ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

void apply_feature_event(int account, str const& body);

}  // namespace vantrel
