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
// and none of its output. A page that holds a tenant's own text
// (session_web_file) goes to an administrator with the policy
// tenant_page_policy.
void serve_web_file(http_request& request, str const& name, str const& if_modified_since,
                    int domain, int account);

// A file of the web interface for the request's session: read_web_file for
// the domain and account, except for an administrator session and a
// tenant's own file (file_store.h tenant_override): a script, style sheet
// or other static file is then the system's, and a page or an included
// template marks the answer for tenant_page_policy.
str session_web_file(http_request const& request, str const& name, str& modified, int domain,
                     int account);

// The header an administrator's page with a tenant's text goes out with: no
// script but the server's own files (no inline script, no event
// attribute), nothing fetched from elsewhere, forms only to this server.
constexpr char tenant_page_policy[] =
    "Content-Security-Policy: default-src 'self'; script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data:; object-src 'none'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'self'\r\n";

// Whether the template refuses the session: its first "permission" tag
// names a level the session does not have (page_permitted). A form sent to
// such a page runs no command (a refused request changes nothing).
bool page_refuses_session(http_request const& request, str const& name);

// Whether a static file with that last-modified text is unchanged for the
// browser: the first five blank-separated words of both are equal.
bool unchanged_since(str const& modified, str const& if_modified_since);

}  // namespace vantrel
