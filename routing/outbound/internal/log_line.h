#pragma once
// One log line of outbound routing: to the system log when its category and
// level are enabled and, for a domain id of 1 or more, to that domain's log
// when the domain's level allows. No state of its own.

#include "foundation/str.h"

namespace vantrel {

void outbound_log(int category, int level, int domain, str const& message);
// Whether outbound_log would write anything (lines that cost work to build
// are built only then).
int outbound_log_wanted(int category, int level, int domain);

}  // namespace vantrel
