#pragma once
// Stand-ins of services that other folders build later, each under a name
// of its own, recorded while `features_standin_recording` is set (tests).
// Under ctrl_run_mutex.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

extern bool features_standin_recording;
// The calls recorded, oldest first.
extern std::vector<std::string> features_standin_calls;

}  // namespace vantrel
