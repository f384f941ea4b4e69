// The program's delivery thread in a private network namespace, with
// `email_keep` at ten seconds (so the pauses between attempts are one
// second): two messages left in the spool before the start go to the mail
// server named without a port (so on port 25), which answers 451 for four
// seconds from the first try and then accepts; both arrive, each with a
// Message-ID and without the header of the SMS text. A message of a domain
// whose server is dead is tried until it is ten seconds old and then given
// up with a log line. SNMP counts both.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// The ".msg" files of the spool folder.
int spooled_messages(std::string const& folder) {
  int n = 0;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string const name = e->d_name;
      if (name.size() > 4 && name[0] != '.' && name.substr(name.size() - 4) == ".msg") n++;
    }
    ::closedir(d);
  }
  return n;
}

// The header block of a delivered message (up to its blank line).
std::string head_of(std::string const& message) { return message.substr(0, message.find("\r\n\r\n")); }

// Regression: a message the relay deferred (4xx) or that found no relay was
// tried every five seconds and dropped after 51 attempts, about four
// minutes; delivered mail had no Message-ID and carried the SMS text's
// header.
TEST(email_program, deferring_relay_gets_every_message_and_a_dead_one_is_given_up_in_time) {
  if (!usable() || system("snmpget --version >/dev/null 2>&1") != 0 ||
      system("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs root, ip, ss, snmpget and python3-aiosmtpd";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  std::string const mail = f.base.path + "/mail";
  ASSERT_EQ(::mkdir(mail.c_str(), 0700), 0);

  std::string const spool = f.dir + "/spool";
  ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
  std::ofstream(spool + "/0000007-00.msg")
      << "Subject: left over\r\nFrom: pbx@a.example\r\nTo: x@y.example\r\nsms: Call from 100\r\n"
         "A: From: <pbx@a.example>\r\nA: To: <x@y.example>\r\n\r\nwritten before the start\r\n";
  std::ofstream(spool + "/.0000008-00.msg.tmp99-1") << "Subject: half";
  // Domain 1 sends through a port nothing listens on.
  std::ofstream(spool + "/0000009-00.msg")
      << "Subject: never\r\nFrom: pbx@localhost\r\nTo: x@y.example\r\nDomain: 1\r\n"
         "A: From: <pbx@localhost>\r\nA: To: <x@y.example>\r\n\r\nno server takes this\r\n";
  std::ofstream(spool + "/0000010-00.msg")
      << "Subject: second\r\nFrom: pbx@a.example\r\nTo: z@y.example\r\n"
         "A: From: <pbx@a.example>\r\nA: To: <z@y.example>\r\n\r\nthe other one\r\n";
  write_localhost(f.dir, "<email_smtp>127.0.0.1:2600</email_smtp>");
  write_pbx_settings(f.dir,
                     "<email_smtp>127.0.0.1</email_smtp><email_keep>10s</email_keep>"
                     "<email_domain>pbx.example</email_domain>"
                     "<snmp_trusted_ip>127.0.0.1</snmp_trusted_ip>"
                     "<log_event_email>8</log_event_email>");
  // The relay defers from the program's first try on.
  peer_process sink(f,
                    {"/usr/bin/python3", VANTREL_SOURCE_DIR "/tests/fixtures/smtp_sink.py",
                     "--out", mail, "--port", "25", "--defer", "4"},
                    f.base.path + "/sink.txt");
  ASSERT_TRUE(sink.wait_for("ready 25", 30)) << sink.output();
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();

  // Both deferred messages arrive once the relay takes them.
  struct stat st {};
  std::string const second = mail + "/msg-2.env";
  for (int i = 0; i < 300 && ::stat(second.c_str(), &st) != 0; i++) usleep(100000);
  ASSERT_EQ(::stat(second.c_str(), &st), 0) << sink.output() << f.output();
  std::string const one = read_file(mail + "/msg-1.eml");
  std::string const two = read_file(mail + "/msg-2.eml");
  EXPECT_NE((one + two).find("Subject:left over"), std::string::npos);
  EXPECT_NE((one + two).find("Subject:second"), std::string::npos);
  for (std::string const& m : {one, two}) {
    std::string const head = head_of(m);
    size_t const id = head.find("\r\nMessage-ID:<");
    ASSERT_NE(id, std::string::npos) << head;
    EXPECT_NE(head.find("@pbx.example>", id), std::string::npos) << head;
    EXPECT_EQ(head.find("sms"), std::string::npos) << head;
  }
  EXPECT_NE(head_of(one).substr(head_of(one).find("Message-ID")),
            head_of(two).substr(head_of(two).find("Message-ID")));
  // The temporary of a crash is gone; the dead server's message goes once
  // it is older than `email_keep`, with a line that names it.
  EXPECT_NE(::stat((spool + "/.0000008-00.msg.tmp99-1").c_str(), &st), 0);
  for (int i = 0; i < 300 && spooled_messages(spool) > 0; i++) usleep(100000);
  EXPECT_EQ(spooled_messages(spool), 0) << f.output();
  std::string const log = f.output();
  EXPECT_NE(log.find("SMTP: Gave up the message to x@y.example (\"never\"): not delivered in 10s"),
            std::string::npos)
      << log;
  // Temporary failures never gave up a message before its time.
  EXPECT_EQ(log.find("SMTP: Gave up the message to x@y.example (\"left over\")"), std::string::npos);
  EXPECT_NE(log.find("SMTP Server returned 451"), std::string::npos);

  auto figure = [&](char const* object) {
    return run(f.ns.exec() + "snmpget -v1 -r0 -t1 -Oqv -c vorzak 127.0.0.1 " + object + " 2>/dev/null");
  };
  EXPECT_EQ(figure("1.3.6.1.4.1.32473.1.7.0"), "2\n");
  // Every attempt of the dead server went to the domain's port.
  size_t connects = 0;
  for (size_t at = log.find("SMTP: Connect to 127.0.0.1:2600"); at != std::string::npos;
       at = log.find("SMTP: Connect to 127.0.0.1:2600", at + 1)) {
    connects++;
  }
  EXPECT_GE(connects, 3u);
  // Failed attempts: those, and at least one deferral of each message.
  std::string const failed = figure("1.3.6.1.4.1.32473.1.8.0");
  EXPECT_GE(atoi(failed.c_str()), static_cast<int>(connects) + 2) << failed;
}

}  // namespace
}  // namespace vantrel
