#pragma once
// Stand-ins of phone-feature services of this folder that are built later.
// Under ctrl_run_mutex.

#include <vector>

namespace vantrel {

// The notice of an account's watchers (keys, presence, browsers) until the
// watcher hub exists: records the account while `features_standin_recording`
// is set (tests), else does nothing.
void features_standin_notify_account_watchers(int account);

extern bool features_standin_recording;
// The accounts noticed, oldest first.
extern std::vector<int> features_standin_notices;

}  // namespace vantrel
