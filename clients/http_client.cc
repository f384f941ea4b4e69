// The HTTP client's queue, its worker and the delivery of the answers.
#include "clients/http_client.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <thread>

#include "clients/http_reply.h"
#include "config/run_mutex.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/tls.h"
#include "foundation/address.h"
#include "foundation/email_text.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/mutex.h"
#include "foundation/text_helpers.h"
#include "foundation/timeout.h"
#include "net/dns.h"
#include "net/ip_port.h"
#include "net/tcp.h"

namespace vantrel {
namespace {

std::deque<webclient_request> web_request_queue;         // guarded by ctrl_run_mutex
std::map<int, webclient_response> web_response_map;      // guarded by ctrl_run_mutex
int web_response_key = 1;                                // guarded by ctrl_run_mutex
// The lanes (scheme and host) with an exchange under way: one at a time
// per lane, so that a lane's requests go in the order they were queued.
std::set<str> web_busy_lanes;                            // guarded by ctrl_run_mutex
semaphore web_wakeup;
timeout web_delivery_timer;
// Worker threads: started by run_web_client, more while lanes wait and
// none is free, up to web_client_workers.
std::atomic<int> web_workers{0};

str lane_of(webclient_request const& r) {
  return str_format("%d %s", str::arg_int(r.scheme), str::arg_str(r.host.to_lower()));
}

void run_web_worker();

void web_log(int level, int domain, str const& message) {
  log_line_domain(log_webclient, level, domain, message);
}

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What one exchange has reached so far.
struct exchange_state {
  webclient_request const& request;
  str where;  // "address:port" for the log
  tcp::connection connection;
  int64_t started = 0;
  int64_t wait_ms = 0;
};

// Waits for `events` on the connection: 1 ready (revents in `revents`), 0
// when the per-wait limit or the exchange's limit passed first (logged).
int wait_for(exchange_state& x, short events, short& revents) {
  for (;;) {
    int64_t const total_left = x.started + x.wait_ms * web_exchange_waits - steady_ms();
    if (total_left <= 0) {
      web_log(4, x.request.domain,
              str_format("HTTP client: Exchange with %s too long", str::arg_str(x.where)));
      return 0;
    }
    pollfd p{x.connection.get_socket(), events, 0};
    int const r = ::poll(&p, 1, static_cast<int>(std::min(x.wait_ms, total_left)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (steady_ms() - x.started >= x.wait_ms * web_exchange_waits) continue;
      web_log(4, x.request.domain,
              str_format("HTTP client: Timeout on %s", str::arg_str(x.where)));
      return 0;
    }
    revents = p.revents;
    return 1;
  }
}

// The non-blocking connect has ended: 1 when it succeeded.
int connected(exchange_state& x) {
  short revents = 0;
  if (!wait_for(x, POLLOUT, revents)) return 0;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(x.connection.get_socket(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
      error != 0) {
    web_log(4, x.request.domain,
            str_format("HTTP client: Connection to %s failed", str::arg_str(x.where)));
    return 0;
  }
  return 1;
}

// Hands `data` to the connection and waits until all of it has gone.
int send_whole(exchange_state& x, str const& data) {
  if (!x.connection.send(data)) return 0;
  while (x.connection.output_pending()) {
    short revents = 0;
    if (!wait_for(x, POLLOUT, revents)) return 0;
    if (!x.connection.send(str())) return 0;
  }
  return 1;
}

// The name of the peer's certificate against the host of the request: the
// TLS endpoint has checked the chain against the trusted authorities and
// reports the name it accepted; it must cover the host (ASCII case ignored,
// a wildcard one label).
bool certificate_name_accepted(str const& name, str const& host) {
  return !name.empty() && match_certificate_name(name, host);
}

// The HTTP or HTTPS part of an exchange on a connected socket.
void talk_http(exchange_state& x, webclient_response& out) {
  webclient_request const& r = x.request;
  str const request_text =
      webclient_request_text(r.scheme, r.host, r.path, r.method, r.body, r.headers);
  bool const https = r.scheme == webclient_https;
  str const host = host_of_hostport(r.host);
  tls endpoint;
  bool name_accepted = !https;
  if (https) {
    endpoint.set_domain(r.domain);
    endpoint.set_description(str_format("HTTP %s ", str::arg_str(x.where)));
    endpoint.set_server_name(host);
    endpoint.verify_certs(true);
    endpoint.start_client();
    // The request waits until the peer's name is accepted.
    if (!x.connection.send(endpoint.write(str()))) return;
  } else if (!x.connection.send(request_text)) {
    return;
  }
  str received;
  str header_block;
  str body;
  bool closed = false;
  for (;;) {
    short revents = 0;
    short const events = static_cast<short>(POLLIN | (x.connection.output_pending() ? POLLOUT : 0));
    if (!wait_for(x, events, revents)) break;
    if ((revents & POLLOUT) && !(revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!x.connection.send(str())) break;
      continue;
    }
    str const data = x.connection.receive();
    if (data.empty()) {
      if (x.connection.would_block()) continue;
      closed = true;
    } else if (https) {
      received += endpoint.read(data);
      str reply = endpoint.write(str());
      if (!name_accepted) {
        str const name = endpoint.get_server_info();
        if (endpoint.certificate_rejected() || (!name.empty() && !certificate_name_accepted(name, host))) {
          web_log(2, r.domain, str_format("Certificate mismatch for %s", str::arg_str(r.host)));
          (void)x.connection.send(reply);
          return;
        }
        if (!name.empty()) {
          name_accepted = true;
          reply += endpoint.write(request_text);
        }
      }
      if (!reply.empty() && !x.connection.send(reply)) break;
      if (endpoint.alerted()) {
        if (!name_accepted) return;
        closed = true;
      }
    } else {
      received += data;
    }
    if (received.length() > web_reply_limit) {
      web_log(4, r.domain,
              str_format("HTTP client: Reply from %s too large", str::arg_str(x.where)));
      return;
    }
    // Interim replies (1xx) are cut off; the next parse starts behind them.
    bool done = false;
    for (;;) {
      if (!parse_http_reply(received, closed, header_block, body)) break;
      int const code = http_reply_code(header_block);
      if (code >= 100 && code <= 199 && !closed) {
        header_block = str();
        body = str();
        continue;
      }
      done = true;
      break;
    }
    if (done || closed) break;
  }
  if (https && !name_accepted) return;
  out.code = http_reply_code(header_block);
  out.headers = http_reply_headers(header_block);
  out.body = body;
}

}  // namespace

int web_client_delay_seconds() {
  str const text = ctrl_read_registry(setting::web_client_delay).trim(str_whitespace);
  int const seconds = text.is_number() ? text.to_int() : 0;
  return seconds > 0 ? seconds : 60;
}

webclient_response run_web_exchange(webclient_request const& request, int pending) {
  webclient_response out;
  out.request = request;
  str const host = host_of_hostport(request.host);
  str const port_text = port_of_hostport(request.host);
  int port = port_text.is_number() ? port_text.to_int() : 0;
  if (port <= 0 || port > 65535) port = request.scheme == webclient_https ? 443 : 80;
  str const resolved = gethostbyname(host);
  str const address = resolved.empty() ? str() : parse_ip_adr(resolved);
  exchange_state x{request, str(), tcp::connection(), steady_ms(), 0};
  x.where = address.length() == 16 ? str_format("[%s]:%d", str::arg_str(ip_adr_to_str(address, 0)),
                                                str::arg_int(port))
                                   : str_format("%s:%d", str::arg_str(resolved.empty() ? host : resolved),
                                                str::arg_int(port));
  // An address of zeros is what a name that is no address gives.
  bool unusable = true;
  for (int i = 0; i < address.length(); i++) unusable = unusable && address[i] == 0;
  if (unusable) {
    web_log(4, request.domain,
            str_format("HTTP client: Cannot resolve %s", str::arg_str(request.host)));
    return out;
  }
  {
    mutex_guard guard(ctrl_run_mutex, "run_web_exchange", __LINE__);
    x.wait_ms = int64_t(web_client_delay_seconds()) * 1000;
  }
  web_log(8, request.domain, str_format("HTTP client: Connect to %s, pending requests %d",
                                        str::arg_str(x.where), str::arg_int(pending)));
  x.connection.connect(ip_port(address, port), 0, 1);
  if (x.connection.get_socket() < 0 || !connected(x)) {
    if (x.connection.get_socket() < 0)
      web_log(4, request.domain,
              str_format("HTTP client: Connection to %s failed", str::arg_str(x.where)));
    x.connection.shutdown();
    return out;
  }
  if (request.scheme == webclient_plain) {
    if (send_whole(x, webclient_request_text(request.scheme, request.host, request.path,
                                             request.method, request.body, request.headers))) {
      out.code = 200;
    } else {
      web_log(4, request.domain,
              str_format("HTTP client: Text to %s not sent", str::arg_str(x.where)));
    }
  } else {
    talk_http(x, out);
  }
  x.connection.shutdown();
  return out;
}

int lane_full(webclient_request const& request) {
  ctrl_run_mutex.must_own("lane_full", __LINE__);
  str const text = ctrl_read_registry(setting::max_web_requests).trim(str_whitespace);
  int const limit = text.is_number() ? text.to_int() : 0;
  str const lane = lane_of(request);
  int queued = 0;
  for (webclient_request const& r : web_request_queue) queued += lane_of(r) == lane;
  return queued >= std::max(1, limit / 2) ? 1 : 0;
}

int too_many_requests() {
  ctrl_run_mutex.must_own("too_many_requests", __LINE__);
  str const text = ctrl_read_registry(setting::max_web_requests).trim(str_whitespace);
  int const limit = text.is_number() ? text.to_int() : 0;
  return static_cast<int>(web_request_queue.size()) >= limit ? 1 : 0;
}

int web_requests_size() {
  ctrl_run_mutex.must_own("web_requests_size", __LINE__);
  return static_cast<int>(web_request_queue.size());
}

int web_responses_size() { return static_cast<int>(web_response_map.size()); }

namespace {

// Lanes of the queued requests that no worker serves yet (ctrl_run_mutex
// held).
int waiting_lanes() {
  std::set<str> lanes;
  for (webclient_request const& r : web_request_queue) {
    str lane = lane_of(r);
    if (!web_busy_lanes.count(lane)) lanes.insert(std::move(lane));
  }
  return static_cast<int>(lanes.size());
}

}  // namespace

int queue_web_request(webclient_request const& request) {
  ctrl_run_mutex.must_own("queue_web_request", __LINE__);
  if (request.host.empty()) {
    web_log(2, request.domain,
            request.scheme == webclient_plain ? str("Plain address is empty")
                                              : str("HTTP address is empty"));
    return 0;
  }
  if (request.scheme != webclient_plain && (too_many_requests() || lane_full(request))) {
    web_log(2, request.domain,
            str_format("Too many webclient requests, dropping %s://%s/%s",
                       str::arg_str(request.scheme == webclient_https ? str("https") : str("http")),
                       str::arg_str(request.host), str::arg_str(request.path)));
    return 0;
  }
  web_request_queue.push_back(request);
  web_wakeup.signal();
  // A lane that waits while every worker is busy elsewhere gets a worker of
  // its own. A worker is free when it serves no lane; one that was woken
  // for an earlier request but has not taken it yet still counts as free,
  // so the free workers are weighed against every lane that waits.
  int const free_workers = web_workers.load() - static_cast<int>(web_busy_lanes.size());
  if (web_workers.load() > 0 && web_workers.load() < web_client_workers &&
      !web_busy_lanes.count(lane_of(request)) && waiting_lanes() > free_workers) {
    web_workers++;
    std::thread(run_web_worker).detach();
  }
  return 1;
}

webclient_request web_request_of(int domain, str const& context, str const& scheme,
                                 str const& host, str const& path, str const& method,
                                 str const& body, str const& headers) {
  webclient_request r;
  r.context = context;
  r.host = host;
  r.path = path;
  r.method = method;
  r.body = body;
  r.headers = headers;
  r.scheme = scheme == "https" ? webclient_https : webclient_http;
  r.domain = domain;
  return r;
}

webclient_request plain_request_of(int domain, str const& context, str const& host,
                                   str const& text) {
  webclient_request r;
  r.context = context;
  r.host = host;
  r.body = text;
  r.scheme = webclient_plain;
  r.domain = domain;
  return r;
}

void http_client_request(int domain, str const& context, str const& scheme, str const& host,
                         str const& path, str const& method, str const& body, str const& headers,
                         webclient_callback callback) {
  webclient_request r = web_request_of(domain, context, scheme, host, path, method, body, headers);
  if (callback) r.deliver = callback;
  (void)queue_web_request(r);
}

void plain_client_request(int domain, str const& context, str const& host, str const& text,
                          webclient_callback callback) {
  webclient_request r = plain_request_of(domain, context, host, text);
  if (callback) r.deliver = callback;
  (void)queue_web_request(r);
}

void http_client_get(int domain, str const& context, str const& scheme, str const& host,
                     str const& path, webclient_callback callback) {
  http_client_request(domain, context, scheme, host, path, "GET", str(), "Accept: */*\r\n",
                      callback);
}

void http_client_get_url(int domain, str const& key, str const& url,
                         void (*callback)(str const& key, int status, str const& body)) {
  str scheme;
  str host;
  str path;
  split_url(url, scheme, host, path);
  if (host.empty()) {
    web_log(4, domain, str_format("HTTP client: Cannot resolve URL %s", str::arg_str(url)));
    return;
  }
  webclient_request r =
      web_request_of(domain, key, scheme, host, path, "GET", str(), "Accept: */*\r\n");
  if (callback) {
    r.deliver = [callback](str const& context, str const&, str const&, int code, str const& body,
                           std::vector<namepair> const&) { callback(context, code, body); };
  }
  (void)queue_web_request(r);
}

int serve_web_requests() {
  int served = 0;
  for (;;) {
    webclient_request request;
    int remaining = 0;
    str lane;
    {
      mutex_guard guard(ctrl_run_mutex, "serve_web_requests", __LINE__);
      // The oldest request of a lane that is not busy.
      auto next = web_request_queue.begin();
      while (next != web_request_queue.end() && web_busy_lanes.count(lane_of(*next))) ++next;
      if (next == web_request_queue.end()) return served;
      request = *next;
      web_request_queue.erase(next);
      remaining = static_cast<int>(web_request_queue.size());
      lane = lane_of(request);
      web_busy_lanes.insert(lane);
    }
    webclient_response response = run_web_exchange(request, remaining);
    {
      mutex_guard guard(ctrl_run_mutex, "serve_web_requests", __LINE__);
      web_response_map.emplace(web_response_key++, std::move(response));
      web_busy_lanes.erase(lane);
    }
    web_delivery_timer.callback(ctrl_timeout_queue, 0, callback_argument(process_web));
    served++;
  }
}

namespace {

void run_web_worker() {
  for (;;) {
    serve_web_requests();
    (void)web_wakeup.wait(60000);
  }
}

}  // namespace

void run_web_client() {
  web_workers++;
  run_web_worker();
}

void process_web() {
  ctrl_run_mutex.must_own("process_web", __LINE__);
  while (!web_response_map.empty()) {
    auto first = web_response_map.begin();
    webclient_response const response = std::move(first->second);
    web_response_map.erase(first);
    webclient_request const& r = response.request;
    if (r.deliver) r.deliver(r.context, r.host, r.path, response.code, response.body, response.headers);
  }
}

}  // namespace vantrel
