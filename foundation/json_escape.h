#pragma once
// Escapes that make texts fit for JSON strings and for JSON handed to a
// script string inside a web page. Pure functions: no state, no lock; any
// thread may call them.

#include "foundation/str.h"

namespace vantrel {

// The text made fit to stand between the double quotes of a JSON string (the
// quotes are not added). Printable ASCII without '"' and '\' comes back
// unchanged; otherwise the text is read as UTF-8 and the result is plain
// ASCII: named escapes for '"', '\', BS, FF, LF, CR and TAB, "\uXXXX" for every
// other unit outside 0x20..0x7E (characters beyond U+FFFF as a surrogate
// pair; a byte that is not valid UTF-8 as the unit of its own value).
str json_escape(str const& text);

// "JSON.parse('" + script_string_escape(text) + "')": a script expression
// that yields the JSON value of `text`.
str json_script_literal(str const& text);

// The text made safe inside a script string in single or double quotes:
// backslash, both quotes, CR, LF, '<', U+2028 and U+2029 are escaped, so that
// neither the string nor the surrounding script element can be closed.
str escape_single_quotes(str const& text);

}  // namespace vantrel
