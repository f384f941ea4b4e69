#pragma once
// The web file sender: answers the request for one file of the web
// interface. Page templates (the second dot-field of the name "htm",
// "html", "xml" or "txt"), scripts (".js") and CSV files (".csv") are
// expanded and sent with the no-cache headers; any other file is sent as
// stored, with Last-Modified, public caching and 304 for an unchanged file
// when it has a date. Also the logo "img/l11.gif" (the file named by the
// setting app_logo, else the built-in logo) and the 404 and 403 pages.
// Threads: main thread, ctrl_run_mutex held.

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// What the name says the file is.
enum class web_file_kind { page, script, csv, static_file };
web_file_kind web_file_kind_of(str const& name);

// Queues exactly one answer. With a session the file is looked up for the
// session's page variables "domain" and "id"; without one for `domain` and
// `account` (0: none). `if_modified_since` is the request's header value
// (empty for none). A refused template ("permission") gets the 403 page
// and none of its output.
void serve_web_file(http_request& request, str const& name, str const& if_modified_since,
                    int domain, int account);

// Whether a static file with that last-modified text is unchanged for the
// browser: the first five blank-separated words of both are equal.
bool unchanged_since(str const& modified, str const& if_modified_since);

}  // namespace vantrel
