#pragma once
// One web connection as the server loop keeps it (`http_request`, every
// member the web server uses lives here as a plain value), the table of
// open connections, the request deadline, and the output path. What the
// connection speaks is the web server's input hook (web_hooks).
// Threads: main thread and control timer thread, under ctrl_run_mutex.

#include <list>
#include <map>
#include <memory>

#include "crypto/tls.h"
#include "foundation/timeout.h"
#include "foundation/timestamp.h"
#include "net/tcp.h"

namespace vantrel {

// One accepted connection of the web or LDAP ports, whatever it speaks.
// Created in place in `http_connections` and never copied; erasing it closes
// a streamed file, cancels its timers and releases the socket. Timer
// routines carry `connection_id`, never a pointer to the record.
struct http_request {
  // One candidate entry of an LDAP search answer.
  struct ldap_result_element {
    enum type_enum { account = 0, address_book = 1, contact = 2 };
    ldap_result_element(type_enum t, int v) : type(t), value(v) {}
    type_enum type;
    int value;  // a row id of `users`, `adrbook` or the contact table
  };

  http_request() = default;
  ~http_request();
  http_request(http_request const&) = delete;
  http_request& operator=(http_request const&) = delete;

  str session_id;  // of the request being handled (its "session" cookie)
  str input;       // received bytes (after TLS) not yet consumed
  str version;     // "HTTP/1.1": the start of every status line written back
  int skip_level = 0;       // unmet conditional sections of a page template
  int status = 200;         // of the page being generated
  int close_requested = 0;  // HTTP/1.0 or "Connection: close"
  int secure = 0;           // TLS: from the listener, or after LDAP StartTLS
  int kind = 0;             // 0 unknown, 1 HTTP, 2 CSTA, 3 LDAP, 4 websocket
  std::unique_ptr<vantrel::tls> tls;  // the endpoint while `secure`
  tcp::connection connection;
  int account = 0;        // `users` row of the connection (websocket, LDAP bind)
  int domain = 0;         // `domains` row: its own log, websocket state, LDAP
  int connection_id = 0;  // key in http_connections
  std::map<str, str> parameters;  // of the request being handled
  str websocket_watch;            // "accounts" or "calls"
  str webrtc_call_id;
  str webrtc_browser_sdp;
  str webrtc_ice_ufrag;
  str webrtc_ice_pwd;
  str webrtc_from;
  str webrtc_to;
  int stream_file = -1;          // file streamed after a large-file header
  std::list<str> body_parts;     // the next page's body, in pieces
  timeout idle_timer;            // closes a connection that stays silent
  std::list<str> set_cookies;    // "Set-Cookie" values of the next page
  int suspended = 0;             // 1 while a hold-back keeps the output back
  timeout slowdown_timer;        // ends the hold-back
  str csta_session_id;           // CTI session of a CSTA-over-TCP connection
  str websocket_input_buffer;    // websocket bytes not yet cut into frames
  timeout websocket_keepalive_timer;

  // The server loop's own: drop the connection once its output is out.
  int close_when_sent = 0;
  // From the first byte of a request until the input handler has it whole
  // (web_request_whole): 1, and `deadline` armed to close the connection.
  int request_open = 0;
  timeout deadline;
  rtimestamp last_input;  // accept, then every read with data
};

// Connection number -> connection; guarded by ctrl_run_mutex.
extern std::map<int, http_request> http_connections;

// Seconds from the first byte of a request within which it must have
// arrived whole; a connection that sends slower is closed. Not re-armed by
// later bytes, so a peer that trickles a byte now and then cannot keep its
// slot. A variable so that tests can shorten it.
extern int http_request_seconds;

// Accepts the listener's pending socket into the record's connection; a
// socket of a black-listed address is closed at once, which leaves the
// connection without a socket.
void accept_web_connection(http_request& request, tcp const& listener);
// Closes `stream_file` when open and sets it to -1.
void close_stream_file(http_request& request);

// The server loop calls this before it hands received bytes to the input
// handler: the first byte of a request arms the deadline.
void web_request_begins(http_request& request);
// The input handler calls this once the bytes received so far hold no
// partial request (every request taken whole, or a stream protocol whose
// frames it reads under rules of its own): the deadline stops until the
// next byte arrives. A handler that reads a large body may call it after
// the head and bound the body itself.
void web_request_whole(http_request& request);

// Every byte the web server sends: through the TLS endpoint when `secure`,
// queued on the connection, then `push_output`. The caller holds
// ctrl_run_mutex.
void web_send(http_request& request, str const& data);
// Writes what is queued (one non-blocking write; the server loop writes the
// rest) unless a hold-back keeps the output back.
void push_output(http_request& request);

}  // namespace vantrel
