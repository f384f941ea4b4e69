#pragma once
// The input side of every connection of the web and LDAP ports: TLS
// records become plain bytes, a new connection is sorted by its first bytes
// into HTTP or CSTA over TCP (LDAP is known from its port, websocket from
// the upgrade), complete HTTP requests go to the dispatcher in arrival
// order, CSTA frames to their handlers, and LDAP and websocket bytes to
// their readers. Input is bounded: a request head above max_request_head,
// a body above request_body_limit() (above max_anonymous_body without a
// logged-in session, unless it is SOAP or JSON of a trusted address), an
// unsorted connection holding more
// than max_unsorted_input and a CSTA length below the frame header each
// end the connection (with an answer where HTTP allows one and a log
// line).
// Threads: main thread, with ctrl_run_mutex held (kept held across TLS
// decryption, so that no timer routine can erase the record meanwhile).

#include <cstdint>

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// Largest request head (request line and header fields) taken.
constexpr int max_request_head = 64 * 1024;
// Least bound of a request body; the setting max_tar plus 1 MiB when larger.
constexpr int64_t min_request_body_limit = 64 * 1024 * 1024;
// The bound of a body without a logged-in session (SOAP and JSON of a
// trusted address excepted).
constexpr int64_t max_anonymous_body = 1024 * 1024;
// Bytes an unsorted connection may hold before it is closed.
constexpr int max_unsorted_input = 16 * 1024;
// Bytes of a CSTA frame header (two zero bytes, length, invoke id).
constexpr int csta_header_length = 8;

// The largest Content-Length taken: the larger of min_request_body_limit
// and the setting max_tar plus 1 MiB.
int64_t request_body_limit();

// Runs the connection's protocol on bytes just read from its socket.
void on_input(http_request& connection, str const& received);

}  // namespace vantrel
