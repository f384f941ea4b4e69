#pragma once
// The stand-ins of the call records' hook groups (routing/records/neighbours.h)
// and of the record delivery: each writes one log line (category general,
// level 6) saying what its owner would do.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

void records_standin_send_email_to_list(str const& addresses, str const& subject,
                                        str const& body, str const& content_type);
// The value itself.
str records_standin_caller_display_text(str const& value, int domain, str const& note);
// Writes the 19 header names (joined by `cdr_field_seperator`) first when
// the file is new or empty, then the line, in one append.
int records_standin_append_cdr_line(str const& path, str const& line);
// "anonymous".
str records_standin_anonymous_text(int domain);

}  // namespace vantrel
