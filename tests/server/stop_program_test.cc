// A stop of the whole program (SIGTERM from a service manager or the
// machine's shutdown) with calls up and a registered trunk, in a private
// network namespace.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// The row files of a table folder.
int row_files(std::string const& folder) {
  int n = 0;
  DIR* d = opendir(folder.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string const name = e->d_name;
    n += name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
  }
  if (d) closedir(d);
  return n;
}

constexpr int answered_calls = 20;

// Regression: with 50 answered calls SIGTERM ended the process in 0.7 s
// without a SIP packet: every phone kept its call up, the trunk stayed
// registered and the calls left no records. Now each answered call's
// phones get BYE, the ringing one CANCEL (its caller a final answer), the
// trunk's registrar a REGISTER with expiry 0, every call leaves its
// record, and the process still ends by the signal within seconds.
TEST(stop_program, sigterm_ends_every_call_and_unregisters_the_trunk) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_localhost(f.dir);
  for (int i = 0; i < 3; i++)
    write_extension(f.dir, i + 1, std::to_string(100 + i), "secret" + std::to_string(100 + i), 4);
  write_row(f.dir, "trunks", 1,
            "<name>Provider</name><type>register</type><reg_account>4930555</reg_account>"
            "<reg_registrar>127.0.0.1:5070</reg_registrar><reg_pass>secret</reg_pass>",
            2);
  // Each call is two new INVITEs (the challenge, then the credentials).
  // The CPU meter of a sanitizer build beside other tests may read 96 % with
  // these calls ringing and refuse the last ones: the stop is tested here,
  // the limit elsewhere (statistics_test).
  write_pbx_settings(f.dir,
                     "<max_udp_invite>100</max_udp_invite><performance_limit>99</performance_limit>");
  // The phones and the trunk's registrar listen before the program starts.
  peer_process phones(f,
                      {"python3", std::string(VANTREL_TEST_DATA) + "/server/stop_phones.py",
                       std::to_string(answered_calls)},
                      f.base.path + "/phones.txt");
  usleep(300000);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  ASSERT_TRUE(phones.wait_for("ready", 120)) << phones.output() << f.output();
  ASSERT_NE(phones.output().find("trunk registered True"), std::string::npos) << phones.output();
  ASSERT_NE(phones.output().find("calls up " + std::to_string(answered_calls) + " ringing True"),
            std::string::npos)
      << phones.output() << f.output();

  auto const began = std::chrono::steady_clock::now();
  int const status = server.stop(SIGTERM);
  double const seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_LT(seconds, 8.0);
  ASSERT_TRUE(phones.wait_for("done", 60)) << phones.output();
  std::string const seen = phones.output();
  std::string const calls = std::to_string(answered_calls);
  for (std::string const& line : {"bye 100 " + calls + "\n", "bye 101 " + calls + "\n",
                                  std::string("cancel 102 1\n"), std::string("unregister 1\n")})
    EXPECT_NE(seen.find(line), std::string::npos) << line << seen;
  int ringing_final = 0;
  size_t const at = seen.find("ringing-call ");
  if (at != std::string::npos) ringing_final = atoi(seen.c_str() + at + 13);
  EXPECT_GE(ringing_final, 300) << seen;
  // Each answered call's record reached the disk.
  EXPECT_GE(row_files(f.dir + "/cdre"), answered_calls);
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
