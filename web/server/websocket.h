#pragma once
// Websocket connections: the accept key of the upgrade answer (RFC 6455
// §4.2.2), the frame reader that takes a websocket connection's input, and
// the keep-alive routine. Frames are not read yet: their bytes are dropped
// and no ping is sent, so a websocket connection lives until its idle
// time-out.
// Threads: main thread and control timer thread, with ctrl_run_mutex held.

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// Seconds from the upgrade to the first keep-alive.
constexpr int websocket_keepalive_seconds = 60;

// The "Sec-WebSocket-Accept" value for the client's "Sec-WebSocket-Key":
// Base64 of the SHA-1 of the key and the protocol's GUID.
str websocket_accept_key(str const& key);
// Takes the connection's `input` (the caller empties it afterwards).
void read_websocket_frames(http_request& connection);
// Routine of `websocket_keepalive_timer` (connection id).
void websocket_keepalive_tick(int connection_id);

}  // namespace vantrel
