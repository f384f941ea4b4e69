// Web connections: the record, the output path and the request deadline.
#include "server/web_connection.h"

#include <unistd.h>

#include "config/run_mutex.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

std::map<int, http_request> http_connections;
int http_request_seconds = 10;

namespace {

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
