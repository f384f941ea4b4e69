#pragma once
// The client side of one SMTP conversation, driven by received text: each
// complete reply moves the state on and queues exactly one next command
// (EHLO, STARTTLS, AUTH, MAIL FROM, RCPT TO, DATA with the message, QUIT)
// into `out`, which the connection owner sends. Under TLS the commands go
// through the session's TLS endpoint. One session per connection, used by
// the delivery thread alone; no lock.

#include <cstdint>

#include "clients/email_spool.h"
#include "crypto/tls.h"
#include "foundation/str.h"

namespace vantrel {

namespace smtp_state {
inline constexpr int connected = 1;   // waiting for the greeting
inline constexpr int ehlo = 2;        // EHLO sent
inline constexpr int ehlo_again = 3;  // EHLO sent again after a 5xx
inline constexpr int starttls = 4;    // STARTTLS sent
inline constexpr int ehlo_tls = 5;    // EHLO sent through TLS
inline constexpr int auth = 6;        // AUTH sent
inline constexpr int envelope = 7;    // MAIL FROM or RCPT TO sent
inline constexpr int data = 8;        // DATA sent
inline constexpr int text = 9;        // the message sent
inline constexpr int quit = 10;       // QUIT sent
inline constexpr int given_up = 11;   // end: the server refused
inline constexpr int try_later = 12;  // end: try again later
inline constexpr int delivered = 13;  // end
}  // namespace smtp_state

struct smtp_session {
  email message;           // `recipients` are consumed as they go out
  str auth_method;         // "PLAIN", "LOGIN" or empty
  int starttls_offered = 0;
  int tls_active = 0;
  int state = smtp_state::connected;
  str input;               // received text not yet consumed
  str out;                 // bytes to send
  str server;              // the server text, for TLS and log lines
  int verify_certificates = 1;
  int64_t now = 0;         // seconds since 1970 for the Date line
  tls endpoint;
};

// One step: logs and collects the received text and acts on the first
// complete reply. A reply with a 4xx code ends the conversation with
// try_later in every state.
void smtp_dialog(smtp_session& session, str const& received);

// Makes the session's TLS endpoint a client of the server (certificate
// check as set) and turns TLS on; what is sent from now on is encrypted.
void start_smtp_tls(smtp_session& session);

// The code of the first complete reply of `input`, its lines consumed;
// 0 (nothing consumed) while its final line has not arrived. `auth` and
// `starttls` report what the reply's "250-AUTH" and "250-STARTTLS" lines
// offer, over all lines of the reply.
int parse_smtp_reply(str& input, str& auth, int& starttls);
// The text before the first CR LF, removed with it; empty (input unchanged)
// without a CR LF.
str take_reply_line(str& input);
// "EHLO <email_domain or localhost>\r\n".
str ehlo_command();
// Base64 of NUL user NUL password.
str auth_plain_credentials(email const& message);
// The DATA text: the headers (names beginning with "-" and the SMS text's
// "sms" left out) encoded,
// Date, MIME-Version, Content-Length, a blank line, the body, "\r\n.\r\n".
// `log_text` receives the header block.
str smtp_message_text(email const& message, int64_t now, str& log_text);
// "Tue, 15 Dec 2026 13:05:09 -0000" of a time in GMT.
str format_mail_date(int64_t seconds);

}  // namespace vantrel
