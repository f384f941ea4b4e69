#pragma once
// The command protocol of websocket connections: the JSON commands of the
// user portal, the operator pages and the web phones (watch the state of a
// domain, place, hold, transfer, record and clear calls, note a call in a
// CRM, the browser calls of the WebRTC gateway). Each command runs with the
// rights of the connection's session; a command whose right fails is
// dropped without an answer.
// Threads: main thread, with ctrl_run_mutex held.

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// Who sends a command: the account and domain of the connection's session
// (its variables "id" and "domain", 0 when missing or without a session)
// and the session's type.
struct websocket_context {
  int account = 0;
  int domain = 0;
  int type = 4;  // session::session_t; 4 (log-in only) without a session
};
websocket_context websocket_context_of(http_request const& connection);

// Carries out one command (the payload of a text or binary message); every
// answer goes to the same connection. A message whose third colon-separated
// field, cut at its first "}", reads "null" is dropped unparsed; an unknown
// action logs "Received unknown action %s" (web server, level 5).
void process_websocket_command(http_request& connection, str const& text);

// Whether the account takes part in the call object: account and domain are
// not 0, the call is in that domain and one of its legs is the account's.
bool user_owns_call(int call, int account, int domain);
// Whether the session may end the call: an administrator always, a domain
// administrator in its own domain, anybody whose own call it is.
bool may_clear_call(int call, websocket_context const& who);

// The user and host of an account's name-addr text: the part between the
// first "<" and the next ">" without the scheme before its first ":", or
// the whole text when it has no "<".
str websocket_user_address(str const& header);

}  // namespace vantrel
