#pragma once
// Page permissions: the named page flags that "start_enabled" and
// "end_enabled" regions test, and the JSON list of all domains that the
// administrator pages load ("load-domains"). The session rights they build
// on (session_is_admin, dom_admin_access_allowed, ...) are the web server's
// (web/server/sessions.h).
// Threads: main thread, ctrl_run_mutex held (settings and tables).

#include "foundation/json.h"
#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// Whether the page flag is enabled for the connection's session (an id
// that names no session has none). Names are compared byte for byte; a name
// that is not a flag is never enabled.
bool page_flag_enabled(http_request const& request, str const& flag);
// The number of page flags there are (every one has its rule).
constexpr int page_flag_count = 40;

// For an administrator session: `result` becomes {"<id>":{"name":"..."}, ...}
// over every domain in ascending id, members joined by "," and a line feed.
// For any other session `result` stays as it was.
void json_domain_list(str const& session_id, str& result);
// The JSON action "load-domains" as the web server's hook calls it.
void json_load_domains(str const& session_id, json const& request, int& code, str& text,
                       str& reply);

}  // namespace vantrel
