// The running program in a private network namespace closes a silent web
// connection after `nat_tcp2` seconds, on the HTTP and the HTTPS port.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/server/program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

TEST(web_server_idle_program, silent_connection_closes_after_nat_tcp2) {
  if (!usable()) GTEST_SKIP() << "needs root, ip, ss and the built program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  std::ofstream(f.dir + "/pbx.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                       "<pbx-config><nat_tcp2>3</nat_tcp2></pbx-config>";
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  ASSERT_TRUE(wait_listening(f.ns, 8443)) << f.output();
  // Both ports at once: connect, send nothing, time the close.
  std::string const script =
      "import socket, threading, time\n"
      "def wait(port, out):\n"
      "    s = socket.create_connection(('127.0.0.1', port))\n"
      "    s.settimeout(20)\n"
      "    t = time.monotonic()\n"
      "    try:\n"
      "        data = s.recv(1)\n"
      "    except OSError:\n"
      "        data = b'error'\n"
      "    out[port] = (time.monotonic() - t, data)\n"
      "out = {}\n"
      "ts = [threading.Thread(target=wait, args=(p, out)) for p in (8080, 8443)]\n"
      "[t.start() for t in ts]\n"
      "[t.join() for t in ts]\n"
      "for p in (8080, 8443):\n"
      "    print(p, '%.1f' % out[p][0], len(out[p][1]))\n";
  std::ofstream(f.base.path + "/silent.py") << script;
  std::string const out = run(f.ns.exec() + "python3 " + f.base.path + "/silent.py");
  double seconds[2] = {0, 0};
  int bytes[2] = {-1, -1};
  ASSERT_EQ(sscanf(out.c_str(), "8080 %lf %d\n8443 %lf %d", &seconds[0], &bytes[0], &seconds[1],
                   &bytes[1]),
            4)
      << out;
  for (int i = 0; i < 2; i++) {
    EXPECT_GE(seconds[i], 2.8) << out;
    EXPECT_LE(seconds[i], 4.5) << out;
    EXPECT_EQ(bytes[i], 0) << out;  // closed, nothing sent
  }
}

}  // namespace
}  // namespace vantrel
