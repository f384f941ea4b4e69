#pragma once
// CSTA application sessions: the log-in that opens one (an entry of type
// user in the web server's `sessions`, carrying the variables "domain",
// "login_name", "user", "tcp_socket" and "appid"), its expiry on the
// control timer queue, its reset and stop, the clean-up that ends it with
// its monitors, the session check of every other request, and the rows of
// the administrators' session list. A session outlives its connection.
// Thread-safety: main thread and control timer thread, ctrl_run_mutex held.

#include "foundation/str.h"
#include "web/server/hooks.h"

namespace vantrel {

// Request handlers (answers framed with the request's invoke id).
void csta_start_application_session(csta_call& call);
void csta_reset_application_session_timer(csta_call& call);
void csta_stop_application_session(csta_call& call);

// Ends the session of the id: removes its monitors and the session. The
// expiry callback; an id that names nothing changes nothing.
void csta_session_cleanup(str const& id);

// Whether the id names a session; otherwise logs that the request (its
// lower-cased root name) came on an invalid session.
int csta_session_valid(str const& id, str const& request_key);

// The seconds a session is granted: the requested text as a number (0 when
// it is none, never below 0), at most the setting nat_tcp2; without a text
// nat_tcp2 itself.
int csta_granted_duration(str const& requested);

// The CTI session of the request's connection; null when its id names none.
session const* csta_connection_session(csta_call const& call);

// Whether the session is a CTI application session (it has "tcp_socket").
bool is_csta_session(session const& s);

// The administrators' list: per CTI session holding monitors one table row
// of session id, monitor id and device (the latest monitor of the session),
// ordered by session id, each row CR LF ended.
str csta_session_rows();

}  // namespace vantrel
