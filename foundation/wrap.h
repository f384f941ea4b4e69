#pragma once
// Line wrapping: break_lines re-wraps e-mail text at blanks keeping the
// hanging indent of list items; fold_lines folds long iCalendar lines
// (RFC 5545 §3.1). No state; break_lines may write a log line.

#include "foundation/str.h"

namespace vantrel {

// Every line re-wrapped at blanks to at most `width` characters where a blank
// allows it; continuation pieces of "- " and "o " items get a hanging indent.
// Every output line ends with CR LF. A word longer than the room is emitted
// whole (with a level-9 log line).
str break_lines(str const& text, int width);

// Lines longer than `width` octets (at least 3) folded with CR LF and one
// blank, preferring to fold before a blank and never inside a UTF-8
// character (a line too narrow for a character gets the whole character).
// The last line has no CR LF.
str fold_lines(str const& text, int width);

}  // namespace vantrel
