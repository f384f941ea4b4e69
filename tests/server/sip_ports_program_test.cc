// The SIP ports of the whole program when another process held some of them
// at the start: the retry opens what was missing and keeps what was open,
// while the SIP thread sits idle in its wait on the old sockets.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// Holds 0.0.0.0:5060/udp and 0.0.0.0:5061/tcp until it is killed.
char const holder_source[] = R"PY(
import socket, sys, time
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
u.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
u.bind(('0.0.0.0', 5060))
t = socket.socket()
t.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
t.bind(('0.0.0.0', 5061))
t.listen(1)
print('holding', flush=True)
time.sleep(600)
)PY";

// One REGISTER over UDP to each family and one over TCP; the first line of
// each answer.
char const register_source[] = R"PY(
import socket
def request(transport, host, port):
    return ('REGISTER sip:localhost SIP/2.0\r\nVia: SIP/2.0/%s %s:%d;branch=z9hG4bK-%s-%d;rport\r\n'
            'From: <sip:100@localhost>;tag=t1\r\nTo: <sip:100@localhost>\r\n'
            'Call-ID: ports-%s-%d\r\nCSeq: 1 REGISTER\r\n'
            'Contact: <sip:100@%s:%d>\r\nExpires: 60\r\nContent-Length: 0\r\n\r\n'
            % (transport, host, port, transport, port, transport, port, host, port)).encode()
def first_line(data):
    return data.decode('latin-1').split('\r\n')[0] if data else 'no answer'
for family, host in ((socket.AF_INET, '127.0.0.1'), (socket.AF_INET6, '::1')):
    s = socket.socket(family, socket.SOCK_DGRAM)
    s.settimeout(3)
    s.bind((host, 0))
    s.sendto(request('UDP', host if family == socket.AF_INET else '[::1]', s.getsockname()[1]),
             (host, 5060))
    try:
        print('udp', host, first_line(s.recv(65535)))
    except socket.timeout:
        print('udp', host, 'no answer')
t = socket.socket()
t.settimeout(3)
try:
    t.connect(('127.0.0.1', 5060))
    t.sendall(request('TCP', '127.0.0.1', t.getsockname()[1]))
    print('tcp', first_line(t.recv(65535)))
except OSError as e:
    print('tcp', 'failed', e)
)PY";

bool listed(fixture const& f, std::string const& options, std::string const& address) {
  return run(f.ns.exec() + "ss " + options + "H 2>/dev/null").find(address + " ") !=
         std::string::npos;
}

// Regression: the retry closed the sockets that had opened and opened them
// again at once, while the SIP thread still waited on them in poll(). The
// kernel keeps a socket bound until every waiter has let it go, so the new
// bind failed ("Could not open UDP port [::]:5060"), the TCP listener too,
// and the next retry, two minutes later, failed the same way on the other
// sockets: the program never had all its ports again.
TEST(sip_ports_program, ports_held_at_the_start_open_on_the_retry_and_the_others_stay) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_localhost(f.dir);
  write_extension(f.dir, 1, "100", "secret100", 2);
  write_pbx_settings(f.dir,
                     "<log_event_general>5</log_event_general><log_event_sip>1</log_event_sip>");
  std::string const holder_path = f.base.path + "/holder.py";
  std::ofstream(holder_path) << holder_source;
  auto holder = std::make_unique<peer_process>(
      f, std::vector<std::string>{"python3", holder_path}, f.base.path + "/holder-output.txt");
  ASSERT_TRUE(holder->wait_for("holding", 10)) << holder->output();

  server_process server(f.ns, f.dir);
  auto const started = std::chrono::steady_clock::now();
  bool opened = false;
  for (int i = 0; i < 150 && !opened; i++) {
    opened = listed(f, "-lun", "[::]:5060") && listed(f, "-ltn", "0.0.0.0:5060");
    if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(opened) << f.output();
  EXPECT_EQ(count_of(f.output(), "FATAL: Could not open UDP port 0.0.0.0:5060 for SIP"), 1)
      << f.output();
  EXPECT_EQ(count_of(f.output(), "FATAL: Could not open TCP port 5061 for SIP"), 1) << f.output();
  holder.reset();

  // A datagram 5 s before the retry (120 s after the start): the SIP thread
  // then waits anew on its sockets (10 s while ports are missing), and is in
  // the middle of that wait when the retry closes them.
  std::this_thread::sleep_until(started + std::chrono::seconds(115));
  (void)python_in(f, "nudge",
                  "import socket\n"
                  "s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)\n"
                  "s.sendto(b'\\r\\n\\r\\n', ('::1', 5060))\n",
                  5);
  // Then every port is open, and stays so once that wait has ended.
  bool all = false;
  while (!all && std::chrono::steady_clock::now() - started < std::chrono::seconds(140)) {
    all = listed(f, "-lun", "0.0.0.0:5060") && listed(f, "-ltn", "0.0.0.0:5061");
    if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(all) << f.output();
  std::this_thread::sleep_for(std::chrono::seconds(11));
  EXPECT_TRUE(listed(f, "-lun", "0.0.0.0:5060"));
  EXPECT_TRUE(listed(f, "-lun", "[::]:5060"));
  EXPECT_TRUE(listed(f, "-ltn", "0.0.0.0:5060"));
  EXPECT_TRUE(listed(f, "-ltn", "[::]:5060"));
  EXPECT_TRUE(listed(f, "-ltn", "0.0.0.0:5061"));
  EXPECT_TRUE(listed(f, "-ltn", "[::]:5061"));
  EXPECT_EQ(count_of(f.output(), "FATAL: Could not open"), 2) << f.output();
  // The retry ended the SIP thread's wait at once.
  EXPECT_EQ(count_of(f.output(), "did not end its wait"), 0) << f.output();

  std::string const out = python_in(f, "register", register_source, 20);
  EXPECT_NE(out.find("udp 127.0.0.1 SIP/2.0 401"), std::string::npos) << out;
  EXPECT_NE(out.find("udp ::1 SIP/2.0 401"), std::string::npos) << out;
  EXPECT_NE(out.find("tcp SIP/2.0 401"), std::string::npos) << out << f.output();
}

}  // namespace
}  // namespace vantrel
