#pragma once
// Url-encoded form data (the query of a request and bodies of type
// application/x-www-form-urlencoded) decoded into a map of field names to
// texts. The dispatcher, the form intake and provisioning use these; the
// multipart parser stores its parts with add_form_field too.
// No state, no lock.

#include <map>

#include "foundation/str.h"

namespace vantrel {

// Adds the fields of an url-encoded text to the map: "&" and "?" separate
// fields, "=" ends a name, "+" is a blank, "%XY" the byte 16 X + Y (a byte
// that is no hex digit counts as 32; a "%" among the last two bytes stays).
// A field without a name is dropped. Never fails.
void parse_form_urlencoded(str const& text, std::map<str, str>& fields);

// Stores one decoded field: the name lower-cased (ASCII), the value trimmed
// of blanks, tabs, CR and LF. A name ending in "[]" is a list: the value is
// appended, after a blank, to the text stored under the name without "[]"
// (so a list's text begins with a blank). Any other name replaces its text.
void add_form_field(std::map<str, str>& fields, str const& name, str const& value);

}  // namespace vantrel
