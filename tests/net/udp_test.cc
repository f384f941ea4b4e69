// UDP sockets on loopback: opening and its failures, sending and receiving
// over IPv4 and IPv6, shared handles, type of service, multicast membership
// (inside a private network namespace).
#include "net/udp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/address.h"
#include "foundation/log.h"

namespace vantrel {
namespace {

class udp_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    server_running = 1;
    set_log_level(log_general, "9");
    set_log_size(100);
    // A distinct message ends the repeat count an earlier test of the
    // process left, so that its next line is written whole.
    static int resets = 0;
    log_add_message(log_general, 0, 0, str("udp_fixture ") + str(++resets, 0));
    clear_log();
  }
  void TearDown() override { server_running = 0; }
  static std::vector<std::string> log_lines() {
    mutex_guard guard(log_mutex, "log_lines", __LINE__);
    std::vector<std::string> out;
    for (auto const& e : get_global_log().entries) out.emplace_back(e.message.view());
    get_global_log().entries.clear();
    return out;
  }
  static str loopback4() { return parse_ip_adr(str("127.0.0.1")); }
  static str loopback6() { return parse_ip_adr(str("::1")); }
};

bool readable(udp& u) {
  pollfd p{u.get_socket(), POLLIN, 0};
  return poll(&p, 1, 2000) == 1;
}

TEST_F(udp_fixture, illegal_ports_are_refused) {
  udp u;
  for (int port : {70000, -1}) {
    EXPECT_EQ(u.open_port(port, loopback4(), 1), 0);
    EXPECT_FALSE(u.open());
  }
  log_add_message(log_general, 0, 0, str("end"));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"UDP: Illegal port number",
                                                   "Last message repeated 2 times", "end"}));
  (void)u.open_port(65535, loopback4(), 0);  // tried: no refusal
  for (auto const& line : log_lines()) EXPECT_NE(line, "UDP: Illegal port number");
}

TEST_F(udp_fixture, system_chosen_port_and_messages) {
  udp u;
  ASSERT_EQ(u.open_port(0, str(), 1), 1);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"UDP(IPv4): Opening socket on "});
  int port = u.get_port();
  EXPECT_GT(port, 0);
  EXPECT_EQ(u.get_port(), port);

  udp v;
  ASSERT_EQ(v.open_port(0, loopback6(), 0), 1);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"UDP(IPv6): Opening socket on [::1]"});  // level 9
  EXPECT_GT(v.get_port(), 0);
  EXPECT_EQ(v.get_binding(), loopback6());

  u.close();
  EXPECT_FALSE(u.open());
  EXPECT_EQ(u.get_port(), 0);
}

TEST_F(udp_fixture, unspecified_ipv6_is_ipv6_only) {
  udp six;
  ASSERT_EQ(six.open_port(0, str('\0', 16), 1), 1);
  int only = 0;
  socklen_t size = sizeof only;
  ASSERT_EQ(getsockopt(six.get_socket(), IPPROTO_IPV6, IPV6_V6ONLY, &only, &size), 0);
  EXPECT_EQ(only, 1);
  udp four;
  EXPECT_EQ(four.open_port(six.get_port(), str(), 1), 1);  // the same port for IPv4

}

TEST_F(udp_fixture, failed_bind_reports_only_when_asked) {
  udp first4, first6, again;
  ASSERT_EQ(first4.open_port(0, loopback4(), 0), 1);
  ASSERT_EQ(first6.open_port(0, loopback6(), 0), 1);
  int p4 = first4.get_port(), p6 = first6.get_port();
  log_lines();

  EXPECT_EQ(again.open_port(p4, loopback4(), 0), 0);
  EXPECT_TRUE(log_lines().empty());
  EXPECT_FALSE(again.open());
  EXPECT_EQ(again.get_binding(), "");

  EXPECT_EQ(again.open_port(p4, loopback4(), 1), 0);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"UDP(IPv4): bind() to port 127.0.0.1:" +
                                                  std::to_string(p4) + " failed"});
  EXPECT_EQ(again.open_port(p6, loopback6(), 1), 0);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"UDP(IPv6): bind() to port [::1]:" + std::to_string(p6) +
                                                  " failed (errno=" + std::to_string(EADDRINUSE) + ")"});
  EXPECT_FALSE(again.open());
}

TEST_F(udp_fixture, datagrams_over_ipv4_and_ipv6) {
  for (str const& adr : {loopback4(), loopback6()}) {
    udp a, b;
    ASSERT_EQ(a.open_port(0, adr, 1), 1);
    ASSERT_EQ(b.open_port(0, adr, 1), 1);
    EXPECT_EQ(a.send(str("nothing")), 0);  // no destination yet
    EXPECT_EQ(a.set_destination(ip_port(adr, b.get_port())), 1);
    EXPECT_EQ(a.send(str()), 0);
    EXPECT_EQ(a.send(str("hello world"), 5, 0), 1);
    ASSERT_TRUE(readable(b));
    str data;
    ip_port from;
    b.receive(data, from);
    EXPECT_EQ(data, "hello");
    EXPECT_TRUE(from == ip_port(adr, a.get_port()));

    // A zero-length datagram: empty data, but the sender is known.
    EXPECT_EQ(a.send_bytes("", 0), 1);  // all 0 bytes were accepted
    ASSERT_TRUE(readable(b));
    b.receive(data, from);
    EXPECT_EQ(data, "");
    EXPECT_TRUE(from == ip_port(adr, a.get_port()));
  }
}

// A burst from two senders read in batches: every datagram once, each
// sender's in the order sent, with its source and its full length (a slot
// holds the largest datagram); an empty queue ends a batch without a log
// line.
TEST_F(udp_fixture, batches_keep_each_senders_order_and_drop_nothing) {
  for (str const& adr : {loopback4(), loopback6()}) {
    udp reader, first, second;
    ASSERT_EQ(reader.open_port(0, adr, 1), 1);
    ASSERT_EQ(first.open_port(0, adr, 1), 1);
    ASSERT_EQ(second.open_port(0, adr, 1), 1);
    reader.set_receive_queue(4 << 20);
    (void)log_lines();
    for (udp* u : {&first, &second}) u->set_destination(ip_port(adr, reader.get_port()));
    constexpr int per_sender = 100;
    str const large('x', 60000);
    for (int i = 0; i < per_sender; i++) {
      ASSERT_EQ(first.send(str("a") + str(i, 0)), 1);
      ASSERT_EQ(second.send(i == 7 ? large : str("b") + str(i, 0)), 1);
    }
    udp_batch_space space(16);
    std::vector<udp_datagram> got;
    int calls = 0;
    while (static_cast<int>(got.size()) < 2 * per_sender && readable(reader)) {
      size_t const before = got.size();
      int const n = reader.receive_batch(space, got);
      EXPECT_EQ(static_cast<size_t>(n), got.size() - before);
      EXPECT_LE(n, 16);
      calls++;
    }
    ASSERT_EQ(got.size(), static_cast<size_t>(2 * per_sender));
    EXPECT_GE(calls, 2 * per_sender / 16);
    int next_a = 0, next_b = 0;
    for (udp_datagram const& d : got) {
      if (d.from == ip_port(adr, first.get_port())) {
        EXPECT_EQ(d.data, str("a") + str(next_a++, 0));
      } else {
        ASSERT_TRUE(d.from == ip_port(adr, second.get_port()));
        EXPECT_EQ(d.data, next_b == 7 ? large : str("b") + str(next_b, 0));
        next_b++;
      }
    }
    EXPECT_EQ(next_a, per_sender);
    EXPECT_EQ(next_b, per_sender);
    EXPECT_EQ(reader.receive_batch(space, got), 0);
    EXPECT_EQ(got.size(), static_cast<size_t>(2 * per_sender));
    EXPECT_TRUE(log_lines().empty());
  }
}

// A socket that asks for its errors learns of a refusal on its next send,
// whatever that send's destination: the next datagram must still go out,
// and the refusal stays readable with its own destination.
TEST_F(udp_fixture, refusal_of_an_earlier_datagram_does_not_fail_the_next) {
  for (str const& adr : {loopback4(), loopback6()}) {
    udp a, b, closed;
    ASSERT_EQ(a.open_port(0, adr, 1), 1);
    ASSERT_EQ(b.open_port(0, adr, 1), 1);
    ASSERT_EQ(closed.open_port(0, adr, 1), 1);
    int const closed_port = closed.get_port();
    closed.close();
    a.set_receive_errors();
    for (int round = 0; round < 3; round++) {
      a.set_destination(ip_port(adr, closed_port));
      EXPECT_EQ(a.send(str("to nobody")), 1);
      usleep(20000);  // the refusal arrives
      a.set_destination(ip_port(adr, b.get_port()));
      EXPECT_EQ(a.send(str("still here")), 1) << "round " << round;
      ASSERT_TRUE(readable(b));
      str data;
      ip_port from;
      b.receive(data, from);
      EXPECT_EQ(data, "still here");
      ip_port refused;
      int error = 0;
      EXPECT_EQ(a.read_error(refused, error), 1);
      EXPECT_EQ(error, ECONNREFUSED);
      EXPECT_TRUE(refused == ip_port(adr, closed_port));
    }
  }
}

// Many datagrams to two readers in one call: more than one system call's
// worth, each reader's in the order given, those that cannot go (empty,
// port 0) skipped, and a refusal that a datagram to a closed port leaves
// on the socket does not cost the datagram after it.
TEST_F(udp_fixture, send_many_keeps_order_and_survives_a_refusal) {
  for (str const& adr : {loopback4(), loopback6()}) {
    udp sender, first, second, closed;
    ASSERT_EQ(sender.open_port(0, adr, 1), 1);
    ASSERT_EQ(first.open_port(0, adr, 1), 1);
    ASSERT_EQ(second.open_port(0, adr, 1), 1);
    ASSERT_EQ(closed.open_port(0, adr, 1), 1);
    int const closed_port = closed.get_port();
    closed.close();
    sender.set_receive_errors();
    std::vector<udp_message> messages;
    int expected = 0;
    for (int i = 0; i < 150; i++) {
      ip_port const to(adr, (i % 2 ? second : first).get_port());
      if (i == 40) messages.push_back({ip_port(adr, closed_port), str("to nobody")});
      if (i == 41) messages.push_back({to, str()});
      if (i == 42) messages.push_back({ip_port(adr, 0), str("no port")});
      messages.push_back({to, str(i, 0)});
      expected++;
    }
    EXPECT_EQ(udp_send_many(sender.get_socket(), messages.data(), static_cast<int>(messages.size())),
              expected + 1);  // the one to the closed port was accepted too
    udp_batch_space space(64);
    for (int which = 0; which < 2; which++) {
      udp& reader = which == 0 ? first : second;
      std::vector<udp_datagram> got;
      while (got.size() < 75 && readable(reader)) reader.receive_batch(space, got);
      ASSERT_EQ(got.size(), 75u) << which;
      for (size_t k = 0; k < got.size(); k++) EXPECT_EQ(got[k].data, str(static_cast<int>(2 * k) + which, 0));
    }
  }
  EXPECT_EQ(udp_send_many(-1, nullptr, 0), 0);
}

TEST_F(udp_fixture, failed_receive_clears_the_source) {
  udp u;
  ASSERT_EQ(u.open_port(0, loopback4(), 1), 1);
  log_lines();
  str data("stale");
  ip_port from(parse_ip_adr(str("10.1.2.3")), 99);
  u.receive(data, from);  // nothing waiting
  EXPECT_EQ(data, "");
  EXPECT_TRUE(from.adr.empty());
  EXPECT_EQ(from.port, 0);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"UDP: recvfrom 0.0.0.0:0 returns EAGAIN"});

  u.close();
  u.receive(data, from);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"UDP: recvfrom 0.0.0.0:0 returns EBADF"});
}

TEST_F(udp_fixture, copies_share_the_socket) {
  udp* a = new udp;
  ASSERT_EQ(a->open_port(0, loopback4(), 1), 1);
  udp b(*a);
  EXPECT_EQ(b.get_socket(), a->get_socket());
  ASSERT_EQ(a->open_port(0, loopback6(), 1), 1);  // re-opened through a
  EXPECT_EQ(b.get_binding(), loopback6());
  EXPECT_EQ(b.get_socket(), a->get_socket());
  int fd = b.get_socket();
  delete a;  // b still holds the socket
  EXPECT_TRUE(b.open());
  EXPECT_EQ(fcntl(fd, F_GETFD), fcntl(b.get_socket(), F_GETFD));
  udp c(b);
  b.reset();  // b starts again unopened; c keeps the socket
  EXPECT_FALSE(b.open());
  EXPECT_TRUE(c.open());
  c.close();
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed with the record
}

// A released descriptor is closed for every copy of the handle, but stays
// open for the one who took it until that one closes it.
TEST_F(udp_fixture, released_descriptor_stays_open_for_its_taker) {
  udp a;
  EXPECT_EQ(a.release_descriptor(), -1);  // never opened
  ASSERT_EQ(a.open_port(0, loopback4(), 1), 1);
  udp b(a);
  uint32_t const changes = udp_socket_changes.load();
  int const fd = b.release_descriptor();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(a.open());
  EXPECT_FALSE(b.open());
  EXPECT_EQ(a.get_port(), 0);
  EXPECT_NE(udp_socket_changes.load(), changes);  // the media thread looks again
  EXPECT_EQ(a.release_descriptor(), -1);          // taken once
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  a.close();  // nothing left for the handles to close
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  ::close(fd);
}

TEST(udp_tos, dscp_names) {
  struct {
    char const* name;
    int tos;
  } cases[] = {{"CS5", 160}, {"af11", 40}, {"EF", 184}, {"ef", 184}, {"be", 0},  {"cs", 0},
               {"af4", 0},   {"cs7", 224}, {"af41", 136}, {"300", 224}, {"-5", 0}, {" 46 ", 46},
               {"", 0}};
  for (auto const& c : cases) EXPECT_EQ(dscp_to_tos(str(c.name)), c.tos) << c.name;
}

TEST_F(udp_fixture, tos_byte_is_set) {
  udp u;
  ASSERT_EQ(u.open_port(0, loopback4(), 1), 1);
  u.set_tos(str("ef"));
  int tos = 0;
  socklen_t size = sizeof tos;
  ASSERT_EQ(getsockopt(u.get_socket(), IPPROTO_IP, IP_TOS, &tos, &size), 0);
  EXPECT_EQ(tos, 184);
  log_lines();
  u.close();
  u.set_tos(str("ef"));
  EXPECT_EQ(log_lines(), std::vector<std::string>{"UDP: TOS could not be set"});
}

TEST_F(udp_fixture, join_of_a_non_multicast_group_fails) {
  udp u;
  ASSERT_EQ(u.open_port(0, loopback4(), 1), 1);
  log_lines();
  u.join_multicast(parse_ip_adr(str("192.0.2.1")), loopback4());  // refused, nothing is sent
  EXPECT_EQ(log_lines(), std::vector<std::string>{"Could not join multicast group 192.0.2.1"});
}

// Joins 224.0.1.75 on lo inside a network namespace made for the test, where
// lo is the only interface, so no membership report can leave the machine.
TEST_F(udp_fixture, multicast_join_in_private_namespace) {
  if (geteuid() != 0 || system("ip -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs root and ip";
  std::string ns = "vantrel-udp-" + std::to_string(getpid());
  if (system(("ip netns add " + ns).c_str()) != 0) GTEST_SKIP() << "ip netns not available";
  pid_t child = fork();
  if (child == 0) {
    int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(10);
    if (system("ip link set lo up") != 0) _exit(11);
    udp u;
    if (!u.open_port(0, parse_ip_adr(str("127.0.0.1")), 1)) _exit(12);
    log_lines();
    u.join_multicast(parse_ip_adr(str("224.0.1.75")), parse_ip_adr(str("127.0.0.1")));
    if (log_lines() != std::vector<std::string>{"Joined multicast group 224.0.1.75"}) _exit(13);
    std::ifstream igmp("/proc/net/igmp");
    std::stringstream text;
    text << igmp.rdbuf();
    _exit(text.str().find("4B0100E0") != std::string::npos ? 0 : 14);
  }
  int status = -1;
  for (int i = 0; i < 1000; i++) {
    if (waitpid(child, &status, WNOHANG) == child) break;
    usleep(10000);
    if (i == 999) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
  }
  EXPECT_EQ(system(("ip netns del " + ns).c_str()), 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vantrel
