#pragma once
// Stand-ins of phone-feature services of this folder that are built later.
// Under ctrl_run_mutex.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// The notice of an account's watchers (keys, presence, browsers) until the
// watcher hub exists: records the account while `features_standin_recording`
// is set (tests), else does nothing.
void features_standin_notify_account_watchers(int account);

extern bool features_standin_recording;
// The accounts noticed, oldest first.
extern std::vector<int> features_standin_notices;

// Schedules a call the system places itself (kind "callback": the number
// to call back and the calling-card account) at `when` (UTC seconds), until
// the scheduler of system calls is built here: records
// "kind|account|when|text1|text2" while `features_standin_recording` is set.
void features_add_wakeup_element(int account, str const& kind, int64_t when, str const& text1,
                                 str const& text2);
extern std::vector<std::string> features_standin_wakeups;

}  // namespace vantrel
