// The resolver over real sockets, on loopback only: against dnsmasq with its
// own records (compared with what dig reports), against a silent server,
// and against a fake server that sends hostile answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/address.h"
#include "net/dns.h"
#include "net/interfaces.h"
#include "net/resolv_conf.h"
#include "tests/net/dns_socket_service.h"
#include "tests/net/dns_test_support.h"

namespace vantrel {
namespace {

using namespace dns_test;
using clock_type = std::chrono::steady_clock;

bool have_program(char const* path) { return ::access(path, X_OK) == 0; }

// A UDP socket on 127.0.0.1 with a system-chosen port.
int loopback_udp(int* port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t length = sizeof(sa);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
  *port = ntohs(sa.sin_port);
  return fd;
}

std::vector<std::string> run_lines(std::string const& command) {
  std::vector<std::string> lines;
  FILE* f = ::popen(command.c_str(), "r");
  if (!f) return lines;
  char buffer[512];
  while (lines.size() < 100 && ::fgets(buffer, sizeof(buffer), f)) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  ::pclose(f);
  return lines;
}

std::vector<std::string> lines_of(str const& value) {
  std::vector<std::string> out;
  str rest = value;
  while (!rest.empty()) {
    str line = rest.cut_line();
    if (!line.empty()) out.push_back(std::string(line.c_str()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string strip_dot(std::string s) {
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Waits for a query's outcome (answer or give-up).
bool resolve(str const& name, int type, int wait_ms = 5000) {
  semaphore done;
  if (!dns_query_wait(dns, name, type, done.get_handle())) return false;
  return done.wait(static_cast<uint32_t>(wait_ms)) == 2;
}

class resolver_live : public testing::Test {
 protected:
  void SetUp() override {
    conf.write("nameserver 127.0.0.1\n");
    set_resolv_conf_path(conf.path());
    set_dns_timer_queue(nullptr);
    set_dns_route_function(nullptr);
    dns_resolver_reset();
  }
  void TearDown() override {
    dns_service_stop();
    dns_resolver_reset();
    set_dns_server_port(53);
    set_resolv_conf_path("/etc/resolv.conf");
  }
  void start_service(int port) {
    set_dns_server_port(port);
    ASSERT_EQ(dns_service_start(), 1);
  }
  temp_resolv_conf conf;
};

class resolver_dnsmasq : public resolver_live {
 protected:
  void SetUp() override {
    resolver_live::SetUp();
    if (!have_program("/usr/sbin/dnsmasq") || !have_program("/usr/bin/dig"))
      GTEST_SKIP() << "dnsmasq or dig missing";
    int probe = loopback_udp(&port);
    ASSERT_GE(probe, 0);
    ::close(probe);
    std::string port_option = "--port=" + std::to_string(port);
    pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      // Running as root, dnsmasq would otherwise switch to a user of its own.
      std::vector<char const*> args = {"dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts",
                                       "--bind-interfaces", "--listen-address=127.0.0.1", port_option.c_str(),
                                       "--pid-file=", "--local=/example.test/",
                                       "--host-record=host.example.test,192.0.2.10,2001:db8::10",
                                       "--host-record=v6only.example.test,2001:db8::30",
                                       "--cname=www.example.test,host.example.test",
                                       "--srv-host=_sip._udp.example.test,sip.example.test,5060,10,20",
                                       "--srv-host=_sip._udp.example.test,sip2.example.test,5061,20,0",
                                       "--naptr-record=example.test,10,50,s,SIP+D2U,,_sip._udp.example.test",
                                       "--naptr-record=example.test,20,50,s,SIPS+D2T,,_sips._tcp.example.test"};
      if (::geteuid() == 0) {
        args.push_back("--user=root");
        args.push_back("--group=root");
      }
      args.push_back(nullptr);
      ::execv("/usr/sbin/dnsmasq", const_cast<char* const*>(args.data()));
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 50; i++) {
      if (!dig("A", "host.example.test").empty()) break;
      ::usleep(100000);
    }
    ASSERT_FALSE(dig("A", "host.example.test").empty()) << "dnsmasq did not start";
    start_service(port);
  }
  void TearDown() override {
    resolver_live::TearDown();
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::vector<std::string> dig(char const* type, char const* name) {
    return run_lines("dig @127.0.0.1 -p " + std::to_string(port) + " +short +time=1 +tries=1 " + type + " " +
                     name + " 2>/dev/null");
  }
  int port = 0;
  pid_t pid = -1;
};

TEST_F(resolver_dnsmasq, answers_equal_what_dig_reports) {
  // A through a CNAME.
  ASSERT_TRUE(resolve("www.example.test", dns_a));
  auto a = dig("A", "www.example.test");
  ASSERT_EQ(a.size(), 2u);
  str value;
  ASSERT_TRUE(cache_lookup(dns, "www.example.test", dns_cname, value));
  EXPECT_EQ(std::string(value.c_str()), strip_dot(a[0]));
  ASSERT_TRUE(cache_lookup(dns, "www.example.test", dns_a, value));
  EXPECT_EQ(std::string(value.c_str()), a[1]);

  ASSERT_TRUE(resolve("host.example.test", dns_aaaa));
  ASSERT_TRUE(cache_lookup(dns, "host.example.test", dns_aaaa, value));
  EXPECT_EQ(std::string(value.c_str()), "[" + dig("AAAA", "host.example.test").at(0) + "]");

  // SRV: "priority weight port target." against "priority weight target port".
  ASSERT_TRUE(resolve("_sip._udp.example.test", dns_srv));
  ASSERT_TRUE(cache_lookup(dns, "_sip._udp.example.test", dns_srv, value));
  std::vector<std::string> expected;
  for (auto const& line : dig("SRV", "_sip._udp.example.test")) {
    char target[256];
    int priority, weight, srv_port;
    ASSERT_EQ(::sscanf(line.c_str(), "%d %d %d %255s", &priority, &weight, &srv_port, target), 4);
    expected.push_back(std::to_string(priority) + " " + std::to_string(weight) + " " + strip_dot(target) + " " +
                       std::to_string(srv_port));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines_of(value), expected);

  // NAPTR: quotes removed, empty fields as "-".
  ASSERT_TRUE(resolve("example.test", dns_naptr));
  ASSERT_TRUE(cache_lookup(dns, "example.test", dns_naptr, value));
  expected.clear();
  for (auto line : dig("NAPTR", "example.test")) {
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
      if (line[i] == '"') {
        size_t end = line.find('"', i + 1);
        std::string field = line.substr(i + 1, end - i - 1);
        out += field.empty() ? "-" : field;
        i = end + 1;
      } else {
        out += line[i++];
      }
    }
    expected.push_back(strip_dot(out));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines_of(value), expected);

  // A name without records: a negative entry.
  ASSERT_TRUE(resolve("nope.example.test", dns_a));
  int found = cache_lookup(dns, "nope.example.test", dns_a, value);
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(value.empty());
  EXPECT_TRUE(dig("A", "nope.example.test").empty());
}

TEST_F(resolver_dnsmasq, gethostbyname_from_worker_threads) {
  std::vector<std::string> results(3);
  std::vector<std::thread> workers;
  char const* names[3] = {"www.example.test", "v6only.example.test", "WWW.EXAMPLE.TEST"};
  for (int i = 0; i < 3; i++)
    workers.emplace_back([&results, &names, i] { results[i] = gethostbyname(names[i]).c_str(); });
  for (auto& w : workers) w.join();
  EXPECT_EQ(results[0], "192.0.2.10");
  EXPECT_EQ(results[1], "[2001:db8::30]");
  EXPECT_EQ(results[2], "192.0.2.10");
}

TEST_F(resolver_live, silent_server_retry_timeline_and_give_up) {
  int port = 0;
  int silent = loopback_udp(&port);
  ASSERT_GE(silent, 0);
  start_service(port);
  auto start = clock_type::now();
  semaphore done;
  ASSERT_TRUE(dns_query_wait(dns, "quiet.example.test", dns_a, done.get_handle()));
  std::vector<double> arrivals;
  str first;
  while (arrivals.size() < 7) {
    pollfd p{silent, POLLIN, 0};
    if (::poll(&p, 1, 6000) != 1) break;
    char buffer[512];
    ssize_t n = ::recv(silent, buffer, sizeof(buffer), 0);
    if (n <= 0) continue;
    if (first.empty()) first = str(buffer, static_cast<int>(n));
    EXPECT_TRUE(str(buffer, static_cast<int>(n)) == first);  // the same query every time
    arrivals.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
  }
  ASSERT_EQ(done.wait(6000), 2);
  double gave_up = std::chrono::duration<double>(clock_type::now() - start).count();
  pollfd extra{silent, POLLIN, 0};
  EXPECT_EQ(::poll(&extra, 1, 0), 0);  // nothing after the seventh transmission
  ::close(silent);
  double expected[] = {0, 0.5, 1.5, 3.5, 7.5, 11.5, 15.5};
  ASSERT_EQ(arrivals.size(), 7u);
  for (int i = 0; i < 7; i++) EXPECT_NEAR(arrivals[i], expected[i], 0.25) << "transmission " << i;
  EXPECT_NEAR(gave_up, 19.5, 0.5);
  str value;
  EXPECT_EQ(cache_lookup(dns, "quiet.example.test", dns_a, value), 1);
  EXPECT_TRUE(value.empty());
}

TEST_F(resolver_live, hostile_answers_neither_hang_nor_enter_the_cache) {
  int port = 0;
  int server = loopback_udp(&port);
  int stranger_port = 0;
  int stranger = loopback_udp(&stranger_port);
  ASSERT_GE(server, 0);
  ASSERT_GE(stranger, 0);
  std::atomic<int> stop{0};
  std::thread fake([&] {
    while (!stop) {
      pollfd p{server, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      unsigned char buffer[512];
      sockaddr_in from{};
      socklen_t length = sizeof(from);
      ssize_t n = ::recvfrom(server, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 12) continue;
      int id = (buffer[0] << 8) | buffer[1];
      str q = wire_name("target.example.test");
      auto reply = [&](int fd, str const& d) {
        ::sendto(fd, d.get_bytes(), d.length(), 0, reinterpret_cast<sockaddr*>(&from), length);
      };
      str poison = record(q, 1, 300, bytes({6, 6, 6, 6}));
      // From another port, with another id, with a pointer loop, with
      // counts beyond the data, cut short: all must be ignored.
      reply(stranger, response(id, "target.example.test", 1, {poison}));
      reply(server, response(id ^ 0x5555, "target.example.test", 1, {poison}));
      str loop = header(id, 0x81, 0x80, 1, 1, 0) + q + u16(1) + u16(1);
      loop += bytes({0xC0, loop.length()}) + u16(1) + u16(1) + u32(60) + u16(4) + bytes({6, 6, 6, 6});
      reply(server, loop);
      str beyond = response(id, "target.example.test", 1, {poison});
      beyond.set_char(7, 40);
      reply(server, beyond);
      str cut = response(id, "target.example.test", 1, {poison});
      reply(server, cut.leftstr(cut.length() - 3));
      // Then the real answer, with a record of another zone riding along.
      reply(server, response(id, "target.example.test", 1,
                             {record(q, 1, 300, bytes({192, 0, 2, 77})),
                              record(wire_name("bank.example.net"), 1, 300, bytes({6, 6, 6, 6}))}));
    }
  });
  start_service(port);
  auto start = clock_type::now();
  bool answered = resolve("target.example.test", dns_a, 5000);
  double took = std::chrono::duration<double>(clock_type::now() - start).count();
  stop = 1;
  fake.join();
  ::close(server);
  ::close(stranger);
  ASSERT_TRUE(answered);
  EXPECT_LT(took, 1.0);
  str value;
  ASSERT_EQ(cache_lookup(dns, "target.example.test", dns_a, value), 1);
  EXPECT_EQ(value, "192.0.2.77");
  EXPECT_EQ(cache_lookup(dns, "bank.example.net", dns_a, value), 0);
  EXPECT_EQ(dns_cache_size(), 1);
}

}  // namespace
}  // namespace vantrel
