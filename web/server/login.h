#pragma once
// The dispatcher's branches that make, turn and end web sessions: the
// log-in page and its form, log-out, the restore of a remembered session,
// the one-shot administrator post "post.htm", and pages fetched with Basic
// credentials. Until log-in is built, "login.htm" is sent as a file and the
// other branches send the browser to "/login.htm"; no session is made.
// Threads: main thread, with ctrl_run_mutex held.

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// "login.htm" requested without a session: a new log-in session and the page.
void login_page_without_session(http_request& connection, str const& request);
// "login.htm" requested with a session: the session turns back into a
// log-in session, then as login_session_request.
void login_page_with_session(http_request& connection, str const& request, str const& path);
// Any request of a log-in session: the pages it may fetch, the log-in form.
void login_session_request(http_request& connection, str const& request, str const& path);
// "logout.htm" with a session.
void logout_session(http_request& connection, str const& request);
// A request without session whose cookie id has 20 characters: the session
// of a remembered log-in is made again when the cookie proves it; `path`
// may change to the session's start page. Nothing is answered here.
void restore_session(http_request& connection, str const& request, str& path);
// "post.htm" without a session: one form command with administrator
// credentials in the parameters.
void one_shot_admin_post(http_request& connection, str const& request);
// A page without session whose parameter "auth" is "basic".
void basic_credentials_page(http_request& connection, str const& request, str const& path);

}  // namespace vantrel
