// The media thread over recording legs: pass-through relay and its
// counters, latching, ICE connectivity checks verified by a python3 peer,
// the order of the check failures, the datagrams handed to the legs, the
// CPU meter and hand-offs on the media timer queue.
#include "sip/transport/media_thread.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/timeout.h"
#include "net/stun.h"
#include "sip/transport/cpu_meter.h"
#include "tests/fixtures/transport_leg_recorders.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transport;

str const loopback = parse_ip_adr("127.0.0.1");

// The media thread on a thread of the test.
class media_thread_runner {
 public:
  media_thread_runner() : thread_([this] { run_media_thread_until(stop_); }) {}
  ~media_thread_runner() {
    stop_ = 1;
    rtp_timeout_queue.wake();
    thread_.join();
  }
  media_thread_runner(media_thread_runner const&) = delete;
  media_thread_runner& operator=(media_thread_runner const&) = delete;

 private:
  std::atomic<int> stop_{0};
  std::thread thread_;
};

// A plain socket of the test on 127.0.0.1.
class peer {
 public:
  peer() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
  }
  ~peer() { close(fd); }
  peer(peer const&) = delete;
  peer& operator=(peer const&) = delete;
  void send_to(int to_port, std::string const& data) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(to_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  std::string receive(int wait_ms = 2000) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) != 1) return std::string();
    char buffer[2048];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  ip_port address() const { return ip_port(loopback, port); }
  int fd;
  int port = 0;
};

class recorded_legs_scope {
 public:
  recorded_legs_scope() {
    engine_lock lock;
    install_transport_leg_recorders();
    release_recorded_legs();
  }
  ~recorded_legs_scope() {
    engine_lock lock;
    release_recorded_legs();
  }
  int leg(char const* call_id) {
    engine_lock lock;
    return take_recorded_leg(str(call_id), str(call_id), str());
  }
};

recorded_leg& L(int index) { return recorded_legs()[index]; }

int open_on_loopback(udp& socket) {
  EXPECT_EQ(socket.open_port(0, loopback, 1), 1);
  return socket.get_port();
}

TEST(media_thread, relay_counters_and_latching) {
  recorded_legs_scope legs;
  int const a = legs.leg("a");
  int const b = legs.leg("b");
  peer sender;
  peer other_sender;
  peer receiver;
  int a_port;
  {
    engine_lock lock;
    a_port = open_on_loopback(L(a).media.transparent_ports[1].socket);
    open_on_loopback(L(b).media.transparent_ports[1].socket);
    L(b).media.transparent_ports[1].destination = receiver.address();
    L(a).media.listeners.insert(b);
  }
  testing_config::start_log_capture();
  media_thread_runner thread;
  std::string const datagram(100, 'x');
  sender.send_to(a_port, datagram);
  EXPECT_EQ(receiver.receive(), datagram);  // relayed unchanged
  {
    engine_lock lock;
    EXPECT_EQ(L(a).media.packets_received, 1);
    EXPECT_EQ(L(a).media.bytes_received, 100);
    EXPECT_EQ(L(b).media.packets_sent, 1);
    EXPECT_EQ(L(b).media.bytes_sent, 88);  // without the 12-byte RTP header
    EXPECT_FALSE(L(b).media.last_media.empty());
    EXPECT_EQ(L(a).media.transparent_ports[1].destination,
              sender.address());  // latched: never received before
  }
  EXPECT_TRUE(logged("Passthrough: Changing destination"));

  // Another source right away does not take the stream over; after 100 ms
  // of quiet it does.
  other_sender.send_to(a_port, "second datagram");
  EXPECT_EQ(receiver.receive(), "second datagram");
  {
    engine_lock lock;
    EXPECT_EQ(L(a).media.transparent_ports[1].destination, sender.address());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  other_sender.send_to(a_port, "third");
  EXPECT_EQ(receiver.receive(), "third");
  engine_lock lock;
  EXPECT_EQ(L(a).media.transparent_ports[1].destination, other_sender.address());
  EXPECT_EQ(L(a).media.packets_received, 3);
  EXPECT_EQ(L(b).media.packets_sent, 3);
}

// A python3 peer sends an ICE connectivity check (RFC 5389 with
// MESSAGE-INTEGRITY and FINGERPRINT) to a leg's IPv4 RTP socket, checks the
// answer with the leg's local password and then the leg's own check with
// its remote password.
char const ice_peer[] = R"PY(
import socket, struct, hmac, hashlib, zlib, os, sys
port = int(sys.argv[1])
COOKIE = 0x2112A442
def attribute(kind, value):
    return struct.pack('!HH', kind, len(value)) + value + b'\0' * ((4 - len(value) % 4) % 4)
def message(kind, tid, attributes, key):
    body = b''.join(attributes)
    head = struct.pack('!HHI', kind, len(body) + 24, COOKIE) + tid
    mi = hmac.new(key, head + body, hashlib.sha1).digest()
    body += attribute(0x0008, mi)
    head = struct.pack('!HHI', kind, len(body) + 8, COOKIE) + tid
    crc = (zlib.crc32(head + body) ^ 0x5354554E) & 0xFFFFFFFF
    return head + body + attribute(0x8028, struct.pack('!I', crc))
def parse(data):
    kind, length, cookie = struct.unpack('!HHI', data[:8])
    tid, attrs, offset = data[8:20], {}, 20
    while offset + 4 <= len(data):
        t, l = struct.unpack('!HH', data[offset:offset + 4])
        attrs[t] = (offset, data[offset + 4:offset + 4 + l])
        offset += 4 + l + (4 - l % 4) % 4
    return kind, cookie, tid, attrs
def verify(data, key):
    kind, cookie, tid, attrs = parse(data)
    mi_at = attrs[0x0008][0]
    fp_at = attrs[0x8028][0]
    covered = data[:2] + struct.pack('!H', mi_at + 24 - 20) + data[4:mi_at]
    good_mi = hmac.compare_digest(hmac.new(key, covered, hashlib.sha1).digest(), attrs[0x0008][1])
    good_fp = struct.unpack('!I', attrs[0x8028][1])[0] == (zlib.crc32(data[:fp_at]) ^ 0x5354554E) & 0xFFFFFFFF
    return good_mi, good_fp and fp_at + 8 == len(data)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(2)
s.bind(('127.0.0.1', 0))
tid = os.urandom(12)
s.sendto(message(1, tid, [attribute(0x0006, b'engineufrag:peerufrag')], b'local-secret'), ('127.0.0.1', port))
answer = s.recv(2048)
kind, cookie, got_tid, attrs = parse(answer)
xport, xaddr = struct.unpack('!H4s', attrs[0x0020][1][2:8])
mapped = socket.inet_ntoa(bytes(a ^ b for a, b in zip(xaddr, struct.pack('!I', COOKIE))))
print('answer', hex(kind), cookie == COOKIE, got_tid == tid, attrs[0x0006][1].decode(),
      attrs[0x8029][1].decode(), (xport ^ 0x2112) == s.getsockname()[1], mapped, *verify(answer, b'local-secret'))
check = s.recv(2048)
kind, cookie, got_tid, attrs = parse(check)
print('check', hex(kind), got_tid != tid, attrs[0x0006][1].decode(), *verify(check, b'remote-secret'))
)PY";

TEST(media_thread, connectivity_check_answered_and_returned) {
  recorded_legs_scope legs;
  int const a = legs.leg("ice");
  int rtp_port;
  {
    engine_lock lock;
    leg_media& m = L(a).media;
    m.ipv4_media = 1;
    rtp_port = open_on_loopback(m.rtp4);
    open_on_loopback(m.rtcp4);
    m.ice_local_user = "engineufrag";
    m.ice_local_password = "local-secret";
    m.ice_remote_user = "peerufrag";
    m.ice_remote_password = "remote-secret";
  }
  media_thread_runner thread;
  std::string const out = python(std::string(ice_peer).replace(
      std::string(ice_peer).find("int(sys.argv[1])"), 16, std::to_string(rtp_port)));
  EXPECT_NE(
      out.find("answer 0x101 True True engineufrag:peerufrag 12345678 True 127.0.0.1 True True"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("check 0x1 True peerufrag:engineufrag True True"), std::string::npos) << out;
  engine_lock lock;
  EXPECT_EQ(L(a).rtp_datagrams, 1);  // the check also goes to the leg's RTP handling
}

// The first failing check is logged, in the order cookie, fingerprint,
// integrity; nothing is answered.
TEST(media_thread, failed_checks_in_order) {
  recorded_legs_scope legs;
  int const a = legs.leg("checks");
  peer remote;
  {
    engine_lock lock;
    L(a).media.ipv4_media = 1;
    open_on_loopback(L(a).media.rtp4);
    L(a).media.ice_local_password = "local-secret";
  }
  auto build = [](char const* key, bool fingerprint) {
    stun_packet p(stun_binding_request, str(), 1);
    p.username = "a:b";
    p.set_key(str(key));
    if (fingerprint) p.set_fingerprint();
    return p.encode();
  };
  str const good = build("local-secret", true);
  str wrong_cookie = build("other", false);
  wrong_cookie.set_char(4, 0);
  struct row {
    str datagram;
    char const* logged;
  } const rows[] = {
      {wrong_cookie, "STUN BINDING: Wrong Cookie."},
      {build("other", false), "STUN BINDING: Fingerprint Failed."},
      {build("other", true), "STUN BINDING: Integrity Check Failed."},
  };
  for (row const& r : rows) {
    testing_config::start_log_capture();
    engine_lock lock;
    media_connectivity_check(a, r.datagram, remote.address());
    std::vector<std::string> const lines = logged_messages();
    ASSERT_EQ(lines.size(), 1u) << r.logged;
    EXPECT_EQ(lines[0], r.logged);
  }
  EXPECT_EQ(remote.receive(200), "");
  {
    engine_lock lock;
    testing_config::start_log_capture();
    media_connectivity_check(a, good, remote.address());
    EXPECT_TRUE(logged_messages().empty());
  }
  EXPECT_EQ(stun_message_type(str(remote.receive())), stun_binding_response);
  EXPECT_EQ(stun_message_type(str(remote.receive())), stun_binding_request);
}

// The T.38 datagrams the transport hands over, by leg (the fax receiver of
// the call legs takes them in the program).
std::map<int, int> t38_datagrams_by_leg;
void count_t38_datagram(int leg, str const&, ip_port const&, rtimestamp) { t38_datagrams_by_leg[leg]++; }

// RTP, RTCP and T.38 datagrams reach the leg; a STUN message on the IPv6
// RTP socket is not answered; RTCP-XR adds the arrival in samples.
TEST(media_thread, datagrams_reach_their_leg) {
  recorded_legs_scope legs;
  t38_datagrams_by_leg.clear();
  install_entry(media_hook, &media_hooks::receive_t38, count_t38_datagram);
  int const v4 = legs.leg("v4");
  int const v6 = legs.leg("v6");
  int rtp, rtcp, t38, rtp6 = 0;
  int v6_socket = socket(AF_INET6, SOCK_DGRAM, 0);
  {
    engine_lock lock;
    L(v4).media.ipv4_media = 1;
    L(v4).rtcp_xr = 1;
    rtp = open_on_loopback(L(v4).media.rtp4);
    rtcp = open_on_loopback(L(v4).media.rtcp4);
    t38 = open_on_loopback(L(v4).media.t38_4);
    L(v6).media.ipv6_media = 1;
    if (L(v6).media.rtp6.open_port(0, parse_ip_adr("::1"), 1)) rtp6 = L(v6).media.rtp6.get_port();
    L(v6).media.ice_local_password = "local-secret";
  }
  media_thread_runner thread;
  peer sender;
  sender.send_to(rtp, std::string(172, '\x80'));
  sender.send_to(rtcp, std::string(40, '\x81'));
  sender.send_to(t38, "t38 datagram");
  if (rtp6) {
    stun_packet check(stun_binding_request, str(), 1);
    check.set_key(str("local-secret"));
    check.set_fingerprint();
    str const bytes = check.encode();
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<uint16_t>(rtp6));
    inet_pton(AF_INET6, "::1", &to.sin6_addr);
    sendto(v6_socket, bytes.get_bytes(), static_cast<size_t>(bytes.length()), 0,
           reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  EXPECT_TRUE(eventually([&] {
    engine_lock lock;
    return L(v4).rtp_datagrams == 1 && L(v4).rtcp_datagrams == 1 && t38_datagrams_by_leg[v4] == 1 &&
           (!rtp6 || L(v6).rtp_datagrams == 1);
  }));
  pollfd p{v6_socket, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 300), 0);  // no answer on IPv6
  close(v6_socket);
  engine_lock lock;
  ASSERT_EQ(L(v4).rtp_samples.size(), 1u);
  EXPECT_NE(L(v4).rtp_samples[0], 0);
  if (rtp6) {
    EXPECT_EQ(L(v6).rtp_samples.at(0), 0);
  }
  install_entry(media_hook, &media_hooks::receive_t38,
                static_cast<void (*)(int, str const&, ip_port const&, rtimestamp)>(nullptr));
}

TEST(media_thread, sockets_opened_and_closed_while_it_runs_are_watched_for_their_leg) {
  // The watched set is kept between passes: a leg whose socket closes and
  // another leg that opens one (usually under the same descriptor number)
  // while the thread runs must get their own datagrams, and a burst on
  // many legs is served whole.
  recorded_legs_scope legs;
  int const first = legs.leg("first");
  int const second = legs.leg("second");
  int port = 0;
  {
    engine_lock lock;
    L(first).media.ipv4_media = 1;
    port = open_on_loopback(L(first).media.rtp4);
  }
  media_thread_runner thread;
  peer sender;
  sender.send_to(port, std::string(172, '\x80'));
  EXPECT_TRUE(eventually([&] {
    engine_lock lock;
    return L(first).rtp_datagrams == 1;
  }));
  int reused = 0;
  {
    engine_lock lock;
    int const fd = L(first).media.rtp4.get_socket();
    L(first).media.rtp4.close();
    L(second).media.ipv4_media = 1;
    port = open_on_loopback(L(second).media.rtp4);
    reused = L(second).media.rtp4.get_socket() == fd;
  }
  RecordProperty("descriptor_reused", reused);
  // Watched at once, not at the next periodic look (500 ms).
  auto const sent = std::chrono::steady_clock::now();
  sender.send_to(port, std::string(172, '\x80'));
  EXPECT_TRUE(eventually([&] {
    engine_lock lock;
    return L(second).rtp_datagrams == 1;
  }));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(400));

  // The same leg's socket closed and opened again (as a rule under the same
  // number): its role did not change, yet the new socket must be watched,
  // and at once.
  {
    engine_lock lock;
    L(second).media.rtp4.close();
    port = open_on_loopback(L(second).media.rtp4);
  }
  auto const resent = std::chrono::steady_clock::now();
  sender.send_to(port, std::string(172, '\x80'));
  EXPECT_TRUE(eventually([&] {
    engine_lock lock;
    return L(second).rtp_datagrams == 2;
  }));
  EXPECT_LT(std::chrono::steady_clock::now() - resent, std::chrono::milliseconds(400));

  // 64 legs with one datagram each, sent at once.
  std::vector<int> many;
  std::vector<int> ports;
  for (int i = 0; i < 64; i++) {
    int const leg = legs.leg(("many" + std::to_string(i)).c_str());
    engine_lock lock;
    L(leg).media.ipv4_media = 1;
    ports.push_back(open_on_loopback(L(leg).media.rtp4));
    many.push_back(leg);
  }
  for (int p : ports) sender.send_to(p, std::string(172, '\x80'));
  EXPECT_TRUE(eventually([&] {
    engine_lock lock;
    int served = 0;
    for (int leg : many) served += L(leg).rtp_datagrams;
    return served == 64;
  }));
  engine_lock lock;
  EXPECT_EQ(L(first).rtp_datagrams, 1);
}

std::atomic<int> media_job_runs{0};
void media_job() { media_job_runs++; }

TEST(media_thread, hand_off_on_the_media_queue) {
  recorded_legs_scope legs;
  media_thread_runner thread;
  timeout job;
  media_job_runs = 0;
  rtimestamp const posted = rtimestamp::now();
  job.callback(rtp_timeout_queue, 0, callback_argument(media_job));
  ASSERT_TRUE(eventually([] { return media_job_runs.load() == 1; }, 2000));
  EXPECT_LT(rtimestamp_diff_ms(rtimestamp::now(), posted), 100);  // nothing watched: woken at once
  // While sockets are watched, a hand-off runs at the next pass (300 ms).
  int const a = legs.leg("watched");
  {
    engine_lock lock;
    L(a).media.ipv4_media = 1;
    open_on_loopback(L(a).media.rtp4);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  job.callback(rtp_timeout_queue, 0, callback_argument(media_job));
  EXPECT_TRUE(eventually([] { return media_job_runs.load() == 2; }, 1000));
}

// ---- CPU meter ---------------------------------------------------------------------------

rtimestamp at_ms(int64_t ms) { return rtimestamp(int64_t{1000000000000} + ms * 1000000); }

// One pass: `busy` ms of work, then `idle` ms of waiting, from `clock` on.
void pass(int64_t& clock, int busy, int idle) {
  performance_statistics(at_ms(clock), at_ms(clock + busy), at_ms(clock + busy + idle));
  clock += busy + idle;
}

int cpu_now() {
  int cpu = 0;
  int calls = 0;
  get_cpu_usage(cpu, calls);
  return cpu;
}

TEST(media_thread, cpu_meter) {
  recorded_legs_scope legs;
  engine_lock lock;
  ctrl_write_setting(setting::performance_limit, "50");
  reset_cpu_meter();
  EXPECT_EQ(sample_cpu_usage(), 0);  // nothing measured

  struct share_row {
    int busy;
    int idle;
    int percent;
  } const shares[] = {{1, 7, 13}, {2, 1, 67}, {1, 2, 33}, {0, 5, 0}, {5, 0, 100}};
  for (share_row const& r : shares) {
    reset_cpu_meter();
    int64_t clock = 0;
    pass(clock, r.busy, r.idle);
    EXPECT_EQ(cpu_now(), r.percent) << r.busy << "/" << r.idle;
  }
  // On a machine busy with other work the thread waits for the processor
  // in the middle of its work: 40 ms between the end of one wait and the
  // start of the next, of which it ran 10, then 10 ms waiting, is 20 %,
  // not 80 (which refused every new call of a loaded but idle exchange).
  // Processor time above the work's span, or unknown, leaves the span.
  struct cpu_row {
    int busy;
    int idle;
    int64_t cpu_ms;
    int percent;
  } const cpu_shares[] = {{40, 10, 10, 20}, {40, 10, 45, 80}, {40, 10, -1, 80}, {10, 0, 0, 0}};
  for (cpu_row const& r : cpu_shares) {
    reset_cpu_meter();
    performance_statistics(at_ms(0), at_ms(r.busy), at_ms(r.busy + r.idle),
                           r.cpu_ms < 0 ? -1 : r.cpu_ms * 1000000);
    EXPECT_EQ(cpu_now(), r.percent) << r.busy << "/" << r.idle << " cpu " << r.cpu_ms;
  }
  // A real thread's processor time grows with its work.
  int64_t const cpu_before = thread_cpu_ns();
  for (int64_t const until = thread_cpu_ns() + 2000000; thread_cpu_ns() < until;) {
  }
  EXPECT_GE(thread_cpu_ns() - cpu_before, 2000000);
  // Samples with more than 50 ms of work, negative spans and empty time
  // stamps are left out.
  reset_cpu_meter();
  int64_t clock = 0;
  pass(clock, 10, 10);
  pass(clock, 51, 0);
  performance_statistics(rtimestamp(), at_ms(1), at_ms(2));
  performance_statistics(at_ms(5), at_ms(4), at_ms(6));
  EXPECT_EQ(cpu_now(), 50);
  EXPECT_EQ(sample_cpu_usage(), 50);
  EXPECT_EQ(sample_cpu_usage(), 0);

  // Overload: 80 % over more than a second drops one sending call, then
  // none for 2 s, then the next.
  reset_cpu_meter();
  int const quiet = legs.leg("quiet");
  int const first = legs.leg("first");
  int const second = legs.leg("second");
  L(first).sending = 1;
  L(second).sending = 1;
  testing_config::start_log_capture();
  clock = 0;
  for (int i = 0; i < 150; i++) pass(clock, 40, 10);  // 7.5 s at 80 %
  EXPECT_EQ(L(quiet).drops, 0);
  EXPECT_EQ(L(first).drops, 1);
  EXPECT_EQ(L(second).drops, 1);
  EXPECT_EQ(s(L(first).reason), "Preemption;cause=3;text=\"Resouce Exhaustion\"");
  EXPECT_TRUE(
      logged(str_format("Media CPU usage 80, threshold 75: Dropping call %d, last_numcalls 3",
                        str::arg_int(first))
                 .c_str()));
  int cpu = 0;
  int calls = 0;
  get_cpu_usage(cpu, calls);
  EXPECT_EQ(calls, 3);
  // The drops came 2 s apart: the first after a second of window, the next
  // more than 2000 ms later, then none (no sending leg is left).
  int drops = 0;
  for (auto const& m : logged_messages()) drops += m.rfind("Media CPU usage", 0) == 0;
  EXPECT_EQ(drops, 2);

  // Below the threshold (74 %) nothing is dropped; without any leg in use
  // neither, but the share is still computed.
  reset_cpu_meter();
  L(first).sending = 1;
  L(first).drops = 0;
  for (int i = 0; i < 100; i++) pass(clock, 37, 13);
  EXPECT_EQ(L(first).drops, 0);
  release_recorded_legs();
  reset_cpu_meter();
  for (int i = 0; i < 100; i++) pass(clock, 45, 5);
  EXPECT_EQ(cpu_now(), 90);
}

}  // namespace
}  // namespace vantrel
