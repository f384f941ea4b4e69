#pragma once
// Bodies of type multipart/form-data (the upload forms) split into the
// request's form fields, then handed to the form-command handler.
// Runs on the main thread with ctrl_run_mutex held; no state of its own.

#include <map>

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// Adds the parts of a multipart body to `fields`. The closing delimiter
// (CR LF "--" boundary "--") must be in the body; without it, or with an
// empty boundary, nothing is added and the result is false. Each part is
// stored under its "name" parameter as sent (no lower-casing; a part
// without one under the empty name); a name ending in "[]" appends to a
// list field as the url-encoded fields do. A part with a "filename"
// parameter is a file: its content is kept byte for byte. A text part is
// trimmed of leading and trailing blanks and tabs (CR and LF stay), with a
// log line that names the field and the number of bytes removed. `domain`
// (0: none) also receives the log lines.
bool split_multipart(str const& body, str const& boundary, std::map<str, str>& fields,
                     int domain);

// The dispatcher's entry for a multipart POST: the parts go into the
// request's parameters, then post_file runs with the path. A body that
// ends before its closing delimiter is answered "400 Bad Request" with a
// log line, and no command runs.
void parse_multipart(http_request& request, str const& path, str const& body,
                     str const& boundary);

}  // namespace vantrel
