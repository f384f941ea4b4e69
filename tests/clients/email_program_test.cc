// The program's delivery thread in a private network namespace: a message
// left in the spool before the start goes out at once to the mail server
// named without a port (so on port 25); a message of a domain whose server
// is dead is tried 51 times and then removed. SNMP counts both. The
// program runs with the five-second pause between attempts shortened
// (tests/fixtures/short_pause.cc preloaded).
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

// The environment of the program started while it exists: the pause
// library preloaded (a sanitized program accepts a library before its
// runtime).
class preloaded_pause {
 public:
  preloaded_pause() {
    char const* asan = getenv("ASAN_OPTIONS");
    if (asan) old_asan_ = asan;
    had_asan_ = asan != nullptr;
    setenv("LD_PRELOAD", VANTREL_SHORT_PAUSE, 1);
    setenv("ASAN_OPTIONS", (old_asan_ + (had_asan_ ? ":" : "") + "verify_asan_link_order=0").c_str(), 1);
  }
  ~preloaded_pause() {
    unsetenv("LD_PRELOAD");
    if (had_asan_) {
      setenv("ASAN_OPTIONS", old_asan_.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
  }
  preloaded_pause(preloaded_pause const&) = delete;
  preloaded_pause& operator=(preloaded_pause const&) = delete;

 private:
  std::string old_asan_;
  bool had_asan_ = false;
};

TEST(email_program, spool_left_before_the_start_port_25_and_a_dead_server) {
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

  std::string const spool = f.dir + "/spool";
  ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
  std::ofstream(spool + "/0000007-00.msg")
      << "Subject: left over\r\nFrom: pbx@a.example\r\nTo: x@y.example\r\n"
         "A: From: <pbx@a.example>\r\nA: To: <x@y.example>\r\n\r\nwritten before the start\r\n";
  std::ofstream(spool + "/.0000008-00.msg.tmp99-1") << "Subject: half";
  // Domain 1 sends through a port nothing listens on.
  std::ofstream(spool + "/0000009-00.msg")
      << "Subject: never\r\nFrom: pbx@localhost\r\nTo: x@y.example\r\nDomain: 1\r\n"
         "A: From: <pbx@localhost>\r\nA: To: <x@y.example>\r\n\r\nno server takes this\r\n";
  write_localhost(f.dir, "<email_smtp>127.0.0.1:2600</email_smtp>");
  write_pbx_settings(f.dir,
                     "<email_smtp>127.0.0.1</email_smtp><snmp_trusted_ip>127.0.0.1</snmp_trusted_ip>"
                     "<log_event_email>8</log_event_email>");
  std::unique_ptr<server_process> server;
  {
    preloaded_pause pause;
    server = std::make_unique<server_process>(f.ns, f.dir);
  }
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();

  std::string const env = mail + "/msg-1.env";
  struct stat st {};
  for (int i = 0; i < 150 && ::stat(env.c_str(), &st) != 0; i++) usleep(100000);
  ASSERT_EQ(::stat(env.c_str(), &st), 0) << f.output();
  EXPECT_EQ(read_file(env), "from pbx@a.example\nto x@y.example\nuser \n");
  EXPECT_NE(read_file(mail + "/msg-1.eml").find("Subject:left over"), std::string::npos);
  // The temporary of a crash is gone; the dead server's message goes after
  // its last attempt.
  EXPECT_NE(::stat((spool + "/0000007-00.msg").c_str(), &st), 0);
  EXPECT_NE(::stat((spool + "/.0000008-00.msg.tmp99-1").c_str(), &st), 0);
  for (int i = 0; i < 300 && spooled_messages(spool) > 0; i++) usleep(100000);
  EXPECT_EQ(spooled_messages(spool), 0) << f.output();

  auto figure = [&](char const* object) {
    return run(f.ns.exec() + "snmpget -v1 -r0 -t1 -Oqv -c vorzak 127.0.0.1 " + object + " 2>/dev/null");
  };
  EXPECT_EQ(figure("1.3.6.1.4.1.32473.1.7.0"), "1\n");
  EXPECT_EQ(figure("1.3.6.1.4.1.32473.1.8.0"), "51\n");
  // Every attempt went to the domain's port; each failed one but the last
  // moved the file to a new serial (no other message took one).
  std::string const log = f.output();
  size_t connects = 0;
  for (size_t at = log.find("SMTP: Connect to 127.0.0.1:2600"); at != std::string::npos;
       at = log.find("SMTP: Connect to 127.0.0.1:2600", at + 1)) {
    connects++;
  }
  EXPECT_EQ(connects, 51u);
  EXPECT_EQ(read_file(spool + "/index.txt"), "50");
}

}  // namespace
}  // namespace vantrel
