// The SMTP conversation driven by scripted server lines (no socket): what
// the client sends after each piece of server text, and where it ends.
#include "clients/smtp_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/setting_ids.h"
#include "foundation/encoding.h"
#include "tests/clients/clients_test_util.h"

namespace vantrel {
namespace {

using testing_clients::mail_fixture;
using testing_clients::s;

// One step: the server's text and what the client must send after it
// (nullptr: anything, e.g. the message text).
struct step {
  char const* server;
  char const* client;
};

struct script {
  char const* what;
  char const* user;  // SMTP user name ("" none)
  int to_count;      // RCPT TO addresses
  std::vector<step> steps;
  int end_state;
};

std::string const ehlo_caps =
    "250-mail.example.com greets you\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n";

email sample_message(char const* user, int recipients_to) {
  email m;
  m.user = user;
  m.password = "pw";
  // "-x" and the SMS text's "sms" stay inside.
  m.headers = {{"Subject", "Hi"}, {"-x", "internal"}, {"SMS", "Call from 100"},
               {"From", "a@a.example"}};
  m.recipients.emplace_back("From", "<a@a.example>");
  for (int i = 0; i < recipients_to; i++) {
    m.recipients.emplace_back("To", i == 0 ? "<b@b.example>" : "<c@c.example>");
  }
  m.body = std::string(118, 'x').append("\r\n").c_str();
  return m;
}

TEST(smtp_dialog, scripted_servers_table) {
  mail_fixture f;
  std::string const plain = "AUTH PLAIN " + s(base64_encode(str("\0u\0pw", 5), 0)) + "\r\n";
  std::vector<script> const scripts = {
      {"no user: no AUTH though offered",
       "", 1,
       {{"220 hi\r\n", "EHLO localhost\r\n"},
        {ehlo_caps.c_str(), "MAIL FROM:<a@a.example>\r\n"},
        {"250 ok\r\n", "RCPT TO:<b@b.example>\r\n"},
        {"250 ok\r\n", "DATA\r\n"},
        {"354 go\r\n", nullptr},
        {"250 queued\r\n", "QUIT\r\n"},
        {"221 bye\r\n", ""}},
       smtp_state::delivered},
      {"user with PLAIN and LOGIN offered: AUTH PLAIN",
       "u", 1,
       {{"220 hi\r\n", "EHLO localhost\r\n"},
        {ehlo_caps.c_str(), plain.c_str()},
        {"235 ok\r\n", "MAIL FROM:<a@a.example>\r\n"}},
       smtp_state::envelope},
      {"LOGIN only: the two prompts",
       "u", 1,
       {{"220 hi\r\n", "EHLO localhost\r\n"},
        {"250-x\r\n250-AUTH LOGIN\r\n250 HELP\r\n", "AUTH LOGIN\r\n"},
        {"334 VXNlcm5hbWU6\r\n", "dQ==\r\n"},
        {"334 UGFzc3dvcmQ6\r\n", "cHc=\r\n"},
        {"334 U29tZXRoaW5n\r\n", ""},
        {"334 VXNlciBOYW1lAA==\r\n", "dQ==\r\n"},
        {"334 UGFzc3dvcmQA\r\n", "cHc=\r\n"},
        {"235 ok\r\n", "MAIL FROM:<a@a.example>\r\n"}},
       smtp_state::envelope},
      {"only an unknown mechanism: no AUTH",
       "u", 1,
       {{"220 hi\r\n", "EHLO localhost\r\n"},
        {"250-x\r\n250 AUTH CRAM-MD5\r\n", "MAIL FROM:<a@a.example>\r\n"}},
       smtp_state::envelope},
      {"502 to EHLO, EHLO again, then straight to MAIL FROM",
       "u", 1,
       {{"220 hi\r\n", "EHLO localhost\r\n"},
        {"502 no\r\n", "EHLO localhost\r\n"},
        {"250-x\r\n250 AUTH PLAIN\r\n", "MAIL FROM:<a@a.example>\r\n"}},
       smtp_state::envelope},
      {"334 to AUTH PLAIN gives up",
       "u", 1,
       {{"220 hi\r\n", "EHLO localhost\r\n"},
        {ehlo_caps.c_str(), plain.c_str()},
        {"334 what\r\n", ""}},
       smtp_state::given_up},
      {"550 to the second RCPT gives up, no DATA",
       "", 2,
       {{"220 hi\r\n", "EHLO localhost\r\n"},
        {"250 x\r\n", "MAIL FROM:<a@a.example>\r\n"},
        {"250 ok\r\n", "RCPT TO:<b@b.example>\r\n"},
        {"250 ok\r\n", "RCPT TO:<c@c.example>\r\n"},
        {"550 no such user\r\n", ""}},
       smtp_state::given_up},
      {"451 to RCPT: try again later",
       "", 1,
       {{"220 hi\r\n", "EHLO localhost\r\n"},
        {"250 x\r\n", "MAIL FROM:<a@a.example>\r\n"},
        {"250 ok\r\n", "RCPT TO:<b@b.example>\r\n"},
        {"451 greylisted\r\n", ""}},
       smtp_state::try_later},
      {"a reply line in two pieces is acted on once",
       "", 1,
       {{"22", ""}, {"0 hi\r\n", "EHLO localhost\r\n"}, {"250-x\r\n", ""},
        {"250 y\r\n", "MAIL FROM:<a@a.example>\r\n"}},
       smtp_state::envelope},
      {"a greeting other than 2xx",
       "", 1,
       {{"554 go away\r\n", ""}},
       smtp_state::given_up},
      {"server closes after QUIT without 221 is the connection's business; 500 to QUIT",
       "", 1,
       {{"220 hi\r\n", "EHLO localhost\r\n"},
        {"250 x\r\n", "MAIL FROM:<a@a.example>\r\n"},
        {"250 ok\r\n", "RCPT TO:<b@b.example>\r\n"},
        {"250 ok\r\n", "DATA\r\n"},
        {"354 go\r\n", nullptr},
        {"250 queued\r\n", "QUIT\r\n"},
        {"500 what\r\n", ""}},
       smtp_state::given_up},
  };
  for (script const& sc : scripts) {
    SCOPED_TRACE(sc.what);
    smtp_session session;
    session.message = sample_message(sc.user, sc.to_count);
    for (step const& st : sc.steps) {
      SCOPED_TRACE(st.server);
      session.out = str();
      smtp_dialog(session, st.server);
      if (st.client) {
        EXPECT_EQ(s(session.out), st.client);
      }
    }
    EXPECT_EQ(session.state, sc.end_state);
  }
}

TEST(smtp_dialog, starttls_offer_follows_the_setting) {
  mail_fixture f;
  for (char const* value : {"true", "false"}) {
    ctrl_write_setting(setting::smtp_starttls, value);
    smtp_session session;
    session.message = sample_message("", 1);
    smtp_dialog(session, "220 hi\r\n");
    session.out = str();
    smtp_dialog(session, "250-x\r\n250-STARTTLS\r\n250 SIZE 100\r\n");
    if (std::string(value) == "true") {
      EXPECT_EQ(s(session.out), "STARTTLS\r\n");
      EXPECT_EQ(session.state, smtp_state::starttls);
      // Any reply starts TLS; the EHLO waits inside it for the handshake.
      session.out = str();
      smtp_dialog(session, "220 go ahead\r\n");
      EXPECT_EQ(session.state, smtp_state::ehlo_tls);
      EXPECT_EQ(session.tls_active, 1);
      ASSERT_GT(session.out.length(), 5);
      EXPECT_EQ(session.out[0], 22);  // a TLS handshake record
    } else {
      EXPECT_EQ(s(session.out), "MAIL FROM:<a@a.example>\r\n");
    }
  }
}

TEST(smtp_dialog, message_text_and_log) {
  mail_fixture f;
  ctrl_write_setting(setting::email_domain, "pbx.example.com");
  EXPECT_EQ(s(ehlo_command()), "EHLO pbx.example.com\r\n");
  email const m = sample_message("u", 1);
  str log_text;
  str const text = smtp_message_text(m, 1765803909, log_text);
  std::string const head =
      "Subject:Hi\r\nFrom:a@a.example\r\nDate:Mon, 15 Dec 2025 13:05:09 -0000\r\n"
      "MIME-Version:1.0\r\nContent-Length:120\r\n\r\n";
  EXPECT_EQ(s(log_text), head);
  EXPECT_EQ(s(text), head + std::string(118, 'x') + "\r\n\r\n.\r\n");

  // Credentials never reach the log.
  smtp_session session;
  session.message = sample_message("secret-user", 1);
  session.message.password = "secret-pass";
  smtp_dialog(session, "220 hi\r\n");
  smtp_dialog(session, "250-x\r\n250 AUTH LOGIN\r\n");
  smtp_dialog(session, "334 VXNlcm5hbWU6\r\n");
  smtp_dialog(session, "334 UGFzc3dvcmQ6\r\n");
  EXPECT_FALSE(testing_clients::logged(s(base64_encode("secret-pass", 0))));
  EXPECT_FALSE(testing_clients::logged(s(base64_encode("secret-user", 0))));
  EXPECT_TRUE(testing_clients::logged("SMTP: Send ****"));
  smtp_session plain;
  plain.message = sample_message("secret-user", 1);
  plain.message.password = "secret-pass";
  smtp_dialog(plain, "220 hi\r\n");
  smtp_dialog(plain, "250 AUTH PLAIN\r\n");
  EXPECT_TRUE(testing_clients::logged("SMTP: Send AUTH PLAIN ****"));
  EXPECT_FALSE(testing_clients::logged(s(auth_plain_credentials(plain.message))));
}

TEST(smtp_dialog, reply_parsing) {
  mail_fixture f;
  str input("250-a\r\n250-AUTH LOGIN\r\n");
  str auth;
  int starttls = 0;
  // No final line yet: nothing consumed.
  EXPECT_EQ(parse_smtp_reply(input, auth, starttls), 0);
  EXPECT_EQ(s(input), "250-a\r\n250-AUTH LOGIN\r\n");
  input += "250 ok\r\n354 next\r\n";
  EXPECT_EQ(parse_smtp_reply(input, auth, starttls), 250);
  EXPECT_EQ(s(auth), "LOGIN");
  EXPECT_EQ(s(input), "354 next\r\n");
  str line_input("abc");
  EXPECT_EQ(s(take_reply_line(line_input)), "");
  EXPECT_EQ(s(line_input), "abc");
  EXPECT_EQ(s(format_mail_date(0)), "Thu, 01 Jan 1970 00:00:00 -0000");
}

}  // namespace
}  // namespace vantrel
