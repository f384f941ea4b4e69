#pragma once
// Stand-ins of csta_group_hook until the click-to-dial calls land: each
// records its call ("start_c2d_call|account|source|destination") and
// returns the empty Call-ID.
// Thread-safety: ctrl_run_mutex held.

#include <string>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

str csta_standin_start_c2d_call(int account, str const& source, str const& destination);
str csta_standin_start_c2d2_call(int account, str const& source, str const& destination);

// The recorded calls, oldest first. Calls are recorded only while
// `csta_standin_recording` is set (tests set it); the running program
// leaves it off, so the list does not grow with every request.
extern std::vector<std::string> csta_standin_calls;
extern bool csta_standin_recording;

}  // namespace vantrel
