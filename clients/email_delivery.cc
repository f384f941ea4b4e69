// The delivery thread: spool passes, attachments, one connection per
// attempt, outcomes.
#include "clients/email_delivery.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <set>

#include "clients/smtp_dialog.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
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

constexpr int last_attempt = 50;

void delivery_log(int level, int domain, str const& message) {
  log_line_domain(log_email, level, domain, message);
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
  {
    mutex_guard guard(spool_mutex, "deliver_file", __LINE__);
    if (state == smtp_state::delivered) {
      email_sent_count++;
      email_last_failed = 0;
      remove_file(path, 1);
      delete_row = true;
    } else {
      email_failed_count++;
      email_last_failed = 1;
      if (state == smtp_state::try_later && attempt < last_attempt) {
        if (spool_move(path, attempt + 1).empty()) remove_file(path, 1);
      } else {
        remove_file(path, 1);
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
  std::set<str> waiting;  // messages without a server, left for later
  int attempts = 0;
  while (true) {
    str path;
    {
      mutex_guard guard(spool_mutex, "deliver_spool", __LINE__);
      path = next_spool_file_except(waiting);
    }
    if (path.empty()) break;
    int const state = deliver_file(path);
    if (state == 0) {
      waiting.insert(path);
      continue;
    }
    attempts++;
    if (state == smtp_state::try_later && smtp_retry_pause_ms.load() > 0) {
      ::usleep(static_cast<useconds_t>(smtp_retry_pause_ms.load()) * 1000);
    }
  }
  return attempts;
}

void run_email_client() {
  prepare_spool();
  // What the spool holds from before the start goes out at once.
  while (true) {
    deliver_spool();
    spool_semaphore.wait(60000);
  }
}

uint32_t emails_sent() { return email_sent_count.load(); }
uint32_t emails_failed() { return email_failed_count.load(); }
uint32_t emails_last_failed() { return email_last_failed.load(); }

}  // namespace vantrel
