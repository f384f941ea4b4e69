// The delivery thread: spool passes, attachments, one connection per
// attempt, outcomes.
#include "clients/email_delivery.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <set>

#include "clients/smtp_dialog.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "foundation/encoding.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "net/dns.h"
#include "net/tcp.h"

namespace vantrel {

std::atomic<uint32_t> email_sent_count{0};
std::atomic<uint32_t> email_failed_count{0};
std::atomic<uint32_t> email_last_failed{0};
std::atomic<int> smtp_retry_pause_ms{5000};
std::atomic<int> smtp_idle_timeout_ms{120000};

namespace {

constexpr int64_t default_keep_seconds = 2 * 86400;
// The longest pause is this part of `email_keep`, at least a second.
constexpr int64_t pauses_per_keep = 48;
constexpr int64_t shortest_longest_pause_ms = 1000;

void delivery_log(int level, int domain, str const& message) {
  log_line_domain(log_email, level, domain, message);
}

int64_t steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// When each waiting message may be tried again (steady clock, ms), by its
// path; the delivery thread's own. After a restart every message is due.
std::map<str, int64_t>& retry_times() {
  static std::map<str, int64_t>* times = new std::map<str, int64_t>;
  return *times;
}

// The setting's text and its seconds (2 days when empty, 0 or unreadable).
str keep_text() {
  str const text = ctrl_read_registry(setting::email_keep).trim(str_whitespace);
  return parse_duration_text(text) > 0 ? text : str("2d");
}
int64_t keep_seconds() {
  int64_t const seconds = parse_duration_text(ctrl_read_registry(setting::email_keep));
  return seconds > 0 ? seconds : default_keep_seconds;
}

// The pause after the failed attempt numbered `attempt` (0 the first):
// smtp_retry_pause_ms, doubling with every attempt, at most a 48th of the
// keep time (a second at least).
int64_t retry_pause_ms(int attempt, int64_t keep_s) {
  int64_t const longest = std::max(keep_s * 1000 / pauses_per_keep, shortest_longest_pause_ms);
  int64_t pause = smtp_retry_pause_ms.load();
  for (int i = 0; i < attempt && pause < longest; i++) pause *= 2;
  return std::min(pause, longest);
}

// "the message to <To> ("<Subject>")" for the log lines of a given-up one.
str message_named(email const& message) {
  str const to = email_header_value(message, "To");
  str display, address;
  return str_format("the message to %s (\"%s\")",
                    str::arg_str(parse_email_address(to, display, address) ? address : to),
                    str::arg_str(email_header_value(message, "Subject")));
}

// Where and how a message goes.
struct smtp_route {
  str server;
  int tls_from_start = 0;
  int verify = 1;
};

// The server, credentials and TLS mode of the message's domain or of the
// system (also for mail of no domain); an empty server when there is none.
smtp_route route_of(email& message) {
  mutex_guard guard(ctrl_run_mutex, "route_of", __LINE__);
  smtp_route route;
  bool const global = ctrl_read_registry(setting::email_global) == "true";
  route.tls_from_start = ctrl_read_registry(setting::smtp_starttls) == "tls";
  route.verify = ctrl_read_registry(setting::email_certs) != "false";
  if (message.domain != 0 && !global) {
    route.server = tables::domains.get(message.domain, "email_smtp").trim(str_whitespace);
    message.user = tables::domains.get(message.domain, "email_user");
    message.password = tables::domains.get(message.domain, "email_pass");
    if (tables::domains.get(message.domain, "email_starttls") == "tls") route.tls_from_start = 1;
  }
  if (route.server.empty()) route.server = ctrl_read_registry(setting::email_smtp).trim(str_whitespace);
  // The installation's own mail (domain 0) goes with the system's
  // credentials too: its spool file holds no password.
  if (global || message.domain == 0) {
    message.user = ctrl_read_registry(setting::email_user);
    message.password = ctrl_read_registry(setting::email_pass);
  }
  return route;
}

str boundary_of(str const& content_type) {
  int const semicolon = content_type.find(str(";"));
  if (semicolon < 0) return str();
  for (str const& field : split_list(content_type.midstr(semicolon + 1), ';')) {
    int const eq = field.find(str("="));
    if (eq < 0 || !field.leftstr(eq).trim(str_whitespace).equal_nocase("boundary")) continue;
    return field.midstr(eq + 1).trim(str_whitespace).trim('"').trim(str_whitespace);
  }
  return str();
}

// Runs one connection until the conversation ends; the end state.
int run_connection(smtp_session& s, ip_port const& to) {
  str const where = ip_port_to_str(to);
  delivery_log(8, s.message.domain, str_format("SMTP: Connect to %s", str::arg_str(where)));
  tcp::connection c;
  c.connect(to, 0, 1);
  s.state = smtp_state::connected;
  s.input = str();
  s.out = str();
  if (c.get_socket() < 0) {
    delivery_log(5, s.message.domain,
                 str_format("SMTP: Connection to %s failed", str::arg_str(where)));
    return smtp_state::try_later;
  }
  if (s.tls_active) {
    start_smtp_tls(s);
    s.out += s.endpoint.write(str());
  }
  while (s.state != smtp_state::given_up && s.state != smtp_state::try_later &&
         s.state != smtp_state::delivered) {
    if (!s.out.empty()) {
      str const out = s.out;
      s.out = str();
      if (!c.send(out)) {
        delivery_log(5, s.message.domain, "SMTP: Connection closed");
        s.state = smtp_state::try_later;
        break;
      }
    }
    pollfd p{c.get_socket(), static_cast<short>(POLLIN | (c.output_pending() ? POLLOUT : 0)), 0};
    int const r = ::poll(&p, 1, smtp_idle_timeout_ms.load());
    if (r == 0) {
      delivery_log(5, s.message.domain, "SMTP: Timeout");
      s.state = smtp_state::try_later;
      break;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      delivery_log(5, s.message.domain, "SMTP: Socket error");
      s.state = smtp_state::try_later;
      break;
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      str const data = c.receive();
      if (data.empty()) {
        if (c.would_block()) continue;
        delivery_log(5, s.message.domain,
                     str_format("SMTP: Connection to %s failed", str::arg_str(where)));
        s.state = s.state == smtp_state::quit ? smtp_state::delivered : smtp_state::try_later;
        break;
      }
      if (s.tls_active) {
        str const plain = s.endpoint.read(data);
        if (!plain.empty()) smtp_dialog(s, plain);
        if (s.tls_active) s.out += s.endpoint.write(str());
        if (s.endpoint.alerted()) {
          (void)c.send(s.out);
          delivery_log(5, s.message.domain, "SMTP: TLS failed");
          s.state = smtp_state::try_later;
        }
      } else {
        smtp_dialog(s, data);
      }
    } else if (p.revents & POLLOUT) {
      if (!c.send(str())) {
        delivery_log(5, s.message.domain, "SMTP: Connection closed");
        s.state = smtp_state::try_later;
      }
    }
  }
  c.shutdown();
  return s.state;
}

// The attempt number of "spool/0000042-03.msg".
int attempt_of(str const& path) {
  str const name = path.midstr(6);
  str const digits = name.word(0, '.').words_from(1, '-');
  return digits.is_number() ? digits.to_int() : 0;
}

// One attempt of the message file; 0 when its domain has no server (the
// file stays as it is), else the end state.
int deliver_file(str const& path) {
  str text;
  {
    mutex_guard guard(spool_mutex, "deliver_file", __LINE__);
    text = load_file(path, 1);
  }
  email message = email_from_spool_text(text);
  // A file of an older version has no Message-ID: one made of its content
  // and age, the same for every attempt.
  if (email_header_value(message, "Message-ID").empty()) {
    str const unique = md5_hex(text + str_format("%d", str::arg_int(static_cast<int>(file_time(path)))))
                           .leftstr(24);
    message.headers.emplace_back(str("Message-ID"), new_message_id(message, unique));
  }
  int row = 0;
  message.body = expand_attachments(message, row);
  smtp_route const route = route_of(message);
  if (route.server.empty()) {
    delivery_log(5, message.domain, "SMTP: No email server specified");
    return 0;
  }
  smtp_session s;
  s.message = message;
  s.server = route.server;
  s.tls_active = route.tls_from_start;
  s.verify_certificates = route.verify;
  s.now = static_cast<int64_t>(::time(nullptr));
  str const host = host_of_hostport(route.server);
  str const port_text = port_of_hostport(route.server);
  int port = port_text.is_number() ? port_text.to_int() : 0;
  if (port <= 0 || port > 65535) port = s.tls_active ? 465 : 25;
  str const address = parse_ip_adr(gethostbyname(host));
  int state = smtp_state::try_later;
  if (address.empty() || address == str(str_byte00[0], 4) || address == str(str_byte00[0], 16)) {
    delivery_log(3, message.domain,
                 str_format("SMTP: Cannot resolve %s", str::arg_str(route.server)));
  } else {
    state = run_connection(s, ip_port(address, port));
  }

  int const attempt = attempt_of(path);
  bool delete_row = false;
  int64_t const keep = keep_seconds();
  {
    mutex_guard guard(spool_mutex, "deliver_file", __LINE__);
    retry_times().erase(path);
    if (state == smtp_state::delivered) {
      email_sent_count++;
      email_last_failed = 0;
      remove_file(path, 1);
      delete_row = true;
    } else {
      email_failed_count++;
      email_last_failed = 1;
      // The time the message was queued: renames keep a file's time.
      int64_t const age = static_cast<int64_t>(::time(nullptr)) - file_time(path);
      bool const again = state == smtp_state::try_later && age < keep;
      str moved;
      if (again) moved = spool_move(path, attempt + 1);
      if (!moved.empty()) {
        retry_times()[moved] = steady_now_ms() + retry_pause_ms(attempt, keep);
      } else {
        remove_file(path, 1);
        delivery_log(3, message.domain,
                     str_format("SMTP: Gave up %s: %s", str::arg_str(message_named(message)),
                                str::arg_str(state == smtp_state::try_later
                                                 ? str("not delivered in ") + keep_text()
                                                 : str("refused by the server"))));
        if (row != 0) {
          delivery_log(3, message.domain,
                       str_format("E-mail not delivered: message row %d kept",
                                  str::arg_int(row)));
        }
      }
    }
  }
  // The row goes after spool_mutex is released: the lock order is
  // ctrl_run_mutex before spool_mutex.
  if (delete_row) delete_message(row);
  return state;
}

}  // namespace

str expand_attachments(email const& message, int& row) {
  row = 0;
  str content_type;
  for (namepair const& h : message.headers) {
    if (h.name.equal_nocase("content-type")) {
      content_type = h.value;
      break;
    }
  }
  if (!content_type.word(0, ';').trim(str_whitespace).equal_nocase("multipart/mixed")) {
    return message.body;
  }
  str const boundary = boundary_of(content_type);
  std::vector<str> const pieces = split_multipart(message.body, boundary);
  if (boundary.empty() || pieces.empty()) return message.body;
  // The first piece is a preamble only when text stands before the first
  // delimiter; a body that begins with a part keeps its boundary line.
  bool const preamble = message.body.find(str("--") + boundary) > 0;
  str out;
  for (size_t i = 0; i < pieces.size(); i++) {
    str const& piece = pieces[i];
    if (i > 0 || !preamble) mime_boundary_line(out, boundary);
    str const trimmed = piece.trim_left(str_whitespace);
    int const blank = trimmed.find(str("\r\n\r\n"));
    str file;
    if (i > 0 || !preamble) {
      str const head = blank < 0 ? trimmed : trimmed.leftstr(blank + 4);
      str const part_body = blank < 0 ? str() : trimmed.midstr(blank + 4);
      for (str const& line : split_list(head, '\n')) {
        int const colon = line.find(str(":"));
        if (colon < 0 || !line.leftstr(colon).trim(str_whitespace).equal_nocase("Content-Type")) {
          continue;
        }
        str const type = line.midstr(colon + 1).word(0, ';').trim(str_whitespace).to_lower();
        if (type != "audio/wav" && type != "application/pdf") continue;
        str const number = part_body.trim(str_whitespace).word(0, ' ');
        int const candidate = number.is_number() ? number.to_int() : 0;
        if (candidate <= 0) continue;
        mutex_guard guard(ctrl_run_mutex, "expand_attachments", __LINE__);
        file = tables::messages.get(candidate, "filename");
        if (tables::messages.get(candidate, "type") == "email") row = candidate;
      }
      if (!file.empty()) {
        out += head;
        out += base64_encode(load_file(file), 18);
        out += "\r\n";
        continue;
      }
    }
    out += piece;
  }
  mime_final_boundary(out, boundary);
  return out;
}

int deliver_spool() {
  ctrl_run_mutex.must_not_own("deliver_spool", __LINE__);
  std::set<str> passed;  // messages without a server or not due yet
  int attempts = 0;
  while (true) {
    str path;
    {
      mutex_guard guard(spool_mutex, "deliver_spool", __LINE__);
      path = next_spool_file_except(passed);
    }
    if (path.empty()) break;
    auto const due = retry_times().find(path);
    if (due != retry_times().end() && due->second > steady_now_ms()) {
      passed.insert(path);
      continue;
    }
    int const state = deliver_file(path);
    if (state == 0) {
      passed.insert(path);
      continue;
    }
    attempts++;
  }
  // Times of files that went another way (removed by hand) are forgotten.
  std::erase_if(retry_times(), [&](auto const& entry) { return !passed.count(entry.first); });
  return attempts;
}

int next_retry_ms() {
  if (retry_times().empty()) return -1;
  int64_t first = retry_times().begin()->second;
  for (auto const& [path, at] : retry_times()) first = std::min(first, at);
  return static_cast<int>(std::clamp<int64_t>(first - steady_now_ms(), 0, 3600000));
}

void run_email_client() {
  prepare_spool();
  // What the spool holds from before the start goes out at once.
  while (true) {
    deliver_spool();
    int const next = next_retry_ms();
    int const wait = next < 0 ? 60000 : std::clamp(next + 10, 10, 60000);
    spool_semaphore.wait(static_cast<uint32_t>(wait));
  }
}

uint32_t emails_sent() { return email_sent_count.load(); }
uint32_t emails_failed() { return email_failed_count.load(); }
uint32_t emails_last_failed() { return email_last_failed.load(); }

}  // namespace vantrel
