#pragma once
// Lets GoogleTest print `str` values in failure messages.
#include <ostream>

#include "foundation/str.h"

namespace vantrel {
inline void PrintTo(str const& s, std::ostream* os) { *os << '"' << s.view() << '"'; }
}  // namespace vantrel
