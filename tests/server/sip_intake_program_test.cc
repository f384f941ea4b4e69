// SIP intake of the whole program under the traffic of busy offices, in a
// private network namespace: TCP phones that find every connection slot
// taken, honest phones and password guessers at the black list, new calls
// over the limit, and answers to a Via that names another host.
#include <gtest/gtest.h>

#include <string>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// Domain "localhost" with extension 100 (password "secret100").
void write_office(std::string const& dir, std::string const& settings) {
  write_row(dir, "domains", 1, "<name>localhost</name>", 2);
  write_extension(dir, 1, "100", "secret100", 2);
  write_settings(dir, "<log_event_sip>9</log_event_sip><log_event_general>9</log_event_general>" +
                          settings);
}

// 150 idle connections from 127.0.0.5 (more than the 100 slots of
// `sip_threads`, all begun at once), then a phone at 127.0.0.1 connects and
// registers over TCP.
char const idle_flood[] = R"PY(
import socket, time
idle = []
for i in range(150):
    s = socket.socket()
    s.bind(('127.0.0.5', 0))
    s.setblocking(False)
    s.connect_ex(('127.0.0.1', 5060))
    idle.append(s)
time.sleep(2)
p = socket.socket()
p.bind(('127.0.0.1', 0))
p.settimeout(4)
p.connect(('127.0.0.1', 5060))
port = p.getsockname()[1]
p.sendall(('REGISTER sip:localhost SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:%d;branch=z9hG4bK-tcp1\r\n'
           'From: <sip:100@localhost>;tag=t1\r\nTo: <sip:100@localhost>\r\nCall-ID: tcp-phone-1\r\n'
           'CSeq: 1 REGISTER\r\nContact: <sip:100@127.0.0.1:%d;transport=tcp>\r\nExpires: 60\r\n'
           'Content-Length: 0\r\n\r\n' % (port, port)).encode())
try:
    print('answer', p.recv(65535).split(b'\r\n')[0].decode())
except socket.timeout:
    print('no answer')
)PY";

// Regression: idle connections of one address held every connection slot
// (and the listener took 2 connections a second behind a queue of 10), so a
// phone's TCP REGISTER got no answer.
TEST(sip_intake_program, tcp_phone_gets_in_while_idle_connections_hold_every_slot) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_office(f.dir, "");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const out = python_in(f, "idle_flood", idle_flood, 20);
  EXPECT_NE(out.find("answer SIP/2.0 401"), std::string::npos) << out << f.output();
  EXPECT_NE(f.output().find("closed to make room for 127.0.0.1"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
