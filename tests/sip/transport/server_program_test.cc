// The whole program in a private network namespace: its SIP ports as the
// system lists them, the multicast group, and keep-alives answered over
// IPv4 and IPv6.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transport;

std::string const program = std::string(VANTREL_BINARY_DIR) + "/vantrel";

class server_process {
 public:
  server_process(std::string const& dir) {
    std::string const output = dir + "/output.txt";
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      execl(program.c_str(), program.c_str(), "--no-daemon", "--dir", dir.c_str(), "--default", "",
            "--http-port", "8080", "--https-port", "8443", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~server_process() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  server_process(server_process const&) = delete;
  server_process& operator=(server_process const&) = delete;

 private:
  pid_t pid_ = -1;
};

char const ping_peer[] = R"PY(
import socket
for family, host, via in ((socket.AF_INET, '127.0.0.1', '127.0.0.1'), (socket.AF_INET6, '::1', '[::1]')):
    s = socket.socket(family, socket.SOCK_DGRAM)
    s.settimeout(2)
    s.sendto(('PING sip:pbx SIP/2.0\r\nVia: SIP/2.0/UDP %s:9;branch=z9hG4bK-s\r\nCall-ID: s\r\nCSeq: 1 PING\r\n'
              'Content-Length: 0\r\n\r\n' % via).encode(), (host, 5060))
    print(host, s.recv(2000).split(b'\r\n')[0].decode())
)PY";

TEST(sip_server, ports_multicast_and_keep_alive) {
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "the program is not built";
  netns_scope scope;
  REQUIRE_NETNS(scope);
  testing_config::temp_workdir base;
  std::string const dir = base.path + "/run";
  mkdir(dir.c_str(), 0700);
  server_process server(dir);
  auto listening = [&] {
    std::string const tcp = run(scope.ns.exec() + "ss -ltnH");
    return tcp.find("[::]:5061") != std::string::npos &&
           tcp.find("0.0.0.0:5061") != std::string::npos;
  };
  ASSERT_TRUE(eventually(listening, 20000)) << run("cat " + dir + "/output.txt");
  std::string const udp = run(scope.ns.exec() + "ss -lunpH");
  EXPECT_NE(udp.find("0.0.0.0:5060"), std::string::npos) << udp;
  EXPECT_NE(udp.find("[::]:5060"), std::string::npos) << udp;
  std::string const tcp = run(scope.ns.exec() + "ss -ltnH");
  EXPECT_NE(tcp.find("0.0.0.0:5060"), std::string::npos) << tcp;
  EXPECT_NE(tcp.find("[::]:5060"), std::string::npos) << tcp;
  EXPECT_NE(run(scope.ns.exec() + "ip maddr show dev lo").find("224.0.1.75"), std::string::npos);
  std::string const out = python(ping_peer);
  EXPECT_NE(out.find("127.0.0.1 SIP/2.0 200 Keep Alive"), std::string::npos) << out;
  EXPECT_NE(out.find("::1 SIP/2.0 200 Keep Alive"), std::string::npos) << out;
}

}  // namespace
}  // namespace vantrel
