// The exchange at its capacity, through the whole program in a private
// network namespace: every call leg in use by calls with RTP, round after
// round, and new TCP connections that come one after another.
#include <gtest/gtest.h>

#include <string>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// The number after `prefix` on the line that begins with it (-1: none).
int number_after(std::string const& out, std::string const& prefix) {
  size_t const at = out.find(prefix);
  if (at == std::string::npos) return -1;
  return std::atoi(out.c_str() + at + prefix.size());
}

// Regression: the media sockets of ended calls were not all closed (their
// closes waited for queues of datagrams that other threads kept holding), so
// the descriptors of a few hundred calls stayed open after every BYE and
// later calls found no ports. Two rounds of 256 calls (every one of the 512
// legs) with RTP both ways: each round all up, one call more refused with
// 503 at once, all hung up, and the program's descriptors back to their
// count before the first call.
TEST(capacity_program, every_leg_serves_calls_round_after_round) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_localhost(f.dir);
  write_extension(f.dir, 1, "40", "secret40", 3);
  write_extension(f.dir, 2, "41", "secret41", 3);
  write_pbx_settings(f.dir, "<max_udp_invite>100000</max_udp_invite>");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const script = std::string(VANTREL_TEST_DATA) + "/server/busy_calls.py";
  std::string const out = run("timeout 150 " + f.ns.exec() + "python3 " + script + " " +
                              std::to_string(server.pid()) + " 256 2 2>&1");
  ASSERT_NE(out.find("registered 200\n"), std::string::npos) << out;
  int const idle = number_after(out, "idle ");
  ASSERT_GT(idle, 0) << out;
  for (std::string const round : {"1", "2"}) {
    std::string const r = "round " + round + " ";
    EXPECT_EQ(number_after(out, r + "up "), 256) << out;
    EXPECT_GT(number_after(out, r + "rtp "), 1000) << out;
    EXPECT_EQ(number_after(out, r + "extra "), 503) << out;
    // At once: before the caller repeats its INVITE (500 ms).
    int const extra_ms = number_after(out, r + "extra 503 in ");
    EXPECT_TRUE(extra_ms >= 0 && extra_ms < 500) << out;
    // Half the calls hung up while RTP goes on in the other half: their
    // descriptors are closed all the same.
    size_t const half = out.find(r + "half descriptors ");
    ASSERT_NE(half, std::string::npos) << out;
    int const left = number_after(out.substr(half), r + "half descriptors ");
    int const expected = number_after(out.substr(half), r + "half descriptors " + std::to_string(left) + " of ");
    EXPECT_TRUE(left > 0 && left <= expected) << out;
    EXPECT_EQ(number_after(out, r + "ended "), 256) << out;
    EXPECT_EQ(number_after(out, r + "descriptors "), idle) << out;
  }
  // The second round's calls found their ports as the first's did: within
  // 2 s (a build without sanitizers takes about as long as the engine's 5 ms
  // spacing of new outgoing legs makes it), or within twice the first
  // round's time (a sanitizer build beside another whole-program test on
  // two cores took 3.0 s and 5.1 s; ports not given back fail the counts).
  int const first_ms = number_after(out, "round 1 up 256 in ");
  int const second_ms = number_after(out, "round 2 up 256 in ");
  EXPECT_TRUE(second_ms >= 0 && (second_ms <= 2000 || second_ms <= first_ms * 2)) << out;
  if (HasFailure()) ADD_FAILURE() << f.output().substr(0, 100000);
}

// TCP connections, each opened once the previous one was answered (and
// closed), each sending one REGISTER: the first one's REGISTER also fetches
// the account's policy from call control, which the later ones find kept.
// Then rounds of five: the milliseconds from each request to its answer's
// status line; a round is repeated (three at most) while one of its
// answers took more than 20 ms, so that a moment in which a busy machine
// gives the program no processor does not count as the listener's wait.
char const tcp_phones[] = R"PY(
import socket, time
def register(n):
    s = socket.socket()
    s.settimeout(3)
    s.connect(('127.0.0.1', 5060))
    port = s.getsockname()[1]
    sent = time.time()
    s.sendall(('REGISTER sip:localhost SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:%d;branch=z9hG4bK-conn%d\r\n'
               'From: <sip:100@localhost>;tag=c%d\r\nTo: <sip:100@localhost>\r\nCall-ID: conn-%d\r\n'
               'CSeq: 1 REGISTER\r\nContact: <sip:100@127.0.0.1:%d;transport=tcp>\r\nExpires: 60\r\n'
               'Content-Length: 0\r\n\r\n' % (port, n, n, n, port)).encode())
    try:
        status = int(s.recv(65535).split(b' ')[1])
    except (socket.timeout, IndexError, ValueError):
        status = 0
    ms = (time.time() - sent) * 1000
    s.close()
    return status, ms
print('first answered %d' % register(0)[0], flush=True)
for attempt in range(3):
    answers = [register(10 * attempt + n + 1) for n in range(5)]
    print('round %d answered %s worst %d ms' % (attempt, ' '.join(str(a[0]) for a in answers),
                                                  max(a[1] for a in answers)), flush=True)
    if max(a[1] for a in answers) <= 20:
        break
)PY";

// Regression: the listener was looked at only twice a second after an
// accept, so every new connection after the first waited up to 500 ms for
// its first answer (a phone that reconnects, every phone after a restart):
// five connections one after another are each answered within 20 ms.
TEST(capacity_program, new_tcp_connections_are_answered_at_once) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_localhost(f.dir);
  write_extension(f.dir, 1, "100", "secret100", 2);
  write_pbx_settings(f.dir, "");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  ASSERT_TRUE(wait_listening(f.ns, 5060)) << f.output();
  std::string const out = python_in(f, "tcp_phones", tcp_phones, 40);
  EXPECT_NE(out.find("first answered 401\n"), std::string::npos) << out;
  // Before the mend every round had four answers at about 500 ms.
  int best = -1;
  for (int round = 0; round < 3; round++) {
    std::string const prefix = "round " + std::to_string(round) + " answered 401 401 401 401 401 worst ";
    int const worst = number_after(out, prefix);
    if (worst >= 0 && (best < 0 || worst < best)) best = worst;
  }
  EXPECT_TRUE(best >= 0 && best <= 20) << out;
}

}  // namespace
}  // namespace vantrel
