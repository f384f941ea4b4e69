#pragma once
// Stand-ins of services that other folders build later, each under a name
// of its own, recorded while `features_standin_recording` is set (tests).
// Under ctrl_run_mutex.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// The waiting-call directory of an agent queue (the queues'): a directory
// with the queue's name only.
str features_standin_acd_queue_directory_xml(int domain, int queue);

extern bool features_standin_recording;
// The calls recorded, oldest first.
extern std::vector<std::string> features_standin_calls;

// Schedules a call the system places itself (kind "callback": the number
// to call back and the calling-card account) at `when` (UTC seconds), until
// the scheduler of system calls is built here: records
// "kind|account|when|text1|text2" while `features_standin_recording` is set.
void features_add_wakeup_element(int account, str const& kind, int64_t when, str const& text1,
                                 str const& text2);
extern std::vector<std::string> features_standin_wakeups;

}  // namespace vantrel
