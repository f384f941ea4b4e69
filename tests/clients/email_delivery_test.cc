// E-mail delivery against a real SMTP server on loopback (python3's
// aiosmtpd, tests/fixtures/smtp_sink.py), each test in a private network
// namespace with only `lo` up: plain delivery with attachments from the
// message store, AUTH PLAIN and LOGIN, greylisting, a domain without a
// server, STARTTLS and TLS from the first byte, the default ports, and a
// dead server.
#include "clients/email_delivery.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/cert_store.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "tests/clients/clients_test_util.h"
#include "tests/fixtures/smtp_sink.h"
#include "tests/server/netns.h"

namespace vantrel {
namespace {

using testing_clients::read_text;
using testing_clients::s;
using testing_clients::spool_messages;

using testing_smtp::smtp_sink;

// A port nothing listens on.
int closed_port() {
  int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Working folder, settings and tables; the lock is taken only where the
// test touches the tables, since delivery takes it itself. The test's
// thread, its sinks and its connections are in a namespace of their own.
class delivery_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ns.entered()) GTEST_SKIP() << "needs root and ip netns";
    testing_config::ctrl_lock lock;
    set_setting_defaults();
    declare_tables();
    testing_config::start_log_capture();
    smtp_retry_pause_ms = 0;
    smtp_idle_timeout_ms = 10000;
  }
  void TearDown() override {
    smtp_retry_pause_ms = 5000;
    smtp_idle_timeout_ms = 120000;
  }
  // A domain sending through `server` with the credentials.
  static int mail_domain(char const* name, std::string const& server, char const* user = "",
                         char const* password = "") {
    testing_config::ctrl_lock lock;
    int const d = testing_rows::make_domain(name);
    tables::domains.set(d, "email_smtp", server.c_str());
    tables::domains.set(d, "email_user", user);
    tables::domains.set(d, "email_pass", password);
    tables::domains.set(d, "email_from", (std::string("PBX <pbx@") + name + ">").c_str());
    return d;
  }
  static void queue(int domain, char const* to, char const* subject, str const& body,
                    email_headers headers = {}) {
    testing_config::ctrl_lock lock;
    headers.insert(headers.begin(), namepair("Subject", subject));
    ASSERT_EQ(send_email_to_address(domain, to, body, headers), 1);
  }
  // `messages` rows up to `row`; the last one of the type with its file.
  static void message_row(int row, char const* type, std::string const& bytes) {
    testing_config::ctrl_lock lock;
    while (tables::messages.size() < row) (void)tables::messages.create_row(false);
    std::string const file = "recordings/msg" + std::to_string(row) + ".wav";
    tables::messages.set(row, "filename", file.c_str());
    tables::messages.set(row, "type", type, true);
    ::mkdir("recordings", 0700);
    testing_clients::write_text(file, bytes);
  }
  static bool has_row(int row) {
    testing_config::ctrl_lock lock;
    return tables::messages.has_row(row);
  }

  // The test root's certificate in the store: the server chain below it
  // (for 127.0.0.1) is checked against it.
  static void trust_test_root() {
    (void)certificate_store::import("server", "Vantrel Test Root",
                                    str(read_text(VANTREL_TEST_DATA "/crypto/root.pem").c_str()),
                                    str());
  }
  static constexpr char const* test_chain = VANTREL_TEST_DATA "/crypto/server_chain.pem";
  static constexpr char const* test_key = VANTREL_TEST_DATA "/crypto/server_key.pem";

  testing_support::thread_in_netns ns;
  testing_config::temp_workdir dir;
};

TEST_F(delivery_test, plain_delivery_with_a_recording_and_a_domain_without_server) {
  smtp_sink sink({});
  ASSERT_GT(sink.port, 0);
  int const with = mail_domain("a.example", sink.server());
  int const without = mail_domain("b.example", "");
  std::string recording;
  for (int i = 0; i < 3000; i++) recording += static_cast<char>((i * 7919) & 255);
  message_row(17, "email", recording);

  // The message without a server is oldest: it must not hold up the rest.
  queue(without, "x@b.example", "stays", "waiting\r\n");
  std::string const waiting = read_text("spool/0000001-00.msg");
  str const boundary = mime_boundary();
  str body("This is a multi-part message in MIME format.\r\n");
  mime_boundary_line(body, boundary);
  mime_body_part(body, "text/plain; charset=utf-8", "A new voice message.\n.\n", true);
  mime_boundary_line(body, boundary);
  mime_header_line(body, "Content-Disposition", "attachment; filename=\"msg17.wav\"");
  mime_header_line(body, "Content-Transfer-Encoding", "base64");
  mime_body_part(body, "audio/wav", "17", false);
  mime_final_boundary(body, boundary);
  queue(with, "Alice <alice@a.example>", "Voice message from J\xc3\xb6rg", body,
        {{"Content-Type", str("multipart/mixed; boundary=\"") + boundary + "\""}});
  queue(with, "bob@a.example", "Plain", "Hello Bob\r\n");

  uint32_t const sent = email_sent_count;
  EXPECT_EQ(deliver_spool(), 2);
  EXPECT_EQ(email_sent_count - sent, 2u);
  EXPECT_EQ(email_last_failed.load(), 0u);
  EXPECT_TRUE(testing_clients::logged("SMTP: No email server specified"));
  EXPECT_TRUE(testing_clients::logged("Sucessfully sent email"));
  // The server-less message waits unchanged; the delivered row is gone.
  EXPECT_EQ(spool_messages(), std::vector<std::string>{"0000001-00.msg"});
  EXPECT_EQ(read_text("spool/0000001-00.msg"), waiting);
  EXPECT_FALSE(has_row(17));

  auto const got = sink.messages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].second, "from pbx@a.example\nto alice@a.example\nuser \n");
  EXPECT_EQ(got[1].second, "from pbx@a.example\nto bob@a.example\nuser \n");
  testing_clients::write_text("m1.eml", got[0].first);
  testing_clients::write_text("m2.eml", got[1].first);
  std::string const script =
      "import sys, email\n"
      "from email import policy\n"
      "rec = open(sys.argv[3], \"rb\").read()\n"
      "for name in sys.argv[1:3]:\n"
      "  raw = open(name, \"rb\").read()\n"
      "  m = email.message_from_bytes(raw, policy=policy.default)\n"
      "  print(m[\"Subject\"], m[\"Date\"] is not None, m.get_content_type())\n"
      "  for p in m.iter_parts():\n"
      "    data = p.get_payload(decode=True)\n"
      "    lines = p.get_payload().split(\"\\n\")\n"
      "    print(p.get_content_type(), data == rec if p.get_content_type() == \"audio/wav\" "
      "else repr(data), max(len(l.rstrip()) for l in lines))\n"
      "  if not m.is_multipart(): print(repr(m.get_content()))\n";
  // The server takes the doubled dot back out; the body's own line end and
  // the one before the final dot make the plain message end in a blank line.
  EXPECT_EQ(testing_clients::run_python(script, "m1.eml m2.eml recordings/msg17.wav"),
            "Voice message from J\xc3\xb6rg True multipart/mixed\n"
            "text/plain b'A new voice message.\\r\\n.\\r\\n' 20\n"
            "audio/wav True 72\n"
            "Plain True text/plain\n"
            "'Hello Bob\\r\\n\\r\\n'\n");
}

TEST_F(delivery_test, auth_plain_login_and_wrong_password) {
  struct row {
    std::vector<std::string> sink_options;
    char const* password;
    bool delivered;
  } const rows[] = {
      {{"--auth", "mailer:s3cret-pw"}, "s3cret-pw", true},
      {{"--auth", "mailer:s3cret-pw", "--no-plain"}, "s3cret-pw", true},
      {{"--auth", "mailer:s3cret-pw"}, "wrong-pw", false},
  };
  int n = 0;
  for (row const& r : rows) {
    SCOPED_TRACE(n);
    smtp_sink sink(r.sink_options);
    ASSERT_GT(sink.port, 0);
    std::string const name = "d" + std::to_string(n++) + ".example";
    int const d = mail_domain(name.c_str(), sink.server(), "mailer", r.password);
    queue(d, "x@y.example", "auth", "hi\r\n");
    uint32_t const failed = email_failed_count;
    EXPECT_EQ(deliver_spool(), 1);
    auto const got = sink.messages();
    EXPECT_EQ(got.size(), r.delivered ? 1u : 0u);
    if (r.delivered && !got.empty()) {
      EXPECT_NE(got[0].second.find("user mailer\n"), std::string::npos);
    }
    EXPECT_EQ(email_failed_count - failed, r.delivered ? 0u : 1u);
    EXPECT_TRUE(spool_messages().empty());
  }
  // The installation's own mail (domain 0, the records' mails) goes with
  // the system's credentials: the spool file holds no password.
  {
    smtp_sink sink({"--auth", "mailer:s3cret-pw"});
    ASSERT_GT(sink.port, 0);
    {
      testing_config::ctrl_lock lock;
      ctrl_write_setting(setting::email_smtp, str(sink.server().c_str()));
      ctrl_write_setting(setting::email_user, "mailer");
      ctrl_write_setting(setting::email_pass, "s3cret-pw");
      ASSERT_EQ(send_email(0, "pbx@a.example", "x@y.example", "mailer", "s3cret-pw", "hi\r\n",
                           {{"Subject", "system"}}),
                1);
    }
    EXPECT_EQ(deliver_spool(), 1);
    auto const got = sink.messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].second.find("user mailer\n"), std::string::npos);
  }
  // No password in the log (everything at level 9) or in the spool.
  for (std::string const& m : testing_config::logged_messages()) {
    EXPECT_EQ(m.find("s3cret-pw"), std::string::npos) << m;
    EXPECT_EQ(m.find(s(base64_encode("s3cret-pw", 0))), std::string::npos) << m;
    EXPECT_EQ(m.find(s(base64_encode(str("\0mailer\0s3cret-pw", 17), 0))), std::string::npos)
        << m;
  }
}

TEST_F(delivery_test, greylisted_message_comes_with_the_next_attempt) {
  smtp_sink sink({"--greylist"});
  ASSERT_GT(sink.port, 0);
  int const d = mail_domain("a.example", sink.server());
  queue(d, "x@y.example", "greylisted", "hi\r\n");
  uint32_t const failed = email_failed_count;
  EXPECT_EQ(deliver_spool(), 2);
  EXPECT_EQ(email_failed_count - failed, 1u);
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_NE(sink.messages()[0].first.find("Subject:greylisted"), std::string::npos);
  EXPECT_TRUE(spool_messages().empty());
  // The second attempt had a serial of its own.
  EXPECT_EQ(read_text("spool/index.txt"), "2");
}

TEST_F(delivery_test, starttls_and_tls_from_the_first_byte) {
  std::string const cert = test_chain;
  std::string const key = test_key;
  trust_test_root();
  smtp_sink offered({"--starttls", cert, key, "--auth", "mailer:s3cret-pw"});
  smtp_sink implicit({"--tls", cert, key});
  ASSERT_GT(offered.port, 0);
  ASSERT_GT(implicit.port, 0);
  {
    testing_config::ctrl_lock lock;
    ctrl_write_setting(setting::smtp_starttls, "true");
  }
  int const a = mail_domain("a.example", offered.server(), "mailer", "s3cret-pw");
  int const b = mail_domain("b.example", implicit.server());
  {
    testing_config::ctrl_lock lock;
    tables::domains.set(b, "email_starttls", "tls", true);
  }
  queue(a, "x@y.example", "after STARTTLS", "one\r\n");
  queue(b, "x@y.example", "TLS from the start", "two\r\n");
  EXPECT_EQ(deliver_spool(), 2);
  auto const got_a = offered.messages();
  auto const got_b = implicit.messages();
  ASSERT_EQ(got_a.size(), 1u);
  ASSERT_EQ(got_b.size(), 1u);
  EXPECT_NE(got_a[0].first.find("Subject:after STARTTLS"), std::string::npos);
  EXPECT_NE(got_a[0].second.find("user mailer\n"), std::string::npos);
  EXPECT_NE(got_b[0].first.find("Subject:TLS from the start"), std::string::npos);
  EXPECT_TRUE(spool_messages().empty());
}

TEST_F(delivery_test, server_without_port_uses_25_or_465_with_tls_from_the_first_byte) {
  trust_test_root();
  smtp_sink plain({"--port", "25"});
  smtp_sink implicit({"--port", "465", "--tls", test_chain, test_key});
  smtp_sink other({"--port", "2525"});
  ASSERT_EQ(plain.port, 25);
  ASSERT_EQ(implicit.port, 465);
  ASSERT_EQ(other.port, 2525);
  struct row {
    char const* domain;
    char const* server;
    bool tls;
    smtp_sink const& sink;
  } const rows[] = {
      {"a.example", "127.0.0.1", false, plain},
      {"b.example", "127.0.0.1", true, implicit},
      {"c.example", "127.0.0.1:2525", false, other},
      // Not a port: the default one.
      {"d.example", "127.0.0.1:smtp", false, plain},
  };
  for (row const& r : rows) {
    int const d = mail_domain(r.domain, r.server);
    if (r.tls) {
      testing_config::ctrl_lock lock;
      tables::domains.set(d, "email_starttls", "tls", true);
    }
    queue(d, "x@y.example", r.domain, "hi\r\n");
  }
  EXPECT_EQ(deliver_spool(), 4);
  EXPECT_TRUE(spool_messages().empty());
  for (row const& r : rows) {
    bool found = false;
    for (auto const& m : r.sink.messages()) {
      found = found || m.first.find(std::string("Subject:") + r.domain) != std::string::npos;
    }
    EXPECT_TRUE(found) << r.domain;
  }
  EXPECT_EQ(plain.messages().size(), 2u);
  EXPECT_EQ(implicit.messages().size(), 1u);
  EXPECT_EQ(other.messages().size(), 1u);
}

TEST_F(delivery_test, dead_server_is_tried_until_email_keep_then_given_up) {
  int const d = mail_domain("a.example", "127.0.0.1:" + std::to_string(closed_port()));
  message_row(18, "email", "RIFF");
  str body("pre\r\n--B\r\nContent-Type: audio/wav\r\n\r\n18\r\n--B--\r\n");
  queue(d, "x@y.example", "never", body, {{"Content-Type", "multipart/mixed; boundary=B"}});
  {
    testing_config::ctrl_lock lock;
    ctrl_write_setting(setting::email_keep, "1h");
  }
  // Younger than `email_keep`: tried again and again (no pause here).
  auto age_by = [](int seconds) {
    for (std::string const& name : spool_messages()) {
      struct stat st {};
      ASSERT_EQ(::stat(("spool/" + name).c_str(), &st), 0);
      timespec const times[2] = {{st.st_atime - seconds, 0}, {st.st_mtime - seconds, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, ("spool/" + name).c_str(), times, 0), 0);
    }
  };
  smtp_retry_pause_ms = 50;
  uint32_t const failed = email_failed_count;
  EXPECT_EQ(deliver_spool(), 1);
  EXPECT_EQ(spool_messages().size(), 1u);
  // Older than that: the next failure gives it up, with a line naming it.
  age_by(3600);
  usleep(100000);
  EXPECT_EQ(deliver_spool(), 1);
  EXPECT_EQ(email_failed_count - failed, 2u);
  EXPECT_EQ(email_last_failed.load(), 1u);
  EXPECT_TRUE(spool_messages().empty());
  EXPECT_TRUE(testing_clients::logged(
      "SMTP: Gave up the message to x@y.example (\"never\"): not delivered in 1h"));
  // The voice message kept only for this mail stays: it was never sent.
  EXPECT_TRUE(has_row(18));
  EXPECT_TRUE(testing_clients::logged("E-mail not delivered: message row 18 kept"));
  {
    testing_config::ctrl_lock lock;
    ctrl_write_setting(setting::email_keep, "2d");
  }
}

TEST_F(delivery_test, a_refusal_gives_up_at_once_and_pauses_grow_up_to_a_part_of_email_keep) {
  // A server that refuses the sender (5xx, it wants AUTH) ends the message
  // at once, with a line naming it.
  smtp_sink strict({"--auth", "mailer:pw"});
  ASSERT_GT(strict.port, 0);
  int const e = mail_domain("b.example", strict.server());
  queue(e, "z@y.example", "refused", "hi\r\n");
  EXPECT_EQ(deliver_spool(), 1);
  EXPECT_TRUE(spool_messages().empty());
  EXPECT_TRUE(testing_clients::logged(
      "SMTP: Gave up the message to z@y.example (\"refused\"): refused by the server"));

  smtp_sink sink({"--defer", "3600"});
  ASSERT_GT(sink.port, 0);
  int const d = mail_domain("a.example", sink.server());
  queue(d, "x@y.example", "deferred", "hi\r\n");
  {
    testing_config::ctrl_lock lock;
    ctrl_write_setting(setting::email_keep, "48s");  // the longest pause: 1 s
  }
  smtp_retry_pause_ms = 300;
  // Each attempt (451) waits longer before the next: 300, 600, then 1000 ms.
  for (int expected : {300, 600, 1000, 1000}) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(deliver_spool(), 1);
    EXPECT_EQ(deliver_spool(), 0);  // not due yet
    int const next = next_retry_ms();
    EXPECT_LE(next, expected);
    EXPECT_GT(next, expected - 250);
    usleep(static_cast<useconds_t>(next + 20) * 1000);
  }
  EXPECT_EQ(spool_messages().size(), 1u);
  EXPECT_TRUE(testing_clients::logged("SMTP Server returned 451"));
  EXPECT_FALSE(testing_clients::logged("SMTP: Gave up the message to x@y.example"));
  {
    testing_config::ctrl_lock lock;
    ctrl_write_setting(setting::email_keep, "2d");
  }
}

TEST(email_delivery, attachment_expansion) {
  testing_config::temp_workdir dir;
  {
    testing_config::ctrl_lock lock;
    set_setting_defaults();
    declare_tables();
    for (int i = 0; i < 3; i++) (void)tables::messages.create_row(false);
    tables::messages.set(2, "filename", "recordings/a.pdf");
    tables::messages.set(2, "type", "fax", true);
  }
  ::mkdir("recordings", 0700);
  testing_clients::write_text("recordings/a.pdf", "%PDF");
  struct row {
    char const* content_type;
    char const* body;
    char const* out;
  } const rows[] = {
      // Not multipart: unchanged.
      {"text/plain", "2", "2"},
      // A body beginning with a part keeps its first boundary line.
      {"multipart/mixed; boundary=\"B\"",
       "--B\r\nContent-Type: application/pdf\r\n\r\n2\r\n--B--\r\n",
       "--B\r\nContent-Type: application/pdf\r\n\r\nJVBERg==\r\n--B--\r\n"},
      // An empty file name or a row that does not exist: the part unchanged.
      {"Multipart/Mixed ;boundary=B",
       "pre\r\n--B\r\nContent-Type: audio/wav\r\n\r\n3\r\n--B\r\nContent-Type: audio/wav\r\n\r\n9\r\n--B",
       "pre\r\n--B\r\nContent-Type: audio/wav\r\n\r\n3\r\n--B\r\nContent-Type: audio/wav\r\n\r\n9\r\n--B--\r\n"},
      // No delimiter at all: the body stays.
      {"multipart/mixed; boundary=B", "just text", "just text"},
  };
  for (row const& r : rows) {
    email m;
    m.headers = {{"Content-Type", r.content_type}};
    m.body = r.body;
    int delete_row = -1;
    EXPECT_EQ(s(expand_attachments(m, delete_row)), r.out) << r.body;
    EXPECT_EQ(delete_row, 0);
  }
}

}  // namespace
}  // namespace vantrel
