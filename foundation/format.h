#pragma once
// str_format: the printf-like builder of every text of the system.
// Conversions: %d (with 0 flag and width), %u, %c, %s (str), %S (C string),
// %x (four upper-case hex digits), %h/%H (bytes as hex), %m (XML-escaped
// str), %j (quoted JSON string), %%. Every argument is passed through its
// typed identity function: str::arg_str, str::arg_cstr, str::arg_int,
// str::arg_unsigned_int, str::arg_char, str::arg_unsigned_char.

#include "foundation/str.h"

namespace vantrel {

str str_format(char const* format, ...);

}  // namespace vantrel
