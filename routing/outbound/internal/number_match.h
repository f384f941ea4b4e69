#pragma once
// An exact matcher for the regular expressions that the dial-plan number
// notation produces: it backtracks into groups, alternatives and counts, so
// "^(1[0-9]{2}|1[0-9]{3})@.*" matches a four-digit number and a "*" part may
// match nothing. No state; no lock; the work per call is bounded.

#include "foundation/regex.h"
#include "foundation/str.h"

namespace vantrel {

// Steps after which number_pattern_substitute gives up with no match.
constexpr long number_match_max_steps = 200000;

// Searches the subject for the pattern (leftmost start, greedy counts, the
// first alternative that lets the rest match) and builds the replacement as
// regex_substitute does ("\1".."\9" groups, "\c" the escape's text or c).
// Empty when there is no match or the whole match is empty.
str number_pattern_substitute(str const& subject, str const& pattern, str const& replacement,
                              int fold, regex_escapes const& escapes);

}  // namespace vantrel
