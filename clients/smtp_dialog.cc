// The SMTP conversation of one message.
#include "clients/smtp_dialog.h"

#include <ctime>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"

namespace vantrel {

namespace {

// The AUTH LOGIN prompts: "Username:" and "Password:" in Base64.
char const login_user_prompt[] = "VXNlcm5hbWU6";
char const login_password_prompt[] = "UGFzc3dvcmQ6";

void dialog_log(smtp_session const& s, int level, str const& message) {
  log_line_domain(log_email, level, s.message.domain, message);
}

// Sends a command; `log_text` replaces the text in the log (credentials,
// the message body).
void smtp_send(smtp_session& s, str const& text, str const& log_text) {
  if (log_enabled(log_email, 8)) {
    str const shown = log_text.empty() ? text : log_text + "\r\n[...]";
    log_add_message(log_email, 8, 0, str_format("SMTP: Send %s", str::arg_str(shown)));
  }
  s.out += s.tls_active ? s.endpoint.write(text) : text;
}

void send_envelope_command(smtp_session& s) {
  namepair const entry = s.message.recipients.front();
  s.message.recipients.erase(s.message.recipients.begin());
  str command = entry.name.equal_nocase("from") ? str("MAIL FROM:") : str("RCPT TO:");
  command += envelope_address(entry.value);
  command += "\r\n";
  smtp_send(s, command, str());
}

void proceed(smtp_session& s) {
  if (s.message.recipients.empty()) {
    s.state = smtp_state::given_up;
    return;
  }
  send_envelope_command(s);
  s.state = smtp_state::envelope;
}

void authenticate_or_send(smtp_session& s) {
  if (!s.auth_method.empty() && !s.message.user.empty()) {
    if (s.auth_method == "PLAIN") {
      smtp_send(s, str("AUTH PLAIN ") + auth_plain_credentials(s.message) + "\r\n",
                "AUTH PLAIN ****");
    } else {
      smtp_send(s, str("AUTH ") + s.auth_method + "\r\n", str());
    }
    s.state = smtp_state::auth;
    return;
  }
  proceed(s);
}

void refuse(smtp_session& s, int code) {
  dialog_log(s, 5, str_format("SMTP Server returned %d", str::arg_int(code)));
  s.state = smtp_state::given_up;
}

str second_word(str const& text) {
  int const n = text.length();
  int i = 0;
  auto is_break = [&](int k) { return text[k] == ' ' || text[k] == '\r' || text[k] == '\n'; };
  while (i < n && !is_break(i)) i++;
  while (i < n && is_break(i)) i++;
  int const start = i;
  while (i < n && !is_break(i)) i++;
  return text.midstr(start, i - start);
}

// Whether `input` holds the final line of a reply ("ddd " ... CR LF).
bool reply_complete(str const& input) {
  int pos = 0;
  int const n = input.length();
  while (pos < n) {
    int end = input.midstr(pos).find(str_crlf);
    if (end < 0) return false;
    if (end >= 4 && input[pos + 3] == ' ') return true;
    pos += end + 2;
  }
  return false;
}

}  // namespace

void start_smtp_tls(smtp_session& s) {
  s.tls_active = 1;
  s.endpoint.set_domain(s.message.domain);
  s.endpoint.set_description(str_format("SMTP %s", str::arg_str(s.server)));
  s.endpoint.verify_certs(s.verify_certificates != 0);
  s.endpoint.set_server_name(host_of_hostport(s.server));
  s.endpoint.start_client();
}

str take_reply_line(str& input) {
  int const end = input.find(str_crlf);
  if (end < 0) return str();
  str const line = input.leftstr(end);
  input = input.midstr(end + 2);
  return line;
}

int parse_smtp_reply(str& input, str& auth, int& starttls) {
  // Nothing is consumed before the final line is there, so capabilities
  // of a reply that arrives in pieces are all seen in one call.
  if (!reply_complete(input)) return 0;
  while (true) {
    str const line = take_reply_line(input);
    if (line.empty() && input.find(str_crlf) < 0) return 0;
    if (line.length() >= 5 && line.leftstr(3) == "250") {
      str const rest = line.midstr(4);
      str const word = rest.word(0, ' ').to_upper();
      if (word == "AUTH") {
        str const mechanisms = str(" ") + rest.words_from(1, ' ').to_upper() + " ";
        if (mechanisms.find(str(" PLAIN ")) >= 0) {
          auth = "PLAIN";
        } else if (mechanisms.find(str(" LOGIN ")) >= 0) {
          auth = "LOGIN";
        } else {
          auth = str();
        }
      } else if (word == "STARTTLS") {
        starttls = ctrl_read_registry(setting::smtp_starttls) == "true" ? 1 : 0;
      }
    }
    if (line.length() >= 4 && line[3] == ' ') return line.word(0, ' ').to_int();
  }
}

str ehlo_command() {
  str domain = ctrl_read_registry(setting::email_domain);
  if (domain.empty()) domain = "localhost";
  return str_format("EHLO %s\r\n", str::arg_str(domain));
}

str auth_plain_credentials(email const& message) {
  str plain(str_byte00);
  plain += message.user;
  plain += str_byte00;
  plain += message.password;
  return base64_encode(plain, 0);
}

str format_mail_date(int64_t seconds) {
  static char const* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static char const* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t const t = static_cast<time_t>(seconds);
  tm parts{};
  gmtime_r(&t, &parts);
  return str_format("%S, %02d %S %d %02d:%02d:%02d -0000", str::arg_cstr(days[parts.tm_wday]),
                    str::arg_int(parts.tm_mday), str::arg_cstr(months[parts.tm_mon]),
                    str::arg_int(parts.tm_year + 1900), str::arg_int(parts.tm_hour),
                    str::arg_int(parts.tm_min), str::arg_int(parts.tm_sec));
}

str smtp_message_text(email const& message, int64_t now, str& log_text) {
  str head;
  for (namepair const& h : message.headers) {
    // Internal headers: names beginning with "-", and the text of the SMS
    // notice that the templates put beside the e-mail.
    if (h.name.length() > 0 && h.name[0] == '-') continue;
    if (h.name.equal_nocase("sms")) continue;
    head += encode_header_line(h.name, h.value.trim(str_whitespace));
    head += "\r\n";
  }
  head += "Date:";
  head += format_mail_date(now);
  head += "\r\nMIME-Version:1.0\r\n";
  head += str_format("Content-Length:%d\r\n\r\n", str::arg_int(message.body.length()));
  log_text = head;
  str out = head;
  out += message.body;
  out += "\r\n.\r\n";
  return out;
}

void smtp_dialog(smtp_session& s, str const& received) {
  if (log_wanted_domain(log_email, 8, s.message.domain)) {
    dialog_log(s, 8, str_format("SMTP: Received %s", str::arg_str(received)));
  }
  s.input += received;
  str auth;
  int starttls = 0;
  str const prompt = second_word(s.input);
  int const code = parse_smtp_reply(s.input, auth, starttls);
  if (code == 0) return;
  if (!auth.empty()) s.auth_method = auth;
  if (starttls) s.starttls_offered = 1;
  // A temporary failure (greylisting, a full queue): the whole message is
  // tried again later.
  if (code >= 400 && code <= 499) {
    dialog_log(s, 5, str_format("SMTP Server returned %d", str::arg_int(code)));
    s.state = smtp_state::try_later;
    return;
  }
  bool const ok = code >= 200 && code <= 299;
  bool const more = code >= 300 && code <= 399;
  bool const failed = code >= 500 && code <= 599;
  switch (s.state) {
    case smtp_state::connected:
      if (!ok) return refuse(s, code);
      smtp_send(s, ehlo_command(), str());
      s.state = smtp_state::ehlo;
      return;
    case smtp_state::ehlo:
      if (ok && s.starttls_offered) {
        smtp_send(s, "STARTTLS\r\n", str());
        s.state = smtp_state::starttls;
      } else if (ok) {
        authenticate_or_send(s);
      } else if (failed) {
        smtp_send(s, ehlo_command(), str());
        s.state = smtp_state::ehlo_again;
      } else {
        refuse(s, code);
      }
      return;
    case smtp_state::ehlo_again:
      if (!ok) return refuse(s, code);
      proceed(s);
      return;
    case smtp_state::starttls:
      s.auth_method = str();
      start_smtp_tls(s);
      smtp_send(s, ehlo_command(), str());
      s.state = smtp_state::ehlo_tls;
      return;
    case smtp_state::ehlo_tls:
      authenticate_or_send(s);
      return;
    case smtp_state::auth:
      if (ok) {
        proceed(s);
      } else if (more && s.auth_method == "LOGIN") {
        // Servers word the prompts differently ("Username:", "User Name");
        // what counts is whether the user or the password is asked for.
        str const asked = base64_decode(prompt).to_lower();
        if (prompt == login_user_prompt || asked.leftstr(4) == "user") {
          smtp_send(s, base64_encode(s.message.user, 0) + "\r\n", "****");
        } else if (prompt == login_password_prompt || asked.leftstr(4) == "pass") {
          smtp_send(s, base64_encode(s.message.password, 0) + "\r\n", "****");
        }
      } else if (more) {
        dialog_log(s, 5, str_format("SMTP Server returned unexpected authentication result %d",
                                    str::arg_int(code)));
        s.state = smtp_state::given_up;
      } else {
        refuse(s, code);
      }
      return;
    case smtp_state::envelope:
      if (!ok) return refuse(s, code);
      if (s.message.recipients.empty()) {
        smtp_send(s, "DATA\r\n", str());
        s.state = smtp_state::data;
      } else {
        send_envelope_command(s);
      }
      return;
    case smtp_state::data: {
      if (!more) return refuse(s, code);
      str log_text;
      str const text = smtp_message_text(s.message, s.now, log_text);
      smtp_send(s, text, log_text);
      s.state = smtp_state::text;
      return;
    }
    case smtp_state::text:
      if (!ok) return refuse(s, code);
      smtp_send(s, "QUIT\r\n", str());
      s.state = smtp_state::quit;
      return;
    case smtp_state::quit:
      if (!ok) return refuse(s, code);
      dialog_log(s, 8, "Sucessfully sent email");
      s.state = smtp_state::delivered;
      return;
    default:
      dialog_log(s, 0, "SMTP: Illegal state");
      s.state = smtp_state::given_up;
      return;
  }
}

}  // namespace vantrel
