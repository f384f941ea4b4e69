// Web connections: the least HTTP answer and the idle timers (the stand-ins
// of the web server's hooks).
#include "server/web_connection.h"

#include <unistd.h>

#include <cstring>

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

void close_idle_connection(int id) {
  if (log_enabled(log_webserver, 7)) {
    log_add_message(log_webserver, 7, 0, str_format("HTTP: Closing idle connection %d", str::arg_int(id)));
  }
  http_connections.erase(id);
}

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

void basic_on_input(http_request& request, str const& data) {
  str plain = data;
  if (request.endpoint) {
    plain = request.endpoint->read(data);
    // Handshake replies and alerts that reading produced.
    str const records = request.endpoint->write(str());
    if (!records.empty()) (void)request.connection.send(records);
    if (request.endpoint->alerted()) {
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

void basic_arm_idle_timeout(http_request& request) {
  request.idle.callback(ctrl_timeout_queue, sec_to_ns(http_idle_seconds),
                        callback_argument(close_idle_connection, request.id));
}

void web_request_begins(http_request& request) {
  request.last_input = rtimestamp::now();
  if (request.request_open) return;
  request.request_open = 1;
  request.deadline.callback(ctrl_timeout_queue, sec_to_ns(http_request_seconds),
                            callback_argument(close_late_request, request.id));
}

void web_request_whole(http_request& request) {
  request.request_open = 0;
  request.deadline.clear();
}

str basic_next_file_chunk(http_request& request) {
  if (request.send_fd < 0) return str();
  char buffer[30000];
  ssize_t const n = ::read(request.send_fd, buffer, sizeof buffer);
  if (n <= 0) {
    ::close(request.send_fd);
    request.send_fd = -1;
    return str();
  }
  return str(buffer, static_cast<int>(n));
}

void web_send(http_request& request, str const& data) {
  str const out = request.endpoint ? request.endpoint->write(data) : data;
  if (!out.empty()) (void)request.connection.send(out);
}

}  // namespace vantrel
