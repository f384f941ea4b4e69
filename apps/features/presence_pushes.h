#pragma once
// State pushes to browsers on websockets: an account's user state to the
// connections of its domain, and the call list of each watching
// connection's view (a system administrator's connection, domain 0, sees
// every domain; a user's connection only the calls it has a leg in). The
// connections are the web server's, reached through browser_hook.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

void websocket_push_user_state(int account, int domain);
// The "call-state" text of the domain's calls (0: all), restricted to the
// calls in which the account has a leg when it is not 0.
str call_state_json(int domain, int account);
void websocket_push_call_state(int domain);

}  // namespace vantrel
