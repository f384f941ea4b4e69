// The call records of the running program that leave it without HTTP, in a
// private network namespace: the installation's collectors are a TCP
// listener named without a port (so on 12000), a CSV file below the
// working folder and a mail address, whose mails reach a python3 SMTP sink
// through the program's mail queue (logged in as the installation). 100 (display name "Smith, Ann") calls
// 101 for about two seconds; each leg is one record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/routing/records/records_program_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using testing_program::fixture;
using testing_program::peer_process;
using testing_program::read_file;
using testing_program::run;

size_t occurrences(std::string const& text, std::string const& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

TEST(record_lines_program, tcp_lines_csv_file_and_mail_of_each_leg) {
  if (!testing_program::usable() || system("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3-aiosmtpd";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  std::string const out = f.base.path + "/out";
  std::string const mail = f.base.path + "/mail";
  ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(mail.c_str(), 0700), 0);
  testing_records_program::write_call_configuration(
      f.dir, "cdr:127.0.0.1 file:records/$m.csv mailto:billing@example.com", [](int, int) {
        // The records' mails go out under the installation's sender and
        // log in with its credentials.
        ctrl_write_setting(setting::email_from, str("pbx@example.com"));
        ctrl_write_setting(setting::email_smtp, str("127.0.0.1:2525"));
        ctrl_write_setting(setting::email_user, str("records"));
        ctrl_write_setting(setting::email_pass, str("pw-of-records"));
      });
  std::string const lines = out + "/lines.bin";
  peer_process listener(f,
                        {"/usr/bin/python3", VANTREL_TEST_DATA "/routing/tcp_lines.py", "12000", lines},
                        f.base.path + "/listener.txt");
  peer_process sink(f,
                    {"/usr/bin/python3", VANTREL_SOURCE_DIR "/tests/fixtures/smtp_sink.py",
                     "--out", mail, "--port", "2525", "--auth", "records:pw-of-records"},
                    f.base.path + "/sink.txt");
  ASSERT_TRUE(listener.wait_for("ready 12000", 30)) << listener.output();
  ASSERT_TRUE(sink.wait_for("ready 2525", 30)) << sink.output();

  testing_program::server_process server(f.ns, f.dir);
  ASSERT_TRUE(testing_program::wait_sip(f.ns)) << f.output();
  std::string const call = testing_records_program::recorded_call(f, out, "Smith, Ann");
  EXPECT_EQ(call.substr(0, call.find("rtp sent")), "register 101 200\nanswered 200\nbye 200\n")
      << call;

  // Both legs are delivered when call control removes them: two mails.
  struct stat st {};
  std::string const second = mail + "/msg-2.env";
  for (int i = 0; i < 150 && ::stat(second.c_str(), &st) != 0; i++) usleep(100000);
  ASSERT_EQ(::stat(second.c_str(), &st), 0) << f.output();
  for (char const* n : {"/msg-1.env", "/msg-2.env"}) {
    EXPECT_EQ(read_file(mail + n), "from pbx@example.com\nto billing@example.com\nuser records\n");
  }
  std::string const parts = run("/usr/bin/python3 " + std::string(VANTREL_TEST_DATA) +
                                "/routing/mail_parts.py " + mail + "/msg-1.eml " + mail +
                                "/msg-2.eml 2>&1");
  EXPECT_EQ(occurrences(parts, "subject: Trunk CDR for call with"), 2u) << parts;
  EXPECT_EQ(occurrences(parts, "multipart: True"), 2u) << parts;
  EXPECT_EQ(occurrences(parts, "part0: From: \"Smith, Ann\" <sip:100@localhost"), 2u) << parts;
  EXPECT_EQ(occurrences(parts, "part0: Domain: localhost"), 2u) << parts;
  // Each record was queued once and went with its first attempt.
  EXPECT_EQ(read_file(f.dir + "/spool/index.txt"), "2");

  // The CSV file: the header and one line per leg, the display name's comma
  // inside one field.
  std::string const csv =
      run("/usr/bin/python3 -c 'import csv,sys; r=list(csv.reader(open(sys.argv[1],newline=\"\"))); "
          "print(len(r), r[0][0], r[0][3], sorted(x[5] for x in r[1:]), set(len(x) for x in r), "
          "all(\"Smith, Ann\" in x[3] for x in r[1:]))' " +
          f.dir + "/records/localhost.csv 2>&1");
  EXPECT_EQ(csv, "3 domain from ['I', 'O'] {19} True\n");

  // The TCP lines: one per leg on port 12000, 34 characters and CR LF.
  std::string const logs = run("cat " + f.dir + "/log-* 2>/dev/null");
  std::string got;
  for (int i = 0; i < 100 && (got = read_file(lines)).size() < 72; i++) usleep(100000);
  ASSERT_EQ(got.size(), 72u) << got;
  EXPECT_EQ(got.substr(34, 2), "\r\n");
  EXPECT_EQ(got.substr(70, 2), "\r\n");
  EXPECT_EQ(got.find('\n'), 35u);
  EXPECT_EQ(occurrences(logs, "SOAP: send CDR to cdr:127.0.0.1"), 2u);
  EXPECT_EQ(occurrences(logs + f.output(), "pw-of-records"), 0u);
}

}  // namespace
}  // namespace vantrel
