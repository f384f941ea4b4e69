#pragma once
// One web connection as the server loop keeps it (`http_request`), the
// table of open connections, the request deadline, and the entry points of
// the web server that the loop calls. Until the web server installs its
// own, the built-in input function answers every request with a short
// "503" page and closes the connection, so clients learn that pages are
// not served yet.
// Threads: main thread and control timer thread, under ctrl_run_mutex.

#include <map>
#include <memory>

#include "crypto/tls.h"
#include "foundation/timeout.h"
#include "foundation/timestamp.h"
#include "net/tcp.h"

namespace vantrel {

struct http_request {
  http_request() = default;
  http_request(http_request const&) = delete;
  http_request& operator=(http_request const&) = delete;

  tcp::connection connection;
  std::unique_ptr<tls> endpoint;  // the TLS endpoint of an HTTPS connection
  int is_tls = 0;                 // copied from the listener
  int listener_kind = 0;          // 0 web, 3 LDAP
  int id = 0;                     // the connection number
  int send_fd = -1;               // file being sent, -1 when none
  int suspended = 0;              // 1 while the request waits for an answer
  int close_when_sent = 0;        // drop the connection once its output is out
  timeout idle;                   // the idle timer
  str input;                      // received application bytes not yet used
  // From the first byte of a request until the input handler has it whole
  // (web_request_whole): 1, and `deadline` armed to close the connection.
  int request_open = 0;
  timeout deadline;
  rtimestamp last_input;  // accept, then every read with data
};

// Connection number -> connection; guarded by ctrl_run_mutex.
extern std::map<int, http_request> http_connections;

// Seconds without input after which a web connection is closed.
constexpr int http_idle_seconds = 60;
// Seconds from the first byte of a request within which it must have
// arrived whole; a connection that sends slower is closed. Not re-armed by
// later bytes, so a peer that trickles a byte now and then cannot keep its
// slot. A variable so that tests can shorten it.
extern int http_request_seconds;

// The server loop calls this before it hands received bytes to the input
// handler: the first byte of a request arms the deadline.
void web_request_begins(http_request& request);
// The input handler calls this once the bytes received so far hold no
// partial request (every request taken whole, or a stream protocol whose
// frames it reads under rules of its own): the deadline stops until the
// next byte arrives. A handler that reads a large body may call it after
// the head and bound the body itself.
void web_request_whole(http_request& request);

// The stand-ins of the web server's connection hooks (web_hooks in
// server/hooks.h). basic_on_input answers the first complete request head
// with "503 Service Unavailable" and a short page, then closes;
// basic_arm_idle_timeout closes the connection after http_idle_seconds
// without input; basic_next_file_chunk reads up to 30,000 bytes of send_fd
// (at its end it closes it, sets it to -1 and returns the empty text).
void basic_on_input(http_request& request, str const& data);
void basic_arm_idle_timeout(http_request& request);
str basic_next_file_chunk(http_request& request);

// Queues application data on the connection, through TLS for HTTPS.
void web_send(http_request& request, str const& data);

}  // namespace vantrel
