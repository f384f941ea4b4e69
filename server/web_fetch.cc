// One HTTP or HTTPS GET, and the queued form that hands its answer to the
// control half.
#include "server/web_fetch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <thread>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/tls.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/mutex.h"
#include "foundation/timeout.h"
#include "net/dns.h"

namespace vantrel {

namespace {

int64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// A connected, blocking socket to the address text and port; -1 on failure.
int connect_to(str const& address, int port, int timeout_ms) {
  sockaddr_storage sa{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&sa);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa);
  str const bare = address.leftstr(1) == "[" ? address.midstr(1, address.length() - 2) : address;
  if (inet_pton(AF_INET, bare.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v4;
  } else if (inet_pton(AF_INET6, bare.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v6;
  } else {
    return -1;
  }
  int const fd = socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // The request and the TLS handshake records go out at once (no Nagle).
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  pollfd p{fd, POLLOUT, 0};
  int error = 0;
  socklen_t elen = sizeof error;
  if (poll(&p, 1, timeout_ms) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &elen) != 0 ||
      error != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, str const& data, int64_t deadline) {
  int sent = 0;
  while (sent < data.length()) {
    ssize_t const n = send(fd, data.get_bytes() + sent, data.length() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    int64_t const left = deadline - monotonic_ms();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
  }
  return true;
}

// The whole answer as the server sent it (decrypted for TLS); empty on any
// failure.
str exchange(int fd, web_url const& u, str const& request, int timeout_ms) {
  int64_t const deadline = monotonic_ms() + timeout_ms;
  tls t;
  if (u.https) {
    t.set_description(str("web fetch ") + u.host);
    t.set_server_name(u.host);
    t.start_client();
  }
  if (!send_all(fd, u.https ? t.write(request) : request, deadline)) return str();
  str answer;
  char buffer[16384];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int64_t const left = deadline - monotonic_ms();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return str();
    ssize_t const n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    str const data(buffer, static_cast<int>(n));
    if (u.https) {
      answer += t.read(data);
      if (!send_all(fd, t.write(str()), deadline) || t.alerted()) return str();
    } else {
      answer += data;
    }
    if (answer.length() > web_fetch_max_body) return str();
  }
  if (u.https && !t.handshake_complete()) return str();
  return answer;
}

}  // namespace

bool parse_web_url(str const& url, web_url& out) {
  out = web_url{};
  str rest;
  if (url.leftstr(7).equal_nocase("http://")) {
    rest = url.midstr(7);
  } else if (url.leftstr(8).equal_nocase("https://")) {
    out.https = true;
    rest = url.midstr(8);
  } else {
    return false;
  }
  int const slash = rest.find("/");
  str hostport = slash < 0 ? rest : rest.leftstr(slash);
  out.path = slash < 0 ? str("/") : rest.midstr(slash);
  out.port = out.https ? 443 : 80;
  int colon = -1;
  if (hostport.leftstr(1) == "[") {
    int const close = hostport.find("]");
    if (close < 0) return false;
    out.host = hostport.midstr(1, close - 1);
    if (hostport.midstr(close + 1).leftstr(1) == ":") colon = close + 1;
  } else {
    colon = hostport.find(":");
    out.host = colon < 0 ? hostport : hostport.leftstr(colon);
  }
  if (colon >= 0) {
    str const p = hostport.midstr(colon + 1);
    if (!p.is_number() || p.to_int() < 1 || p.to_int() > 65535) return false;
    out.port = p.to_int();
  }
  // Nothing that could end the request line early.
  for (int i = 0; i < out.path.length(); i++) {
    if (out.path[i] <= ' ' || out.path[i] == 127) return false;
  }
  return !out.host.empty();
}

web_fetch_result web_fetch(str const& url, int timeout_ms) {
  return web_request(url, str("GET"), str(), str(), timeout_ms);
}

web_fetch_result web_request(str const& url, str const& method, str const& headers,
                             str const& body, int timeout_ms) {
  web_fetch_result r;
  web_url u;
  if (!parse_web_url(url, u)) return r;
  // Nothing that could end the request line or the header block early.
  for (int i = 0; i < method.length(); i++) {
    if (method[i] <= ' ' || method[i] == 127) return r;
  }
  if (headers.find("\r\n\r\n") >= 0 || (!headers.empty() && headers.rightstr(2) != "\r\n")) return r;
  str const address = gethostbyname(u.host);
  if (address.empty()) return r;
  int const fd = connect_to(address, u.port, timeout_ms);
  if (fd < 0) return r;
  str const host = u.host.contains(':') ? str("[") + u.host + "]" : u.host;
  str request = str_format("%s %s HTTP/1.0\r\nHost: %s\r\nConnection: close\r\n",
                           str::arg_str(method), str::arg_str(u.path), str::arg_str(host));
  request += headers;
  if (!body.empty() || method != "GET") {
    request += str_format("Content-Length: %d\r\n", str::arg_int(body.length()));
  }
  request += "\r\n";
  request += body;
  str const answer = exchange(fd, u, request, timeout_ms);
  close(fd);
  int const end = answer.find("\r\n\r\n");
  if (answer.leftstr(5) != "HTTP/" || end < 0) return r;
  str const status = answer.word(1, ' ');
  if (!status.is_number()) return r;
  r.status = status.to_int();
  r.body = answer.midstr(end + 4);
  // A Content-Length shorter than what came cuts the body.
  str const head = answer.leftstr(end + 2);
  for (int line = 1;; line++) {
    str const l = head.line(line);
    if (l.empty()) break;
    if (l.word(0, ':').trim(" ").equal_nocase("Content-Length")) {
      str const n = l.words_from(1, ':').trim(" ");
      if (n.is_number() && n.to_int() < r.body.length()) r.body = r.body.leftstr(n.to_int());
    }
  }
  return r;
}

namespace {

using fetch_callback = void (*)(str const& key, int status, str const& body);

struct answer {
  fetch_callback callback;
  str key;
  int status;
  str body;
};

mutex answers_mutex;
std::deque<answer> answers;  // guarded by answers_mutex
timeout deliver_timer;

// On the control timer thread, under ctrl_run_mutex.
void deliver_answers() {
  for (;;) {
    answers_mutex.lock("deliver_answers", __LINE__);
    if (answers.empty()) {
      answers_mutex.unlock("deliver_answers", __LINE__);
      return;
    }
    answer const a = answers.front();
    answers.pop_front();
    answers_mutex.unlock("deliver_answers", __LINE__);
    a.callback(a.key, a.status, a.body);
  }
}

}  // namespace

void basic_http_client_get_url(int, str const& key, str const& url, fetch_callback callback) {
  web_url u;
  if (!parse_web_url(url, u)) {
    log_line(log_webclient, 4, str_format("HTTP client: Cannot resolve URL %s", str::arg_str(url)));
    return;
  }
  // Copies of the texts for the thread (a text is used by one thread at a
  // time).
  std::string const k(key.view());
  std::string const where(url.view());
  std::thread([k, where, callback] {
    web_fetch_result const r = web_fetch(str(std::string_view(where)), 30000);
    answers_mutex.lock("basic_http_client_get_url", __LINE__);
    answers.push_back({callback, str(std::string_view(k)), r.status, r.body});
    answers_mutex.unlock("basic_http_client_get_url", __LINE__);
    deliver_timer.callback(ctrl_timeout_queue, 0, callback_argument(deliver_answers));
  }).detach();
}

namespace {
// Requests sent and not yet answered, against `max_web_requests`.
std::atomic<int> requests_waiting{0};
}  // namespace

void basic_http_client_request(int domain, str const& name, str const& scheme, str const& host,
                               str const& path, str const& method, str const& body,
                               str const& headers, fetch_callback callback) {
  if (host.empty()) {
    log_line_domain(log_webclient, 4, domain, str("HTTP address is empty"));
    return;
  }
  int const limit = ctrl_read_registry(setting::max_web_requests).to_int();
  if (requests_waiting.load() >= limit) {
    str const line = str_format("Too many webclient requests, dropping %s://%s/%s",
                                str::arg_str(scheme), str::arg_str(host),
                                str::arg_str(path.leftstr(1) == "/" ? path.midstr(1) : path));
    log_line_domain(log_webclient, 4, domain, line);
    return;
  }
  requests_waiting.fetch_add(1);
  std::string const n(name.view());
  std::string const where(str_format("%s://%s%s", str::arg_str(scheme), str::arg_str(host),
                                     str::arg_str(path.leftstr(1) == "/" ? path : str("/") + path))
                              .view());
  std::string const m(method.view());
  std::string const b(body.view());
  std::string const h(headers.view());
  std::thread([n, where, m, b, h, callback] {
    web_fetch_result const r =
        web_request(str(std::string_view(where)), str(std::string_view(m)),
                    str(std::string_view(h)), str(std::string_view(b)), 30000);
    answers_mutex.lock("basic_http_client_request", __LINE__);
    answers.push_back({callback, str(std::string_view(n)), r.status, r.body});
    answers_mutex.unlock("basic_http_client_request", __LINE__);
    requests_waiting.fetch_sub(1);
    deliver_timer.callback(ctrl_timeout_queue, 0, callback_argument(deliver_answers));
  }).detach();
}

}  // namespace vantrel
