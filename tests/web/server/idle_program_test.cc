// The running program in a private network namespace closes a silent web
// connection after `nat_tcp2` seconds, on the HTTP and the HTTPS port, and
// does not cut a download that keeps moving, however slowly it is read.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

// A 20 MB phone file read at about 2 MB/s for 10 s with `nat_tcp2` at 3:
// only output moves, and the connection stays until the last byte.
TEST(web_server_idle_program, slow_download_is_not_cut) {
  if (!usable()) GTEST_SKIP() << "needs root, ip, ss and the built program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  std::ofstream(f.dir + "/pbx.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                       "<pbx-config><nat_tcp2>3</nat_tcp2></pbx-config>";
  std::string const dir = f.dir + "/tftp";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  {
    std::ofstream file(dir + "/big.bin", std::ios::binary);
    std::string block(1 << 16, '\0');
    for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>(i * 7 + 3);
    for (int i = 0; i < 320; i++) file << block;  // 20 MiB
  }
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  std::string const script =
      "import socket, time, hashlib\n"
      "s = socket.create_connection(('127.0.0.1', 8080))\n"
      "s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)\n"
      "s.settimeout(10)\n"
      "s.sendall(b'GET /tftp/big.bin HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n')\n"
      "data = bytearray()\n"
      "start = time.monotonic()\n"
      "while True:\n"
      "    try:\n"
      "        chunk = s.recv(65536)\n"
      "    except OSError:\n"
      "        break\n"
      "    if not chunk:\n"
      "        break\n"
      "    data += chunk\n"
      "    # about 2 MB/s: sleep off what the bytes so far allow\n"
      "    ahead = len(data) / 2.1e6 - (time.monotonic() - start)\n"
      "    if ahead > 0:\n"
      "        time.sleep(ahead)\n"
      "    end = data.find(b'\\r\\n\\r\\n', 0, 4096)\n"
      "    if end > 0 and len(data) - end - 4 >= 20 * 1024 * 1024:\n"
      "        break\n"
      "head, sep, body = bytes(data).partition(b'\\r\\n\\r\\n')\n"
      "print(len(body), '%.1f' % (time.monotonic() - start), hashlib.sha1(body).hexdigest())\n";
  std::ofstream(f.base.path + "/slow.py") << script;
  std::string const out = run(f.ns.exec() + "python3 " + f.base.path + "/slow.py");
  std::string const want = run("sha1sum " + dir + "/big.bin | cut -d' ' -f1");
  long bytes = 0;
  double seconds = 0;
  char digest[64] = {0};
  ASSERT_EQ(sscanf(out.c_str(), "%ld %lf %63s", &bytes, &seconds, digest), 3) << out << f.output();
  EXPECT_EQ(bytes, 20L * 1024 * 1024) << out;
  EXPECT_GE(seconds, 8.0) << "the reader did not hold the download back";
  EXPECT_EQ(std::string(digest) + "\n", want);
}

}  // namespace
}  // namespace vantrel
