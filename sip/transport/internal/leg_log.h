#pragma once
// Log lines about a call leg: written to the global log and also to the
// leg's tenant domain's own log (domain above 0), each when its level for
// the category allows. Any thread.

#include "foundation/str.h"

namespace vantrel {

// 1 when either log would take a line of the category and level.
int leg_log_enabled(int category, int level, int domain);
void leg_log_line(int category, int level, int domain, str const& message,
                  str const& extra = empty_str);

}  // namespace vantrel
