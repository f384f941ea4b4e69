#pragma once
// JSON actions: scripts and programs post an object whose member "action"
// names the operation (list domains, trunks, music on hold, call records
// and recordings; load and save translations; create a domain). The rights
// are checked here before a handler runs: a refused list is answered 200
// "Ok" with an empty body, "create-domain" from neither an administrator's
// session nor a trusted script without a session, and anything unknown,
// 404 "Not Found".
// Threads: main thread, with ctrl_run_mutex held.

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// `rights` is 0 (administrator) for a request from an address of
// `soap_trusted_ip`, else 4; the session is the connection's. `code`,
// `text` and `reply` come in as 200, "Ok" and empty.
void handle_json_action(http_request const& connection, int rights, str const& body, int& code,
                        str& text, str& reply);

}  // namespace vantrel
