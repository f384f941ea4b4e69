#pragma once
// Websocket connections (RFC 6455): the accept key of the upgrade answer,
// the frame reader that takes a websocket connection's input and hands each
// whole message to the command handler, the frame writer of everything the
// system pushes to a browser, and the keep-alive pings. Frames sent are
// never masked and never fragmented; frames received are unmasked when
// masked, fragments joined, and a message above websocket_max_message
// closes the connection with status 1009.
// Threads: main thread and control timer thread, with ctrl_run_mutex held.

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// Seconds from the upgrade to the first keep-alive.
constexpr int websocket_keepalive_seconds = 60;
// Seconds from the command "avoid-disconnect" to the next keep-alive.
constexpr int websocket_avoid_disconnect_seconds = 10;
// The largest message (a frame, or fragments joined) a connection may send.
constexpr int websocket_max_message = 1024 * 1024;

// Opcodes (RFC 6455 §5.2).
enum websocket_opcode : int {
  websocket_continuation = 0,
  websocket_text = 1,
  websocket_binary = 2,
  websocket_close = 8,
  websocket_ping = 9,
  websocket_pong = 10,
};

// Close status codes used here (RFC 6455 §7.4.1).
constexpr int websocket_status_too_big = 1009;

// The "Sec-WebSocket-Accept" value for the client's "Sec-WebSocket-Key":
// Base64 of the SHA-1 of the key (blanks, tabs, CR and LF trimmed) and the
// protocol's GUID.
str websocket_accept_key(str const& key);

// Appends the connection's `input` to its `websocket_input_buffer` (the
// caller empties `input` afterwards) and consumes every complete frame at
// its front, in order: text and binary messages go to
// process_websocket_command, each handled to the end before the next frame;
// pings are answered with a pong of the same payload; a close is answered
// with a close of the same status and ends the connection once that is out;
// pongs and reserved opcodes are dropped. A partial frame waits for more
// bytes. An announced length or a joined message above
// websocket_max_message sends a close with 1009, logs, and ends the
// connection; nothing more is read from it.
void read_websocket_frames(http_request& connection);

// One final, unmasked frame with the payload, queued on the connection in
// one piece (through TLS on a secure connection).
void send_websocket_frame(http_request& connection, int opcode, str const& payload);
// The frame's bytes: header (2, 4 or 10 bytes) and payload.
str websocket_frame(int opcode, str const& payload);

// A ping with an empty payload: the two bytes 0x89 0x00.
void send_websocket_keepalive(http_request& connection);

// Arms the connection's keep-alive to run after the seconds.
void arm_websocket_keepalive(http_request& connection, int seconds);
// Routine of `websocket_keepalive_timer` (connection id): a connection that
// is gone is left alone; otherwise a ping, the keep-alive again after half
// the idle time-out `nat_tcp2` (at least a second) and the idle timer after
// the whole.
void websocket_keepalive_tick(int connection_id);

}  // namespace vantrel
