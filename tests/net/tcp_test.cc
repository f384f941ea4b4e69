// TCP listeners and connections over loopback: exchange, back-pressure,
// resets, linger, address families and descriptor ownership.
#include "net/tcp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "foundation/address.h"
#include "net/address_list.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

int bound_port(int fd) {
  sockaddr_storage sa;
  socklen_t length = sizeof(sa);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return 0;
  if (sa.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
}

bool wait_for(int fd, short events, int ms = 2000) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, ms) == 1;
}

bool descriptor_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A listener on loopback with a system-chosen port and one accepted pair.
struct loop_pair {
  explicit loop_pair(char const* loopback) {
    ok = listener.open(0, 0, parse_ip_adr(loopback));
    if (!ok) return;
    port = bound_port(listener.get_socket());
    client.connect(ip_port(parse_ip_adr(loopback), port), 0, 1);
    if (!wait_for(listener.get_socket(), POLLIN)) return;
    server.accept(listener);
    ok = client.get_socket() >= 0 && server.get_socket() >= 0 &&
         wait_for(client.get_socket(), POLLOUT);
  }
  tcp listener;
  tcp::connection client;
  tcp::connection server;
  int port = 0;
  bool ok = false;
};

str receive_all(tcp::connection& c, int expected) {
  str got;
  for (int round = 0; round < 10000 && got.length() < expected; round++) {
    if (!wait_for(c.get_socket(), POLLIN)) break;
    str chunk = c.receive();
    if (chunk.empty() && !c.would_block()) break;
    got += chunk;
  }
  return got;
}

TEST(tcp, exchange_over_ipv4_and_ipv6_loopback) {
  for (char const* loopback : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(loopback);
    loop_pair p(loopback);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(ip_adr_to_str(p.server.get_peer().adr, 0), str(loopback));
    EXPECT_EQ(p.server.get_local().port, p.port);
    EXPECT_EQ(p.client.get_peer().port, p.port);
    EXPECT_EQ(p.server.get_peer().port, p.client.get_local().port);
    p.client.append("first ");
    EXPECT_TRUE(p.client.output_pending());
    EXPECT_EQ(p.client.send("second"), 1);
    EXPECT_FALSE(p.client.output_pending());
    EXPECT_EQ(receive_all(p.server, 12), "first second");
    EXPECT_EQ(p.server.send("answer"), 1);
    EXPECT_EQ(receive_all(p.client, 6), "answer");
    p.client.set_tos("ef");
    p.client.set_linger();
    // Nothing queued: no system call, success.
    EXPECT_EQ(p.client.send(str()), 1);
  }
}

// Regression: answers over TCP waited for the peer's acknowledgement of the
// previous segment (Nagle), tens of milliseconds per SIP answer.
TEST(tcp, accepted_and_opened_connections_send_without_delay) {
  for (char const* loopback : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(loopback);
    loop_pair p(loopback);
    ASSERT_TRUE(p.ok);
    for (tcp::connection* c : {&p.client, &p.server}) {
      int nodelay = 0;
      socklen_t length = sizeof nodelay;
      ASSERT_EQ(::getsockopt(c->get_socket(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &length), 0);
      EXPECT_NE(nodelay, 0);
    }
  }
}

TEST(tcp, slow_reader_keeps_unsent_data) {
  loop_pair p("127.0.0.1");
  ASSERT_TRUE(p.ok);
  int small = 4096;
  ::setsockopt(p.client.get_socket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  ::setsockopt(p.server.get_socket(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  // Two PDUs of 40,000 bytes are gathered into one send of at most 64 KB.
  str first('a', 40000);
  str second('b', 40000);
  str third('c', 300000);
  p.client.append(first);
  p.client.append(second);
  ASSERT_EQ(p.client.send(third), 1);
  EXPECT_TRUE(p.client.output_pending());  // the reader has not read: data kept
  str expected = first + second + third;
  str got;
  for (int round = 0; round < 100000 && got.length() < expected.length(); round++) {
    if (p.client.output_pending() && wait_for(p.client.get_socket(), POLLOUT, 0)) {
      ASSERT_EQ(p.client.send(str()), 1);
    }
    if (wait_for(p.server.get_socket(), POLLIN, 10)) got += p.server.receive();
  }
  EXPECT_FALSE(p.client.output_pending());
  EXPECT_EQ(got.length(), expected.length());
  EXPECT_TRUE(got == expected);
}

TEST(tcp, reset_peer_and_linger_zero) {
  log_capture log;
  loop_pair p("127.0.0.1");
  ASSERT_TRUE(p.ok);
  // Closing with linger 0 resets: the peer sees the end at once.
  p.server.set_linger();
  p.server.release();
  ASSERT_TRUE(wait_for(p.client.get_socket(), POLLIN));
  EXPECT_TRUE(p.client.receive().empty());
  EXPECT_FALSE(p.client.would_block());
  // Sending to the reset peer fails, drops the pending bytes, keeps the
  // socket, and raises no signal.
  int result = 1;
  for (int i = 0; i < 10 && result == 1; i++) result = p.client.send(str('x', 1000));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(log.count_prefix("Could not send "), 1);
  EXPECT_GE(p.client.get_socket(), 0);
}

TEST(tcp, listener_rules) {
  tcp any6;
  ASSERT_EQ(any6.open(0, 0, str('\0', 16)), 1);
  int port = bound_port(any6.get_socket());
  // "::" is IPv6-only, so IPv4 can take the same port.
  tcp any4;
  EXPECT_EQ(any4.open(port, 0, parse_ip_adr("127.0.0.1")), 1);
  // A port in use fails to bind.
  tcp again;
  EXPECT_EQ(again.open(port, 0, parse_ip_adr("127.0.0.1")), 0);
  EXPECT_EQ(again.get_socket(), -1);
  // Address reuse lets a new listener bind while an old connection of the
  // port lingers in TIME_WAIT.
  int reused_port = 0;
  {
    loop_pair p("127.0.0.1");
    ASSERT_TRUE(p.ok);
    reused_port = p.port;
    p.server.release();  // the server side closes first: TIME_WAIT on this port
    p.listener.close();
  }
  tcp restarted;
  EXPECT_EQ(restarted.open(reused_port, 0, parse_ip_adr("127.0.0.1")), 1);
  EXPECT_EQ(restarted.listen(500), 1);
  EXPECT_EQ(restarted.listen(-3), 1);
  EXPECT_EQ(restarted.close(), 0);
  EXPECT_EQ(restarted.close(), 0);
  EXPECT_EQ(restarted.listen(10), 0);
}

TEST(tcp, accepted_connection_keeps_listener_open) {
  auto* p = new loop_pair("127.0.0.1");
  ASSERT_TRUE(p->ok);
  tcp::connection kept = p->server;
  int listening = p->listener.get_socket();
  tcp::connection none;
  p->server = none;
  p->listener = tcp();  // the last plain handle goes
  EXPECT_TRUE(descriptor_open(listening));
  tcp::connection client = p->client;
  delete p;
  EXPECT_TRUE(descriptor_open(listening));
  kept.release();
  EXPECT_FALSE(descriptor_open(listening));
}

TEST(tcp, refused_peers_failed_connects_and_empty_handles) {
  log_capture log;
  tcp listener;
  ASSERT_EQ(listener.open(0, 1, parse_ip_adr("127.0.0.1")), 1);
  int port = bound_port(listener.get_socket());
  // A black entry for the SIP family refuses the peer.
  bw_add_source(parse_ip_adr("127.0.0.1"), 32, 0, 1);
  tcp::connection client(ip_port(parse_ip_adr("127.0.0.1"), port), 1);
  ASSERT_TRUE(wait_for(listener.get_socket(), POLLIN));
  tcp::connection refused(listener);
  bw_sub_source(parse_ip_adr("127.0.0.1"), 32, 1);
  EXPECT_EQ(refused.get_socket(), -1);
  EXPECT_EQ(log.count("Rejecting blacklisted IP address 127.0.0.1"), 1);
  EXPECT_EQ(refused.get_peer().port, client.get_local().port);
  // Nothing pending to accept.
  tcp::connection nothing(listener);
  EXPECT_EQ(nothing.get_socket(), -1);

  // A blocking connect to a closed port fails at once.
  tcp closed;
  ASSERT_EQ(closed.open(0, 0, parse_ip_adr("127.0.0.1")), 1);
  int closed_port = bound_port(closed.get_socket());
  closed.close();
  tcp::connection failed;
  failed.connect(ip_port(parse_ip_adr("127.0.0.1"), closed_port), 0, 0);
  EXPECT_EQ(failed.get_socket(), -1);
  EXPECT_EQ(log.count("Could not connect to 127.0.0.1:" + std::to_string(closed_port)), 1);
  EXPECT_EQ(failed.send("lost"), 0);
  EXPECT_FALSE(failed.output_pending());

  tcp::connection empty;
  EXPECT_EQ(empty.get_socket(), -1);
  EXPECT_TRUE(empty.get_peer().empty());
  EXPECT_TRUE(empty.get_local().empty());
  EXPECT_TRUE(empty.receive().empty());
  empty.append("x");
  EXPECT_FALSE(empty.output_pending());
  EXPECT_EQ(empty.send("x"), 0);
  EXPECT_EQ(log.count("Could not append PDU because no connection reference available"), 1);
  EXPECT_EQ(log.count("Could not send via TCP: 1 bytes, no connection"), 1);
}

TEST(tcp, descriptors_above_1023_work) {
  rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 1200) GTEST_SKIP() << "open-file limit too low";
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max < 4096 ? limit.rlim_max : 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 1100; i++) {
    int fd = ::open("/dev/null", O_RDONLY);
    if (fd < 0) break;
    fillers.push_back(fd);
  }
  {
    loop_pair p("127.0.0.1");
    ASSERT_TRUE(p.ok);
    EXPECT_GT(p.server.get_socket(), 1023);
    ASSERT_EQ(p.client.send("high"), 1);
    EXPECT_EQ(receive_all(p.server, 4), "high");
  }
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
}  // namespace vantrel
