#pragma once
// The REST interface: an administrator's program reads and changes one
// domain's configuration (its primary name, its names, its administrators
// and its twelve limits) at rest/domain/<name or "self">/config and the
// global settings at rest/system/config, with GET and PUT of JSON. Only
// sessions of the administrator types may use it. A PUT names a domain by
// one of its own names only; the secret settings are never read out, and
// the key of the encrypted columns is never written.
// Threads: main thread, inside the request dispatch, with ctrl_run_mutex.

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// The dispatcher's entry for every request whose first path component is
// "rest"; `file` is the path without leading "/" and without its query.
// Sends exactly one answer: 200 "Ok" with JSON, 403 "Permission Denied"
// (a session of another type, checked after the resource exists) or 404
// "notfound" (no such resource or domain, or a method other than GET and
// PUT, which is also logged).
void handle_rest_request(http_request& connection, str const& method, str const& file,
                         str const& body);
// The resources, for an existing domain.
void rest_domain_config(http_request& connection, int domain, str const& method,
                        str const& body);
void rest_system_config(http_request& connection, str const& method, str const& body);
// Whether the connection's session is of an administrator type.
bool rest_session_is_admin(http_request const& connection);
// Whether the name is free for the domain: no `domain_alias` row has it, or
// the first one belongs to that domain (0: the first names no domain).
bool alias_available_for_domain(int domain, str const& name);

}  // namespace vantrel
