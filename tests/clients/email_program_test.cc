// The program's delivery thread in a private network namespace: a message
// left in the spool before the start goes out at once to the mail server
// named without a port (so on port 25), and SNMP counts it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

TEST(email_program, spool_left_before_the_start_goes_out_on_port_25) {
  if (!usable() || system("snmpget --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and snmpget";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  std::string const mail = f.base.path + "/mail";
  ASSERT_EQ(::mkdir(mail.c_str(), 0700), 0);
  peer_process sink(f,
                    {"/usr/bin/python3", VANTREL_SOURCE_DIR "/tests/fixtures/smtp_sink.py",
                     "--out", mail, "--port", "25"},
                    f.base.path + "/sink.txt");
  ASSERT_TRUE(sink.wait_for("ready 25", 30)) << sink.output();

  ASSERT_EQ(::mkdir((f.dir + "/spool").c_str(), 0700), 0);
  std::ofstream(f.dir + "/spool/0000007-00.msg")
      << "Subject: left over\r\nFrom: pbx@a.example\r\nTo: x@y.example\r\n"
         "A: From: <pbx@a.example>\r\nA: To: <x@y.example>\r\n\r\nwritten before the start\r\n";
  std::ofstream(f.dir + "/spool/.0000008-00.msg.tmp99-1") << "Subject: half";
  write_pbx_settings(f.dir,
                     "<email_smtp>127.0.0.1</email_smtp><snmp_trusted_ip>127.0.0.1</snmp_trusted_ip>");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();

  std::string const env = mail + "/msg-1.env";
  struct stat st {};
  for (int i = 0; i < 150 && ::stat(env.c_str(), &st) != 0; i++) usleep(100000);
  ASSERT_EQ(::stat(env.c_str(), &st), 0) << f.output();
  EXPECT_EQ(read_file(env), "from pbx@a.example\nto x@y.example\nuser \n");
  EXPECT_NE(read_file(mail + "/msg-1.eml").find("Subject:left over"), std::string::npos);
  // The file and the temporary of a crash are gone.
  EXPECT_NE(::stat((f.dir + "/spool/0000007-00.msg").c_str(), &st), 0);
  EXPECT_NE(::stat((f.dir + "/spool/.0000008-00.msg.tmp99-1").c_str(), &st), 0);

  std::string const sent = run(f.ns.exec() +
                               "snmpget -v1 -r0 -t1 -Oqv -c vorzak 127.0.0.1 "
                               "1.3.6.1.4.1.32473.1.7.0 2>&1");
  EXPECT_EQ(sent, "1\n") << sent;
}

}  // namespace
}  // namespace vantrel
