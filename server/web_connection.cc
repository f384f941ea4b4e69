// Web connections: the record, the output path, the request deadline and
// the least HTTP answer (the stand-in of the web server's input hook).
#include "server/web_connection.h"

#include <unistd.h>

#include <cstring>

#include "config/run_mutex.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

std::map<int, http_request> http_connections;
int http_request_seconds = 10;

namespace {

// A request head larger than this is refused.
constexpr int max_request_head = 65536;

char const not_served_body[] =
    "<html><head><title>Service Unavailable</title></head><body>"
    "<p>The web pages of this server are not available yet.</p></body></html>\r\n";

void close_late_request(int id) {
  auto const it = http_connections.find(id);
  if (it == http_connections.end()) return;
  if (log_enabled(log_webserver, 5)) {
    log_add_message(
        log_webserver, 5, 0,
        str_format("HTTP: Request on connection %d from %s not complete after %d s, closing",
                   str::arg_int(id),
                   str::arg_str(ip_adr_to_str(it->second.connection.get_peer().adr, 1)),
                   str::arg_int(http_request_seconds)));
  }
  http_connections.erase(it);
}

void answer(http_request& request, char const* status, char const* body) {
  str const text = str_format(
      "HTTP/1.1 %S\r\nContent-Type: text/html\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%S",
      str::arg_cstr(status), str::arg_int(static_cast<int>(std::strlen(body))),
      str::arg_cstr(body));
  web_send(request, text);
  request.close_when_sent = 1;
}

}  // namespace

http_request::~http_request() {
  close_stream_file(*this);
  // The record may go on the control timer thread (idle close, request
  // deadline) while the server loop waits on its socket: the end reaches
  // the peer now, not when that wait returns.
  connection.shutdown();
}

void accept_web_connection(http_request& request, tcp const& listener) {
  request.connection.accept(listener);
}

void close_stream_file(http_request& request) {
  if (request.stream_file >= 0) ::close(request.stream_file);
  request.stream_file = -1;
}

void basic_on_input(http_request& request, str const& data) {
  str plain = data;
  if (request.tls) {
    plain = request.tls->read(data);
    // Handshake replies and alerts that reading produced.
    str const records = request.tls->write(str());
    if (!records.empty()) (void)request.connection.send(records);
    if (request.tls->alerted()) {
      request.close_when_sent = 1;
      return;
    }
  }
  if (request.close_when_sent) return;
  request.input += plain;
  if (request.input.find("\r\n\r\n") >= 0 || request.input.find("\n\n") >= 0) {
    web_request_whole(request);
    answer(request, "503 Service Unavailable", not_served_body);
  } else if (request.input.length() > max_request_head) {
    answer(request, "400 Bad Request", "<html><body>Request too large</body></html>\r\n");
  }
}

void web_request_begins(http_request& request) {
  request.last_input = rtimestamp::now();
  if (request.request_open) return;
  request.request_open = 1;
  request.deadline.callback(ctrl_timeout_queue, sec_to_ns(http_request_seconds),
                            callback_argument(close_late_request, request.connection_id));
}

void web_request_whole(http_request& request) {
  request.request_open = 0;
  request.deadline.clear();
}

void web_send(http_request& request, str const& data) {
  ctrl_run_mutex.must_own("send", __LINE__);
  if (request.secure && request.tls) {
    request.connection.append(request.tls->write(data));
  } else if (!data.empty()) {
    request.connection.append(data);
  }
  push_output(request);
}

void push_output(http_request& request) {
  if (!request.suspended) (void)request.connection.send(str());
}

}  // namespace vantrel
