#pragma once
// The writers of complete HTTP answers on a web connection. Each status
// line starts with the request's own version; every byte leaves through
// the server core's `web_send` (TLS when the connection is secure, queued
// while it is held back). Large disk files are streamed in chunks by the
// server loop (`next_file_chunk`), never held in memory.
// Threads: main thread or control timer thread, with ctrl_run_mutex held.

#include <cstdint>

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// Largest piece of a streamed file sent at once.
constexpr int file_chunk_size = 30000;

// The `Date` text of now: "Tue, 05 Mar 2013 14:03:07 GMT" (RFC 9110 §5.6.7).
str http_date();
// The same for a time in seconds since 1970.
str http_date_of(int64_t utc);

// 200 with the content; "Last-Modified" and public caching when `modified`
// is not empty, else "no-cache"; the keep-alive headers when `keep_alive`;
// "Content-Type" when `type` is not empty; the connection's `set_cookies`
// (used up).
void send_ok_response(http_request& connection, str const& content, str const& type,
                      str const& modified, int keep_alive);
// 200 with the connection's `body_parts` as body and one "Set-Cookie" line
// per entry of `set_cookies`; both lists are empty afterwards. The body
// pieces are queued one by one, not copied into one text. Every such answer
// says "X-Content-Type-Options: nosniff"; `extra_headers` (whole lines
// with their CR LF) go in as given.
void send_ok_with_cookie(http_request& connection, str const& type,
                         str const& extra_headers = str());
// Opens the file and queues the 200 header with its size; the server loop
// streams its bytes from `stream_file`. 0 when the file cannot be opened
// (nothing is sent).
[[nodiscard]] int send_large_file(http_request& connection, str const& path, str const& type);
// The next piece of `stream_file` (at most file_chunk_size bytes); at the
// end, or on a read error, the file is closed and the text is empty.
str next_file_chunk(http_request& connection);
// A status line with any code and reason, the type and the body.
void send_status_response(http_request& connection, int code, str const& reason,
                          str const& type, str const& body);
// An HTML error page; `status` is the text after the version ("404 Not
// Found"). Heading and detail are raw texts: they are HTML-escaped here.
void send_error_page(http_request& connection, str const& status, str const& heading,
                     str const& detail);
// 302 to the location, held back for one second, with the connection's
// `set_cookies` (used up). A location holding a control byte (CR, LF, ...)
// becomes "/login.htm".
void send_redirect(http_request& connection, str const& location);
// 401 with a Basic challenge for the realm (control bytes, '"' and '\\'
// removed); counts as a failed authentication of the peer's address.
void send_basic_challenge(http_request& connection, str const& realm);

}  // namespace vantrel
