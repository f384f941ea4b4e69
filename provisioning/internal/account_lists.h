#pragma once
// Account lists of the provisioning values: which accounts a blank-separated
// list admits. Caller holds ctrl_run_mutex (table reads).

#include "foundation/str.h"

namespace vantrel {

// Whether any blank-separated word of `list` admits the account: "*"
// every account, "a-b" (two decimal numbers) an account whose name is a
// number from a to b, any other word an account whose name matches it as
// a dial pattern. An empty list gives `fallback`.
bool account_matches_list(int account, str const& list, bool fallback);

}  // namespace vantrel
