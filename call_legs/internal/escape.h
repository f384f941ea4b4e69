#pragma once
// HTML escaping of peer texts in the legs' status rows, under a name of its
// own until the web layer's escaping is reachable from here. No state.

#include "foundation/str.h"

namespace vantrel {

// &, <, >, " and ' as character references; other bytes unchanged.
str legs_html_escape(str const& text);

}  // namespace vantrel
