// The SIP thread and the SIP timer thread: what one datagram becomes,
// refused destinations from the error queue, a burst read in batches, the accept throttle, the
// resolver's answers read on the SIP thread, and hand-offs to the timer
// thread.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/address.h"
#include "foundation/timeout.h"
#include "net/address_list.h"
#include "net/dns.h"
#include "net/resolv_conf.h"
#include "net/stun.h"
#include "net/tcp.h"
#include "sip/transport/intake.h"
#include "sip/transport/sip_thread.h"
#include "tests/net/dns_test_support.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transport;
using clock_type = std::chrono::steady_clock;

// Until the SIP thread has opened its UDP socket.
bool sip_udp_socket_open() {
  return eventually([] {
    engine_lock lock;
    return !sip_udp_sockets().empty();
  });
}

std::vector<std::string>& trunk_stun() {
  static std::vector<std::string> seen;
  return seen;
}

TEST(sip_thread, what_one_datagram_becomes) {
  install_recording_hooks();
  registrar_hooks trunks;
  trunks.trunk_stun_responses = [](str const& datagram) { trunk_stun().push_back(s(datagram)); };
  registrar_hook.install(trunks);
  testing_config::start_log_capture();
  engine_lock lock;
  udp unopened;
  ip_port const source(parse_ip_adr("192.0.2.7"), 5060);
  str const first(
      "OPTIONS sip:a SIP/2.0\r\nVia: SIP/2.0/UDP h\r\nCall-ID: 1\r\nCSeq: 1 "
      "OPTIONS\r\nContent-Length: 0\r\n\r\n");
  str const second(
      "OPTIONS sip:b SIP/2.0\r\nVia: SIP/2.0/UDP h\r\nCall-ID: 2\r\nCSeq: 1 "
      "OPTIONS\r\nContent-Length: 0\r\n\r\n");
  handle_sip_datagram(str("udp:1"), unopened, first + second, source);
  ASSERT_EQ(record().requests.size(), 1u);  // bytes after the first message are dropped
  EXPECT_EQ(s(record().requests[0].call_id), "1");

  // STUN: a Binding success response goes to the trunks; a message cut
  // short of its header and other types are ignored silently.
  stun_packet response(stun_binding_response, str(), 0);
  str const encoded = response.encode();
  handle_sip_datagram(str("udp:1"), unopened, encoded, source);
  ASSERT_EQ(trunk_stun().size(), 1u);
  EXPECT_EQ(trunk_stun()[0], s(encoded));
  stun_packet other(0x0111, str(), 0);
  handle_sip_datagram(str("udp:1"), unopened, other.encode(), source);
  handle_sip_datagram(str("udp:1"), unopened, str("\x00\x01\x00\x00\x21\x12\xA4\x42", 8), source);
  EXPECT_EQ(trunk_stun().size(), 1u);
  EXPECT_EQ(record().requests.size(), 1u);
  for (auto const& m : logged_messages())
    EXPECT_EQ(m.rfind("Illegal pdu", 0), std::string::npos) << m;
  // A Content-Length beyond the datagram: no complete message.
  handle_sip_datagram(str("udp:1"), unopened,
                      str("OPTIONS sip:a SIP/2.0\r\nContent-Length: 99\r\n\r\nshort"), source);
  EXPECT_TRUE(
      logged("Illegal pdu(192.0.2.7:5060=50): "
             "4f5054494f4e53207369703a61205349502f322e300d0a436f6e74656e742d4c656e6774683a2039390d0"
             "a0d0a73686f7274"));
  remove_recording_hooks();
}

TEST(sip_thread, refused_destination_from_the_error_queue) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  port_settings settings("127.0.0.1:5060", "", "");
  install_recording_hooks();
  sip_thread_runner thread;
  // A port nobody listens on: the ICMP answer names the original
  // destination.
  int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t size = sizeof a;
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &size);
  int const closed_port = ntohs(a.sin_port);
  close(probe);
  ASSERT_TRUE(eventually([] {
    engine_lock lock;
    return !sip_udp_sockets().empty();
  }));
  {
    engine_lock lock;
    send_on_interface(sip_udp_sockets().begin()->first,
                      ip_port(parse_ip_adr("127.0.0.1"), closed_port),
                      str("OPTIONS sip:x SIP/2.0\r\n\r\n"), transport_type(transport_type::udp));
  }
  std::string const want = "udp 127.0.0.1:" + std::to_string(closed_port);
  EXPECT_TRUE(eventually([&] {
    engine_lock lock;
    return record().refused.size() == 1 && record().refused[0] == want;
  })) << (record().refused.empty() ? "" : record().refused[0]);
  remove_recording_hooks();
}

// A burst that waited while the engine was busy, larger than one pass of
// the thread takes: every datagram reaches dispatch once, each sender's in
// the order sent; STUN requests and unframed texts among them are answered
// to their own senders (each datagram of a batch is acted on as what it
// is). The senders are a proven source (a registered phone): a loaded
// machine may take longer than the wait limit over the burst, and only a
// stranger's requests are shed for that.
TEST(sip_thread, burst_reaches_dispatch_whole_and_in_order_per_sender) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  bw_clear();
  authentication_result(rtimestamp::now(), str("127.0.0.1"), true, bw_family_sip, str("sip"), str());
  port_settings settings("127.0.0.1:5060", "", "");
  install_recording_hooks();
  sip_thread_runner thread;
  ASSERT_TRUE(sip_udp_socket_open());
  // Seven full batches and some: small enough that a loaded machine works it
  // inside the wait limit (a longer wait sheds requests by design).
  constexpr int per_sender = 120;
  int senders[2];
  int ports[2];
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(5060);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int k = 0; k < 2; k++) {
    senders[k] = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(senders[k], reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    getsockname(senders[k], reinterpret_cast<sockaddr*>(&a), &size);
    ports[k] = ntohs(a.sin_port);
  }
  auto send_text = [&](int k, str const& text) {
    ASSERT_EQ(sendto(senders[k], text.get_bytes(), text.length(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to),
              static_cast<ssize_t>(text.length()));
  };
  constexpr int extras = 3;
  {
    engine_lock busy;
    for (int i = 1; i <= per_sender; i++) {
      if (i % 40 == 0) {
        send_text(0, stun_packet(stun_binding_request, str(), 1).encode());
        send_text(1, str("OPTIONS sip:a SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bKu\r\n"
                         "Call-ID: u\r\nCSeq: 1 OPTIONS\r\nContent-Length: 99\r\n\r\nshort"));
      }
      for (int k = 0; k < 2; k++) {
        std::string const text = "OPTIONS sip:x SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK" +
                                 std::to_string(k) + "-" + std::to_string(i) + "\r\nCall-ID: c" +
                                 std::to_string(k) + "\r\nCSeq: " + std::to_string(i) +
                                 " OPTIONS\r\nContent-Length: 0\r\n\r\n";
        ASSERT_EQ(sendto(senders[k], text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to),
                  static_cast<ssize_t>(text.size()));
      }
    }
  }
  // Bounded generously: on a crowded machine the kernel may hand the last
  // of the burst over late. What still waits in the socket's queue tells a
  // thread that stopped reading from datagrams that were lost.
  EXPECT_TRUE(eventually(
      [] {
        engine_lock lock;
        return record().requests.size() >= 2 * per_sender;
      },
      30000));
  engine_lock lock;
  int waiting = -1;
  auto open = sip_udp_sockets().begin();
  if (open != sip_udp_sockets().end()) (void)ioctl(open->second.get_socket(), FIONREAD, &waiting);
  ASSERT_EQ(record().requests.size(), static_cast<size_t>(2 * per_sender))
      << "bytes still waiting on the socket: " << waiting;
  unsigned next[2] = {1, 1};
  for (sip_message const& m : record().requests) {
    int const k = m.address.port == ports[0] ? 0 : 1;
    ASSERT_EQ(m.address.port, ports[k]);
    EXPECT_EQ(s(m.call_id), "c" + std::to_string(k));
    EXPECT_EQ(m.cseq, next[k]++);
  }
  // What went back to each sender: STUN answers to the first, the fault
  // answers to the second.
  for (int k = 0; k < 2; k++) {
    int stun = 0, faults = 0;
    char buffer[2048];
    for (;;) {
      pollfd p{senders[k], POLLIN, 0};
      if (poll(&p, 1, stun + faults < extras ? 2000 : 0) != 1) break;
      ssize_t const n = recv(senders[k], buffer, sizeof buffer, 0);
      if (n <= 0) break;
      if (buffer[0] == 1) stun++;
      if (std::string(buffer, static_cast<size_t>(n)).rfind("SIP/2.0 4", 0) == 0) faults++;
    }
    EXPECT_EQ(stun, k == 0 ? extras : 0);
    EXPECT_EQ(faults, k == 1 ? extras : 0);
  }
  for (int fd : senders) close(fd);
  remove_recording_hooks();
  bw_clear();
}

// Which datagrams are too old to be worked: only requests other than ACK,
// only past the limit (a REGISTER's is longer), and never those of a
// proven source.
TEST(sip_thread, request_wait_limit) {
  bw_clear();
  int64_t const now = 1'000'000'000'000;
  int64_t const old = now - sip_request_wait_limit_ns - 1;
  int64_t const older = now - sip_register_wait_limit_ns - 1;
  str const options("OPTIONS sip:x SIP/2.0\r\nCSeq: 1 OPTIONS\r\n\r\n");
  str const register_text("REGISTER sip:x SIP/2.0\r\n\r\n");
  ip_port const stranger(parse_ip_adr(str("192.0.2.1")), 5060);
  ip_port const phone(parse_ip_adr(str("192.0.2.2")), 5060);
  authentication_result(rtimestamp::now(), phone.adr, true, bw_family_sip, str("sip"), str());
  struct row {
    str data;
    ip_port source;
    int64_t received;
    bool too_old;
  } const rows[] = {
      {options, stranger, old, true},
      {register_text, stranger, old, false},
      {register_text, stranger, older, true},
      {options, phone, older, false},
      {register_text, phone, older, false},
      {options, stranger, now - sip_request_wait_limit_ns, false},
      {options, stranger, now, false},
      {options, stranger, 0, false},  // no arrival time
      {str("SIP/2.0 200 OK\r\nCSeq: 1 INVITE\r\n\r\n"), stranger, old, false},
      {str("ACK sip:x SIP/2.0\r\nCSeq: 1 ACK\r\n\r\n"), stranger, old, false},
      {stun_packet(stun_binding_request, str(), 1).encode(), stranger, old, false},
      {str("\r\n\r\n"), stranger, old, false},  // keep-alive
  };
  for (row const& r : rows)
    EXPECT_EQ(sip_request_waited_too_long(r.data, r.source, r.received, now), r.too_old)
        << s(r.data) << " " << s(ip_port_to_str(r.source));
  bw_clear();
}

// A request that waited in the socket's queue past the limit while the
// engine was busy is dropped unread; the one sent just before the engine
// is free again is worked.
TEST(sip_thread, request_that_waited_too_long_is_dropped) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  struct recording {
    recording() { install_recording_hooks(); }
    ~recording() { remove_recording_hooks(); }
  };
  port_settings settings("127.0.0.1:5060", "", "");
  recording hooks;
  sip_thread_runner thread;
  ASSERT_TRUE(sip_udp_socket_open());
  int const sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(5060);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto send_options = [&](int cseq) {
    std::string const text = "OPTIONS sip:x SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bKw" +
                             std::to_string(cseq) + "\r\nCall-ID: w\r\nCSeq: " +
                             std::to_string(cseq) + " OPTIONS\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(sendto(sender, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(text.size()));
  };
  auto late_behind = [&](int first, int fresh) {
    engine_lock busy;
    send_options(first);
    std::this_thread::sleep_for(std::chrono::nanoseconds(sip_request_wait_limit_ns) +
                                std::chrono::milliseconds(50));
    for (int i = 1; i <= fresh; i++) send_options(first + i);
  };
  auto worked = [](size_t n) {
    EXPECT_TRUE(eventually([n] {
      engine_lock lock;
      return record().requests.size() >= n;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    engine_lock lock;
    std::vector<unsigned> cseqs;
    for (auto const& r : record().requests) cseqs.push_back(r.cseq);
    record().requests.clear();
    return cseqs;
  };
  // Without a backlog (the machine stalled a moment) the late one is worked.
  late_behind(1, 1);
  EXPECT_EQ(worked(2), (std::vector<unsigned>{1, 2}));
  // With a full batch waiting behind it, it is shed and the rest worked.
  int const fresh = sip_datagrams_per_batch + 8;
  late_behind(100, fresh);
  std::vector<unsigned> const after = worked(static_cast<size_t>(fresh));
  ASSERT_EQ(after.size(), static_cast<size_t>(fresh));
  EXPECT_EQ(after.front(), 101u);
  EXPECT_EQ(after.back(), static_cast<unsigned>(100 + fresh));
  close(sender);
}

std::vector<clock_type::time_point>& accepts() {
  static std::vector<clock_type::time_point> times;
  return times;
}

int record_accept(tcp_tls_socket& listener) {
  tcp::connection c;
  c.accept(listener.listener);
  if (c.get_socket() < 0) return 0;
  accepts().push_back(clock_type::now());
  return 1;
}

// New connections are taken at once while the accept bucket is not empty
// (64 per accept interval, `sip_rate` intervals a second); a burst beyond it
// waits in the listen queue for the bucket to fill again.
TEST(sip_thread, accepts_at_once_within_the_sip_rate_bucket) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  port_settings settings("127.0.0.1:5060", "127.0.0.1:5060", "");
  ctrl_write_setting(setting::sip_rate, "2");
  ctrl_write_setting(setting::sip_threads, "100");
  transport_hooks hooks;
  hooks.fork_sip_tcp = record_accept;
  transport_hook.install(hooks);
  accepts().clear();
  auto listening = [] { return run("ss -ltnH").find("127.0.0.1:5060") != std::string::npos; };
  auto accepted = [](size_t n) {
    return eventually([n] {
      engine_lock lock;
      return accepts().size() >= n;
    });
  };
  {
    sip_thread_runner thread;
    ASSERT_TRUE(eventually(listening));
    // One after another: the second is not held back by the first.
    int const a = connect_to(5060);
    ASSERT_TRUE(accepted(1));
    auto const second_sent = clock_type::now();
    int const b = connect_to(5060);
    ASSERT_TRUE(accepted(2));
    {
      engine_lock lock;
      auto const wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(accepts()[1] - second_sent).count();
      EXPECT_LT(wait, 250);
    }
    // A burst of 70 more: 62 are left in the bucket, the last of the burst
    // waits for 8 more to come back (62.5 ms at 2 intervals a second).
    std::vector<int> burst;
    for (int i = 0; i < 70; i++) burst.push_back(connect_to(5060));
    ASSERT_TRUE(accepted(72));
    {
      engine_lock lock;
      auto const spread =
          std::chrono::duration_cast<std::chrono::milliseconds>(accepts()[71] - accepts()[0]).count();
      EXPECT_GE(spread, 55);
    }
    close(a);
    close(b);
    for (int fd : burst) close(fd);
  }
  // With no connection threads allowed the listeners are never watched;
  // UDP goes on.
  ctrl_write_setting(setting::sip_threads, "0");
  accepts().clear();
  {
    sip_thread_runner thread;
    ASSERT_TRUE(eventually(listening));
    int const c = connect_to(5060);
    std::string const out = python(R"PY(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(2)
s.sendto(b'PING sip:x SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bK-p\r\nCall-ID: p\r\nCSeq: 1 PING\r\nContent-Length: 0\r\n\r\n', ('127.0.0.1', 5060))
print(s.recv(2000).split(b'\r\n')[0].decode())
)PY");
    EXPECT_NE(out.find("SIP/2.0 200 Keep Alive"), std::string::npos) << out;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    engine_lock lock;
    EXPECT_TRUE(accepts().empty());
    close(c);
  }
  ctrl_write_setting(setting::sip_rate, "2");
  ctrl_write_setting(setting::sip_threads, "100");
  transport_hook.reset();
}

std::vector<int>& routed() {
  static std::vector<int> packets;
  return packets;
}

// The resolver's queries leave from the SIP thread's DNS sockets and its
// answers are read there: a dnsmasq in the namespace answers.
TEST(sip_thread, resolver_answers_read_on_the_sip_thread) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  if (access("/usr/sbin/dnsmasq", X_OK) != 0) GTEST_SKIP() << "dnsmasq missing";
  port_settings settings("127.0.0.1:5060", "", "");
  dns_test::temp_resolv_conf conf;
  conf.write("nameserver 127.0.0.1\n");
  set_resolv_conf_path(conf.path());
  dns_resolver_reset();
  int const port = 15353;
  pid_t dnsmasq = fork();
  if (dnsmasq == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execl("/usr/sbin/dnsmasq", "dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts",
          "--bind-interfaces", "--listen-address=127.0.0.1", "--port=15353",
          "--pid-file=", "--user=root", "--group=root", "--host-record=pbx.example.test,192.0.2.10",
          "--srv-host=_sip._udp.example.test,pbx.example.test,5060", static_cast<char*>(nullptr));
    _exit(127);
  }
  set_dns_server_port(port);
  transport_hooks hooks;
  hooks.route_pending_packet = [](int packet) { routed().push_back(packet); };
  transport_hook.install(hooks);
  std::atomic<int> stop_timer{0};
  std::thread timer([&] { run_sip_timer_thread_until(stop_timer); });
  {
    sip_thread_runner thread;
    ASSERT_TRUE(
        eventually([] { return run("ss -lunH").find("127.0.0.1:15353") != std::string::npos; }));
    semaphore done;
    ASSERT_EQ(dns_query_wait(dns, str("pbx.example.test"), dns_a, done.get_handle()), 1);
    EXPECT_EQ(done.wait(5000), 2);
    str value;
    EXPECT_EQ(cache_lookup(dns, str("pbx.example.test"), dns_a, value), 1);
    EXPECT_EQ(s(value), "192.0.2.10");
    {
      engine_lock lock;
      ASSERT_EQ(dns_query(dns, str("_sip._udp.example.test"), dns_srv, -7), 1);
    }
    EXPECT_TRUE(eventually([] {
      engine_lock lock;
      return routed() == std::vector<int>{-7};
    }));
    EXPECT_EQ(cache_lookup(dns, str("_sip._udp.example.test"), dns_srv, value), 1);
    EXPECT_EQ(s(value), "0 0 pbx.example.test 5060\r\n");
  }
  stop_timer = 1;
  sip_timeout_queue.wake();
  timer.join();
  kill(dnsmasq, SIGTERM);
  waitpid(dnsmasq, nullptr, 0);
  set_dns_server_port(53);
  set_resolv_conf_path("/etc/resolv.conf");
  dns_resolver_reset();
  transport_hook.reset();
}

std::atomic<int64_t> ran_at{0};
std::atomic<int> ran_on_holder{0};

void note_run() {
  ran_at = rtimestamp::now().ns();
  ran_on_holder = srv_run_mutex.owned_by_caller() ? 1 : 0;
}

TEST(sip_thread, delay_zero_hand_off_runs_at_once_on_the_timer_thread) {
  std::atomic<int> stop{0};
  std::thread timer([&] { run_sip_timer_thread_until(stop); });
  std::this_thread::sleep_for(
      std::chrono::milliseconds(50));  // the queue is empty: the thread sleeps
  timeout job;
  for (int i = 0; i < 20; i++) {
    ran_at = 0;
    rtimestamp const posted = rtimestamp::now();
    job.callback(sip_timeout_queue, 0, callback_argument(note_run));
    ASSERT_TRUE(eventually([] { return ran_at.load() != 0; }, 2000));
    // An empty queue sleeps until woken, so a lost wake-up never runs the
    // job; the bound only has to leave room for a loaded machine.
    EXPECT_LT(ran_at.load() - posted.ns(), 1000 * 1000000LL);
    EXPECT_EQ(ran_on_holder.load(), 1);  // callbacks run under srv_run_mutex
  }
  stop = 1;
  sip_timeout_queue.wake();
  timer.join();
}

}  // namespace
}  // namespace vantrel
