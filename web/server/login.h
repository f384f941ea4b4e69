#pragma once
// The dispatcher's branches that make, turn and end web sessions: the
// log-in page and its form (system administrator, global and domain
// administrators, account users), log-out, the restore of a remembered
// session from its cookie, the one-shot administrator post "post.htm", and
// pages fetched with Basic credentials. Logs show a session's tag, never
// its id. A start page given by the log-in form is followed only when it
// is a relative page name of this server.
// Threads: main thread, with ctrl_run_mutex held.

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// "login.htm" requested without a session: the log-in step on a session
// made for this request alone (none is stored and no cookie set before a
// log-in). Logged in, the session is stored under a new id, which the
// cookie carries; otherwise the page, and the pages it names with "allow"
// may be fetched without a session from then on (login_page_allows).
void login_page_without_session(http_request& connection, str const& request, str const& path);
// Whether the log-in page, as last served, names the path with "allow".
bool login_page_allows(str const& path);
// "login.htm" requested with a session: the session turns back into a
// log-in session (only "langsel" and "wrong_password" stay), then as
// login_session_request.
void login_page_with_session(http_request& connection, str const& request, str const& path);
// Any request of a log-in session: a page its variable "allow" names, else
// the log-in form's fields are checked. Logged in, the session moves to a
// new id and the browser is sent to the session's start page with a cookie
// "session=<id>; Path=/; HttpOnly; SameSite=Lax" (and "; Secure" over
// HTTPS); with "login_cookie" "true" the session lives `cookie_duration`
// and the cookie, as long, carries a remembered log-in's secret
// ("<id>-<name>-<kind>-<secret>", remembered_logins.h). Otherwise the
// log-in page again, "wrong_password" set when a name was given. Every
// failed log-in (a wrong password, an unknown name, a domain that is gone)
// is logged ("Login attempt with wrong password from IP address %s"),
// counted for the address black list and held back five seconds.
void login_session_request(http_request& connection, str const& request, str const& path);
// "logout.htm" with a session: the session is erased right after, its
// remembered log-in is forgotten, the cookie emptied, and the browser goes
// to the log-in page.
void logout_session(http_request& connection, str const& request);
// A request without session whose cookie id has 20 characters: the
// session of a remembered log-in ("id-name-kind-secret") is made again,
// under a new id that the answer's cookie carries, when the server knows
// the secret and the log-in's password is unchanged; `path` becomes the new
// session's start page. Nothing is answered here.
void restore_session(http_request& connection, str const& request, str& path);
// "post.htm" without a session: one form command with the system
// administrator's credentials in the parameters; no session is left.
void one_shot_admin_post(http_request& connection, str const& request);
// A page without session whose parameter "auth" is "basic": the page for
// the account of the Basic credentials, after its setting ("name",
// "value") and recording command ("rec") are carried out.
void basic_credentials_page(http_request& connection, str const& request, str const& path);

}  // namespace vantrel
