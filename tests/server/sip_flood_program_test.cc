// SIP under an INVITE flood, in a private network namespace: a sender on
// a thousand loopback addresses offers unauthenticated INVITEs with SDP as
// fast as it can while an honest phone registers and calls once a second.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using std::chrono::steady_clock;

// Regression: 20 s of INVITEs at 20,000 a second from 1,000 addresses left
// SIP dead for minutes: every request waited in the socket behind the
// flood and was dropped as stale, REGISTERs of registered phones too; the
// flood's refusals were transactions repeated for 32 s (hundreds of MB);
// the flood's calls used up the new-call rate of honest phones. Every
// round of the phone is answered during and after the flood, and memory
// and descriptors come back near their level of before within 40 s.
TEST(sip_flood_program, honest_phone_is_served_through_an_invite_flood) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_localhost(f.dir);
  write_extension(f.dir, 1, "100", "secret100", 3);
  write_extension(f.dir, 2, "101", "secret101", 3);
  write_pbx_settings(f.dir, "");
  // Freed memory waits in AddressSanitizer's quarantine (256 MB unless
  // told): a small one lets the resident size show what the program holds.
  added_asan_options quarantine("quarantine_size_mb=16");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const data = std::string(VANTREL_TEST_DATA) + "/server/";
  peer_process phone(f, {"python3", data + "honest_phone.py", "26"}, f.base.path + "/phone.txt");
  // Three rounds before the flood: the phone is registered, and the
  // process holds what calls make it hold.
  for (int i = 0; i < 150 && count_of(phone.output(), " invite ") < 3; i++) usleep(100000);
  ASSERT_GE(count_of(phone.output(), " invite "), 3) << phone.output() << f.output();
  int const descriptors = open_descriptors(server.pid());
  long const resident = resident_kib(server.pid());

  std::string const flood = run("timeout 60 " + f.ns.exec() + "python3 " + data +
                                "invite_flood.py 20000 8 1000 2>&1");
  auto const flood_end = steady_clock::now();
  int sent = 0;
  int rate = 0;
  ASSERT_EQ(sscanf(flood.c_str(), "sent %d in %*f s: %d/s", &sent, &rate), 2) << flood;
  EXPECT_GE(rate, 2000) << flood;

  // Back near the level of before within 40 s of the flood's end.
  int now_descriptors = open_descriptors(server.pid());
  long now_resident = resident_kib(server.pid());
  while (steady_clock::now() - flood_end < std::chrono::seconds(40) &&
         (now_descriptors > descriptors + 16 || now_resident > resident + 64 * 1024)) {
    usleep(500000);
    now_descriptors = open_descriptors(server.pid());
    now_resident = resident_kib(server.pid());
  }
  EXPECT_LE(now_descriptors, descriptors + 16) << "before " << descriptors;
  EXPECT_LE(now_resident, resident + 64 * 1024) << "KiB before " << resident;
  ASSERT_TRUE(phone.wait_for("done", 40)) << phone.output();

  // Every round answered at once: registered, and the call taken (voice
  // mail answers it) or refused for a reason other than overload.
  std::istringstream rounds(phone.output());
  std::string line;
  int seen = 0;
  while (std::getline(rounds, line)) {
    if (line == "done") continue;
    double at = 0, register_took = 0, invite_took = 0;
    int registered = 0, invited = 0;
    ASSERT_EQ(sscanf(line.c_str(), "%lf register %d %lf invite %d %lf", &at, &registered,
                     &register_took, &invited, &invite_took),
              5)
        << line;
    seen++;
    // The phone's first two sends, 1.5 s apart, get through.
    EXPECT_EQ(registered, 200) << line;
    EXPECT_LE(register_took, 3) << line;
    EXPECT_TRUE(invited >= 200 && invited != 503) << line;
    EXPECT_LE(invite_took, 3) << line;
  }
  EXPECT_GE(seen, 15);
  if (HasFailure()) ADD_FAILURE() << flood << phone.output();
}

// 1,100 idle web connections (as many slots allowed) take the program past
// 1,024 descriptors: the loops still serve every socket, the web page and
// the phone's rounds are answered. (Select loops served only descriptors
// below 1,024.)
char const idle_web_connections[] = R"PY(
import resource, socket, sys, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
held = []
for i in range(1100):
    s = socket.socket()
    s.bind(('127.0.2.%d' % (i % 250 + 1), 0))
    s.connect(('127.0.0.1', 8080))
    held.append(s)
print('open', len(held), flush=True)
sys.stdin.readline()
)PY";

TEST(sip_flood_program, descriptors_past_1024_are_served) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0 ||
      system("command -v curl >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, curl and python3";
  if (atoi(run("sh -c 'ulimit -Hn'").c_str()) < 4096) GTEST_SKIP() << "open file limit below 4096";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_localhost(f.dir);
  write_extension(f.dir, 1, "100", "secret100", 3);
  write_extension(f.dir, 2, "101", "secret101", 3);
  write_pbx_settings(f.dir, "<http_threads>1200</http_threads>");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  ASSERT_TRUE(wait_listening(f.ns, 8080));
  std::string const script = f.base.path + "/idle_web.py";
  std::ofstream(script) << idle_web_connections;
  // The script holds its connections until its input ends.
  FILE* holder = popen((f.ns.exec() + "python3 " + script + " > " + f.base.path + "/idle.txt").c_str(),
                       "w");
  ASSERT_NE(holder, nullptr);
  for (int i = 0; i < 300 && read_file(f.base.path + "/idle.txt").find("open 1100") == std::string::npos;
       i++)
    usleep(100000);
  EXPECT_EQ(read_file(f.base.path + "/idle.txt"), "open 1100\n");
  for (int i = 0; i < 100 && open_descriptors(server.pid()) <= 1100; i++) usleep(100000);
  EXPECT_GT(open_descriptors(server.pid()), 1100);
  std::string const page =
      run(f.ns.exec() + "curl -s -m 5 -o /dev/null -w '%{http_code}' http://127.0.0.1:8080/");
  EXPECT_EQ(page, "200");
  std::string const rounds = run("timeout 30 " + f.ns.exec() + "python3 " + VANTREL_TEST_DATA +
                                 "/server/honest_phone.py 2 2>&1");
  EXPECT_EQ(count_of(rounds, " register 200 "), 2) << rounds;
  pclose(holder);
}

}  // namespace
}  // namespace vantrel
