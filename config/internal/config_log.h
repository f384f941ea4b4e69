#pragma once
// One log line of the configuration database: written only when the log
// level of its category allows it. Thread-safe (the logging module locks).

#include "foundation/log.h"
#include "foundation/str.h"

namespace vantrel {

void config_log(int category, int level, str const& message);

}  // namespace vantrel
