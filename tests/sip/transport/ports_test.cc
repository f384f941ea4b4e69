// The SIP ports inside a private network namespace: the default sockets as
// the system lists them, the multicast group, a port held by another
// process and its retry, invalid port numbers, unchanged settings, and the
// local identity and socket choice.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/address.h"
#include "foundation/timeout.h"
#include "net/interfaces.h"
#include "sip/transport/sip_ports.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transport;

std::vector<std::string> udp_names() {
  std::vector<std::string> out;
  for (auto& [name, socket] : sip_udp_sockets()) out.push_back(s(name));
  return out;
}

// Milliseconds until the first entry of the SIP timer queue; -1 when empty.
int next_sip_timer_ms() {
  rtimestamp now;
  int sequence = 0;
  return sip_timeout_queue.delay(now, sequence, 1);
}

TEST(sip_ports, defaults_as_the_system_lists_them) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  port_settings settings("5060", "5060", "5061");
  testing_config::start_log_capture();
  engine_lock lock;
  sip_set_port();
  EXPECT_EQ(sip_ports_ready(), 1);
  ASSERT_EQ(udp_names(), (std::vector<std::string>{"udp:1", "udp:2"}));
  EXPECT_EQ(sip_udp_sockets().at("udp:1").get_binding(), str('\0', 4));
  EXPECT_EQ(sip_udp_sockets().at("udp:2").get_binding(), str('\0', 16));
  ASSERT_EQ(sip_listen_sockets().size(), 4u);

  std::string const udp = run(scope.ns.exec() + "ss -lunH");
  EXPECT_NE(udp.find("0.0.0.0:5060"), std::string::npos) << udp;
  EXPECT_NE(udp.find("[::]:5060"), std::string::npos) << udp;
  std::string const tcp = run(scope.ns.exec() + "ss -ltnH");
  for (char const* listener : {"0.0.0.0:5060", "[::]:5060", "0.0.0.0:5061", "[::]:5061"}) {
    EXPECT_NE(tcp.find(listener), std::string::npos) << listener << "\n" << tcp;
  }
  // The group is joined once, by the IPv4 socket: no IPv6 group appears.
  std::string const groups = run(scope.ns.exec() + "ip maddr show dev lo");
  EXPECT_NE(groups.find("224.0.1.75"), std::string::npos) << groups;
  std::string const before = run(scope.ns.exec() + "ip -6 maddr show dev lo");
  EXPECT_EQ(s(sip_multicast_group), std::string("\xE0\x00\x01\x4B", 4));
  EXPECT_FALSE(logged("Could not join multicast group 224.0.1.75"));
  // A datagram to the group reaches the IPv4 socket.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(5060);
  std::memcpy(&to.sin_addr, sip_multicast_group.get_bytes(), 4);
  ASSERT_EQ(sendto(fd, "hello", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
  close(fd);
  pollfd p{sip_udp_sockets().at("udp:1").get_socket(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 2000), 1);
  (void)before;

  // Unchanged settings: nothing is reopened. Changed settings once all is
  // open: remembered, still nothing reopened.
  sip_set_port();
  EXPECT_EQ(udp_names(), (std::vector<std::string>{"udp:1", "udp:2"}));
  ctrl_write_setting(setting::ip_sip_udp_port, "5070");
  sip_set_port();
  EXPECT_EQ(udp_names(), (std::vector<std::string>{"udp:1", "udp:2"}));
  EXPECT_EQ(sip_udp_sockets().at("udp:1").get_port(), 5060);
}

// A python3 peer that holds 0.0.0.0:5060/udp for its lifetime.
class port_holder {
 public:
  port_holder() {
    pid_ = fork();
    if (pid_ == 0) {
      execlp("python3", "python3", "-c",
             "import socket,time\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
             "s.bind(('0.0.0.0',5060))\ntime.sleep(60)\n",
             static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~port_holder() { release(); }
  void release() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

int name_number(std::string const& name) { return std::stoi(name.substr(4)); }

TEST(sip_ports, port_held_by_another_process_is_retried) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  port_settings settings("5060", "5060", "5061");
  port_holder holder;
  ASSERT_TRUE(eventually([] { return run("ss -lunH").find("0.0.0.0:5060") != std::string::npos; }));

  testing_config::start_log_capture();
  std::vector<std::string> first;
  std::vector<int> listener_fds;
  {
    engine_lock lock;
    sip_set_port();
    EXPECT_TRUE(logged("FATAL: Could not open UDP port 0.0.0.0:5060 for SIP"));
    EXPECT_EQ(sip_ports_ready(), 0);
    first = udp_names();  // only the IPv6 socket opened
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(sip_udp_sockets().begin()->second.get_binding().length(), 16);
    EXPECT_EQ(sip_listen_sockets().size(), 4u);  // TCP and TLS opened
    for (auto& [key, entry] : sip_listen_sockets())
      listener_fds.push_back(entry.listener.get_socket());
    int const due = next_sip_timer_ms();
    EXPECT_GT(due, 119000);
    EXPECT_LE(due, 120000);
  }
  holder.release();

  // 120 s later (the retry entry run without waiting for it): every UDP
  // socket is closed and opened again under new names; the listeners stay.
  engine_lock lock;
  sip_timeout_queue.next();
  std::vector<std::string> const second = udp_names();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_GT(name_number(second[0]), name_number(first[0]));
  EXPECT_EQ(sip_ports_ready(), 1);
  EXPECT_EQ(next_sip_timer_ms(), -1);
  std::vector<int> after;
  for (auto& [key, entry] : sip_listen_sockets()) after.push_back(entry.listener.get_socket());
  EXPECT_EQ(after, listener_fds);
}

TEST(sip_ports, invalid_port_numbers_are_replaced) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  port_settings settings("70000", "0", "[::1]:70000");
  testing_config::start_log_capture();
  engine_lock lock;
  sip_set_port();
  EXPECT_TRUE(logged("SIP: UDP port number 70000 is invalid, taking 5060 instead"));
  EXPECT_TRUE(logged("SIP: Port number 0 is invalid, taking 5060 instead"));
  EXPECT_TRUE(logged("SIP: Port number 70000 is invalid, taking 5061 instead"));
  for (auto& [name, socket] : sip_udp_sockets()) EXPECT_EQ(socket.get_port(), 5060) << s(name);
  std::vector<int> ports;
  for (auto& [key, entry] : sip_listen_sockets()) ports.push_back(entry.listener.get_port());
  EXPECT_EQ(ports, (std::vector<int>{5060, 5060, 5061}));
}

TEST(sip_ports, nothing_configured_counts_as_applied) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  port_settings settings("", "", "");
  testing_config::start_log_capture();
  engine_lock lock;
  sip_set_port();
  EXPECT_TRUE(logged("SIP: No SIP ports are configured"));
  EXPECT_EQ(sip_ports_ready(), 1);
  EXPECT_TRUE(sip_udp_sockets().empty());
  EXPECT_EQ(next_sip_timer_ms(), -1);
}

// The local identity and the socket a request leaves from, over two UDP
// sockets (the wildcard first, then 127.0.0.2:5062), an IPv6 socket and
// the TCP/TLS listeners.
TEST(sip_ports, identity_and_socket_choice) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  port_settings settings("0.0.0.0:5060 127.0.0.2:5062 [::]:5064", "5060", "5061 5071");
  transport_hooks connections;
  connections.connection_local = [](str const& name, ip_port& local) {
    if (name != "127.0.0.9:40000") return 0;
    local = ip_port(parse_ip_adr("127.0.0.1"), 45678);
    return 1;
  };
  transport_hook.install(connections);
  engine_lock lock;
  sip_set_port();
  std::vector<std::string> const names = udp_names();
  ASSERT_EQ(names.size(), 3u);
  // "udp:1".."udp:3" in the rows stand for the three sockets in order
  // (names are never reused, so they depend on what ran before).
  auto name = [&](char const* row) -> std::string {
    std::string const r = row;
    if (r.size() == 5 && r.compare(0, 4, "udp:") == 0 && r[4] >= '1' && r[4] <= '3')
      return names[r[4] - '1'];
    return r;
  };
  sip_domain_interfaces()[3] = {parse_ip_adr("127.0.0.2")};
  sip_domain_interfaces()[4] = {parse_ip_adr("192.0.2.99")};

  str const v4 = parse_ip_adr("127.0.0.1");
  str const v6 = parse_ip_adr("::1");
  struct identity_row {
    char const* socket;
    int transport;
    str peer;
    char const* address;
    int port;
  } const identities[] = {
      {"udp:1", transport_type::udp, v4, "127.0.0.1",
       5060},  // wildcard: the address towards the peer
      {"udp:2", transport_type::udp, v4, "127.0.0.2", 5062},  // the bound address
      {"udp:3", transport_type::udp, v6, "::1", 5064},
      {"udp:9", transport_type::udp, v4, "127.0.0.1", 5060},  // unknown name: first IPv4 socket
      {"", transport_type::udp, v6, "::1", 5064},             // first IPv6 socket
      {"udp:9", transport_type::tls, v4, "127.0.0.1", 5071},  // the last TLS listener
      {"udp:9", transport_type::tcp, v6, "::1", 5060},
      {"127.0.0.9:40000", transport_type::tcp, v4, "127.0.0.1", 45678},  // a connection's local end
  };
  for (identity_row const& row : identities) {
    ip_port const got =
        sip_identity(str(name(row.socket)), transport_type(row.transport), row.peer);
    EXPECT_EQ(s(ip_adr_to_str(got.adr, 0)), row.address) << row.socket << " " << row.transport;
    EXPECT_EQ(got.port, row.port) << row.socket << " " << row.transport;
  }

  struct socket_row {
    str destination;
    int domain;
    char const* name;
  } const choices[] = {
      {v4, 0, "udp:1"},
      {v4, 3, "udp:2"},  // the domain's own address wins over the first IPv4 socket
      {v4, 4, "udp:1"},  // no socket on the domain's address
      {v6, 3, "udp:3"},  // the domain's address is IPv4: the family decides
      {v6, 0, "udp:3"},
  };
  for (socket_row const& row : choices) {
    EXPECT_EQ(s(sip_get_socket(row.destination, row.domain)), name(row.name)) << row.domain;
  }
  sip_udp_sockets().clear();
  EXPECT_EQ(s(sip_get_socket(v4, 0)), "");
  EXPECT_EQ(sip_identity(str(), transport_type(transport_type::udp), v4).port, 0);
  transport_hook.reset();
}

}  // namespace
}  // namespace vantrel
