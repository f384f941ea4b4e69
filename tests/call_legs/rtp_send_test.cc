// Media ports of a call port (range, both families on one number, DSCP,
// release), the RTP packets it writes and the 10 ms clock. Real sockets on
// loopback only; the clock is driven by hand on the stepped test clock.
#include "call_legs/rtp_send.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <set>
#include <string>
#include <vector>

#include "tests/call_legs/legs_test_util.h"
#include "tests/call_legs/rtp_test_util.h"
#include "media/codecs/codec_numbers.h"
#include "media/srtp/srtp.h"
#include "net/interfaces.h"
#include "sip/transport/engine_graveyard.h"

namespace vantrel {
namespace {

using testing_legs::legs_fixture;
using namespace testing_rtp;

int sockopt(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  if (getsockopt(fd, level, name, &value, &length) != 0) return -1;
  return value;
}

// A plain IPv4 socket bound to the wildcard on `port` (no address reuse);
// -1 when the port is taken.
int bind_v4(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

using rtp_send_test = rtp_ports_fixture;

TEST_F(rtp_send_test, picked_ports_are_even_and_inside_the_range) {
  struct row {
    char const* setting_begin;
    char const* setting_end;
    int begin, end;
    int low, high;  // inclusive bounds of the RTP port
  } const rows[] = {
      {"0", "0", 0, 0, 49152, 57342},              // built-in range
      {"30001", "30011", 0, 0, 30002, 30010},      // settings, odd begin
      {"49152", "64512", 20001, 20011, 20002, 20010},  // odd begin never gives 20000
      {"49152", "64512", 20000, 20006, 20000, 20004},  // even begin as it is
      {"49152", "64512", 20000, 10000, 49152, 57342},  // inverted: built-in range
  };
  for (auto const& r : rows) {
    ctrl_write_setting(setting::port_begin, r.setting_begin);
    ctrl_write_setting(setting::port_end, r.setting_end);
    std::set<int> seen;
    for (int i = 0; i < 2000; i++) {
      int p = pick_rtp_port(r.begin, r.end);
      ASSERT_EQ(p % 2, 0) << r.begin;
      ASSERT_GE(p, r.low) << r.begin << ".." << r.end;
      ASSERT_LE(p, r.high) << r.begin << ".." << r.end;
      seen.insert(p);
    }
    if (r.high - r.low <= 10) {
      EXPECT_EQ(seen.size(), static_cast<size_t>((r.high - r.low) / 2 + 1));
    }
  }
}

TEST_F(rtp_send_test, both_families_share_the_port_pair_with_dscp_until_release) {
  int i = take("ports@x");
  call_port& p = port(i);
  p.port_begin = 41001;
  p.port_end = 41401;
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  int rtp = allocate_rtp_ports(p);
  ASSERT_NE(rtp, 0);
  EXPECT_EQ(rtp % 2, 0);
  EXPECT_GE(rtp, 41002);
  EXPECT_LT(rtp, 41401);
  EXPECT_EQ(p.rtp_port, rtp);
  EXPECT_EQ(allocate_rtp_ports(p), rtp);  // kept while the port has one

  leg_media& m = p.media;
  int const fds[] = {m.rtp4.get_socket(), m.rtcp4.get_socket(), m.rtp6.get_socket(),
                     m.rtcp6.get_socket()};
  EXPECT_EQ(local_port(fds[0]), rtp);
  EXPECT_EQ(local_port(fds[1]), rtp + 1);
  EXPECT_EQ(local_port(fds[2]), rtp);
  EXPECT_EQ(local_port(fds[3]), rtp + 1);
  for (int fd : {fds[0], fds[1]}) EXPECT_EQ(sockopt(fd, IPPROTO_IP, IP_TOS), 0xB8);
  for (int fd : {fds[2], fds[3]}) {
    EXPECT_EQ(sockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY), 1);
    EXPECT_EQ(sockopt(fd, IPPROTO_IPV6, IPV6_TCLASS), 0xB8);
  }
  EXPECT_EQ(m.ipv4_media, 1);
  EXPECT_EQ(m.ipv6_media, 1);

  // By index, as the transport's senders ask for it.
  EXPECT_EQ(allocate_rtp_ports_by_index(i), rtp);

  clear_call_port(p);
  EXPECT_EQ(p.rtp_port, 0);
  for (int fd : fds) EXPECT_EQ(fcntl(fd, F_GETFD), -1) << fd;
  int again = bind_v4(rtp);
  EXPECT_GE(again, 0) << "the RTP port is still bound after release";
  if (again >= 0) close(again);
}

TEST_F(rtp_send_test, ten_failed_attempts_log_once_and_a_later_call_tries_again) {
  ipv6_enabled = 0;
  int i = take("busy@x");
  call_port& p = port(i);
  p.port_begin = 41500;  // one candidate: 41500/41501
  p.port_end = 41502;
  int blocker = bind_v4(41501);
  ASSERT_GE(blocker, 0);
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  EXPECT_EQ(allocate_rtp_ports(p), 0);
  EXPECT_EQ(p.rtp_port, 0);
  EXPECT_EQ(testing_legs::count_containing(testing_legs::logged_messages(),
                                            "Could not allocate new ports!"),
            1);
  EXPECT_FALSE(p.media.rtp4.open()) << "a half-open pair stays bound";
  close(blocker);
  EXPECT_EQ(allocate_rtp_ports(p), 41500);
}

TEST_F(rtp_send_test, bind_addresses_are_read_once) {
  ipv6_enabled = 0;
  ctrl_write_setting(setting::port_bind4, "127.0.0.1");
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  int a = take("bind-a@x");
  ASSERT_NE(allocate_rtp_ports(port(a)), 0);
  ctrl_write_setting(setting::port_bind4, "not an address");
  int b = take("bind-b@x");
  ASSERT_NE(allocate_rtp_ports(port(b)), 0);
  for (int i : {a, b}) {
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    ASSERT_EQ(getsockname(port(i).media.rtp4.get_socket(), reinterpret_cast<sockaddr*>(&addr),
                          &length),
              0);
    EXPECT_EQ(ntohl(addr.sin_addr.s_addr), 0x7F000001u) << i;
  }
}

// One datagram from a fresh socket to 127.0.0.1:`port`.
void send_to_loopback(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F000001);
  a.sin_port = htons(static_cast<uint16_t>(port));
  char const stale[] = "stale";
  (void)sendto(fd, stale, sizeof stale, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  close(fd);
}

// The range 42000..42004 holds two pairs: the first leg opens one itself,
// the send clock's tick opens the other ahead, and the next leg of the same
// range takes it, emptied of what reached it meanwhile. A leg of another
// range, or the clock stopping with no port left sending, closes the pairs
// that wait.
TEST_F(rtp_send_test, pairs_opened_ahead_serve_the_next_leg_while_the_clock_runs) {
  for (int v6 : {0, 1}) {
    reset_rtp_send_state();
    ipv6_enabled = v6;
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    int legs = 0;
    auto in_range = [&legs](int begin, int end) {
      int const i = take("ahead-" + std::to_string(++legs) + "@x");
      port(i).port_begin = begin;
      port(i).port_end = end;
      return i;
    };
    auto expect_bound = [](int number, char const* why) {
      int const probe = bind_v4(number);
      EXPECT_LT(probe, 0) << why;
      if (probe >= 0) close(probe);
    };
    auto expect_free = [](int number, char const* why) {
      int const probe = bind_v4(number);
      EXPECT_GE(probe, 0) << why;
      if (probe >= 0) close(probe);
    };
    int const a = in_range(42000, 42004);
    int const first = allocate_rtp_ports(port(a));
    ASSERT_TRUE(first == 42000 || first == 42002) << first;
    start_rtp(port(a));  // the clock's first tick opens the other pair
    int const other = first == 42000 ? 42002 : 42000;
    expect_bound(other, "the other pair is not opened ahead");
    send_to_loopback(other);
    send_to_loopback(other + 1);

    int const b = in_range(42000, 42004);
    uint32_t const changes = udp_socket_changes.load();
    EXPECT_EQ(allocate_rtp_ports(port(b)), other) << v6;
    EXPECT_NE(udp_socket_changes.load(), changes) << "the media thread keeps its old set";
    leg_media& m = port(b).media;
    EXPECT_EQ(local_port(m.rtp4.get_socket()), other);
    EXPECT_EQ(local_port(m.rtcp4.get_socket()), other + 1);
    EXPECT_EQ(sockopt(m.rtp4.get_socket(), IPPROTO_IP, IP_TOS), 0xB8);
    EXPECT_EQ(m.ipv6_media, v6);
    if (v6) {
      EXPECT_EQ(local_port(m.rtp6.get_socket()), other);
    }
    char byte;
    EXPECT_LT(recv(m.rtp4.get_socket(), &byte, 1, MSG_DONTWAIT), 0) << "stale RTP kept";
    EXPECT_LT(recv(m.rtcp4.get_socket(), &byte, 1, MSG_DONTWAIT), 0) << "stale RTCP kept";
    start_rtp(port(b));

    // The pair of a released leg is opened ahead at the next tick.
    clear_call_port(port(a));
    next_rtp_batch();
    expect_bound(first, "the released pair is not opened ahead");
    // Another range: the waiting pair is closed, the leg opens its own.
    int const c = in_range(43000, 43004);
    int const elsewhere = allocate_rtp_ports(port(c));
    ASSERT_TRUE(elsewhere == 43000 || elsewhere == 43002) << elsewhere;
    expect_free(first, "a pair of the old range stays open");
    start_rtp(port(c));
    next_rtp_batch();
    int const next = elsewhere == 43000 ? 43002 : 43000;
    expect_bound(next, "the new range's other pair is not opened ahead");
    // Nothing sends any more: the clock stops and the waiting pair closes.
    clear_call_port(port(b));
    clear_call_port(port(c));
    next_rtp_batch();
    expect_free(next, "an idle exchange keeps a pair open");
  }
}

// A port sending PCMU toward a loopback receiver, driven tick by tick.
class rtp_clock_test : public sending_port_fixture {
 protected:
  void ticks(int n) {
    for (int i = 0; i < n; i++) next_rtp_batch();
  }
};

TEST_F(rtp_clock_test, one_packet_per_packet_time_with_steady_sequence_and_time_stamp) {
  for (int packet_time : {20, 30}) {
    call_port& p = port(index);
    p.packet_time = packet_time;
    p.sending_media = 0;
    p.audio_marker_sent = 0;
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    uint32_t const seq0 = static_cast<uint32_t>(p.tx_seq) & 0xFFFF;
    uint32_t const ts0 = p.tx_timestamp;
    int const sent0 = p.media.packets_sent;
    start_rtp(p);  // the first tick runs at once
    EXPECT_EQ(p.sending(), 1);
    ticks(11);  // 12 ticks, 120 ms in all
    auto got = drain(rx);
    ASSERT_EQ(got.size(), static_cast<size_t>(120 / packet_time)) << packet_time;
    for (size_t k = 0; k < got.size(); k++) {
      SCOPED_TRACE(packet_time);
      EXPECT_EQ(got[k].marker, k == 0 ? 1 : 0);
      EXPECT_EQ(got[k].type, 0);
      EXPECT_EQ(got[k].seq, (seq0 + k) & 0xFFFF);
      EXPECT_EQ(got[k].ts, ts0 + static_cast<uint32_t>(k * packet_time * 8));
      EXPECT_EQ(got[k].ssrc, std::string(p.local_ssrc.view()));
      EXPECT_EQ(got[k].payload.size(), static_cast<size_t>(packet_time * 8));
    }
    EXPECT_EQ(p.media.packets_sent - sent0, static_cast<int>(got.size()));
    reset_rtp_send_state();
  }
}

TEST_F(rtp_clock_test, hold_sends_only_comfort_noise_every_hundred_packet_times) {
  call_port& p = port(index);
  p.on_hold = 1;
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  start_rtp(p);
  ticks(400 - 1);  // 200 packet times of 20 ms
  auto got = drain(rx);
  ASSERT_EQ(got.size(), 2u);
  for (auto const& g : got) {
    EXPECT_EQ(g.type, 13);
    EXPECT_EQ(g.marker, 1);  // the next voice packet must carry it too
    EXPECT_EQ(g.payload, std::string(1, '\x28'));
  }
  EXPECT_EQ(p.audio_marker_sent, 0);
}

TEST_F(rtp_clock_test, time_stamps_run_on_at_the_real_rate_across_a_hold) {
  // Across a 2.1 s hold the stream's time stamp once advanced by half the
  // elapsed samples. Voice, hold (with its comfort noise) and voice again
  // must lie on one 8 kHz grid: packet k at ts0 + 160 k.
  call_port& p = port(index);
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  uint32_t const ts0 = p.tx_timestamp;
  uint16_t const seq0 = static_cast<uint16_t>(p.tx_seq);
  start_rtp(p);
  ticks(10 - 1);  // 5 packet times of voice
  p.on_hold = 1;
  ticks(210);  // 105 packet times held: one comfort-noise packet
  p.on_hold = 0;
  p.audio_marker_sent = 0;
  ticks(4);  // 2 packet times of voice
  auto got = drain(rx);
  ASSERT_EQ(got.size(), 5u + 1u + 2u);
  for (size_t k = 0; k < 5; k++) EXPECT_EQ(got[k].ts, ts0 + 160 * k) << k;
  EXPECT_EQ(got[5].type, 13);
  EXPECT_EQ(got[5].ts, ts0 + 160 * (5 + 99)) << "the 100th held packet time";
  EXPECT_EQ(got[6].ts, ts0 + 160 * (5 + 105)) << "the first voice after the hold";
  EXPECT_EQ(got[6].marker, 1);
  EXPECT_EQ(got[7].ts, ts0 + 160 * (5 + 106));
  EXPECT_EQ(got[7].seq, static_cast<uint16_t>(seq0 + 7));  // the sequence has no gap
}

// A port that stops sending and starts again between two ticks is still
// stepped once per tick: 20 ms packets, one every other tick.
TEST_F(rtp_clock_test, a_port_started_again_is_stepped_once_per_tick) {
  call_port& p = port(index);
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  start_rtp(p);  // the first tick runs at once
  ticks(1);      // 20 ms: the first packet
  p.sending_media = 0;
  start_rtp(p);  // the clock runs: no tick at once, the packet time starts again
  ticks(4);      // two more packets
  EXPECT_EQ(drain(rx).size(), 3u);
}

TEST_F(rtp_clock_test, refused_or_passed_through_ports_are_not_clocked) {
  call_port& p = port(index);
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  p.state_code = 486;
  start_rtp(p);
  EXPECT_EQ(p.sending(), 0);
  p.state_code = 200;
  p.pass_through = 1;
  start_rtp(p);
  p.rtcp_timer.clear();  // the port's RTCP report timer shares the queue
  ticks(10);
  EXPECT_TRUE(drain(rx).empty());
  // No port to serve: the clock stops by itself.
  rtimestamp now;
  int sequence = 0;
  EXPECT_EQ(rtp_timeout_queue.delay(now, sequence, 1), -1);
}

TEST_F(rtp_clock_test, late_ticks_catch_up_to_forty_ms_and_are_dropped_beyond) {
  call_port& p = port(index);
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  rtimestamp now;
  int sequence = 0;
  auto due_in = [&] { return rtp_timeout_queue.delay(now, sequence, 1); };
  // The real time a loaded machine let pass since `from` (ms): the grid's
  // next tick comes that much sooner.
  auto passed = [](std::chrono::steady_clock::time_point from) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - from)
                                .count());
  };
  auto const started = std::chrono::steady_clock::now();
  start_rtp(p);
  p.rtcp_timer.clear();  // the port's RTCP report timer shares the queue
  EXPECT_GE(due_in() + passed(started), 9);  // the next tick on the 10 ms grid
  // A 30 ms stall: the two missed ticks run at once, then the grid resumes.
  advance_monotonic_clock_for_tests(ms_to_ns(30));
  next_rtp_batch();
  EXPECT_EQ(due_in(), 0);
  next_rtp_batch();
  EXPECT_EQ(due_in(), 0);
  next_rtp_batch();
  EXPECT_GE(due_in() + passed(started), 9);
  // A 100 ms stall: the missed ticks are dropped; one tick now, then a fresh grid.
  advance_monotonic_clock_for_tests(ms_to_ns(100));
  next_rtp_batch();
  EXPECT_EQ(due_in(), 0);
  auto const fresh = std::chrono::steady_clock::now();
  next_rtp_batch();
  int const next = due_in();
  EXPECT_GE(next + passed(fresh), 19);
  EXPECT_LE(next, 20);
}

TEST_F(rtp_clock_test, srtp_packets_verify_and_decrypt_at_the_receiver) {
  call_port& p = port(index);
  p.local_key = str('\x11', 16) + str('\x22', 14);
  p.srtp.send.set_tag_length(4);
  p.tx_seq = 0x1FFFF;  // the roll-over counter is 1 and the next packet wraps
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  start_rtp(p);
  ticks(3);
  unsigned char b[2048];
  srtp_ctx peer;
  peer.set_key(str('\x11', 16), str('\x22', 14), str('\0', 4));
  peer.set_tag_length(4);
  for (uint64_t expected : {0x1FFFFu, 0x20000u}) {
    ssize_t n = recv(rx, b, sizeof b, 0);
    ASSERT_EQ(n, 12 + 160 + 4);
    str payload;
    uint64_t got = 0;
    ASSERT_TRUE(peer.unprotect_rtp(str(b, static_cast<int>(n)), 12, payload, got)) << expected;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(payload, str('\xFF', 160));
  }
  EXPECT_EQ(p.media.bytes_sent, 2 * (160 + 4));
}

TEST_F(rtp_clock_test, multicast_mode_sends_through_the_shared_sockets_only) {
  ctrl_write_setting(setting::mcast_addresses, "127.0.0.1");
  open_multicast_sockets();
  call_port& p = port(index);
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  p.use_mc_ports();
  p.rtp_dest.clear();
  ASSERT_TRUE(update_rtp_destination(p));
  for (udp const* own : {&p.media.rtp4, &p.media.rtcp4, &p.media.rtp6, &p.media.rtcp6})
    EXPECT_FALSE(own->open());
  start_rtp(p);
  ticks(3);
  sockaddr_in from{};
  socklen_t length = sizeof from;
  unsigned char b[512];
  int received = 0;
  while (recvfrom(rx, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &length) > 0) {
    received++;
    EXPECT_NE(ntohs(from.sin_port), p.rtp_port) << "sent through the port's own socket";
  }
  EXPECT_EQ(received, 2);
  ctrl_write_setting(setting::mcast_addresses, "");
}

TEST_F(rtp_clock_test, destination_choice) {
  call_port& p = port(index);
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  ip_port const sdp_dest = p.sdp_dest;
  // An unusable latched source leaves the description's address in use.
  p.symmetric_rtp = 1;
  p.rtp_source = ip_port(str('\0', 4), 4000);
  EXPECT_TRUE(update_rtp_destination(p));
  EXPECT_EQ(p.rtp_dest, sdp_dest);
  // Nothing usable: false, the destination stays.
  p.sdp_dest = ip_port(str('\x7F', '\0', '\0', '\x01'), 0);
  EXPECT_FALSE(update_rtp_destination(p));
  EXPECT_EQ(p.rtp_dest, sdp_dest);
  // To IPv6: the IPv4 pair is closed and only the IPv6 path is used; its
  // descriptors are closed for good once the engine lock is let go.
  int const rtp4 = p.media.rtp4.get_socket();
  int const rtcp4 = p.media.rtcp4.get_socket();
  p.sdp_dest = ip_port(str('\0', 15) + str('\x01', 1), 5004);
  EXPECT_TRUE(update_rtp_destination(p));
  EXPECT_EQ(p.rtp_ipv6, 1);
  EXPECT_EQ(p.rtp_ipv4, 0);
  EXPECT_FALSE(p.media.rtp4.open());
  EXPECT_FALSE(p.media.rtcp4.open());
  static_cast<void>(free_engine_graves());
  for (int fd : {rtp4, rtcp4}) {
    if (fd < 0) continue;
    errno = 0;
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "descriptor " << fd << " left open";
    EXPECT_EQ(errno, EBADF);
  }
}

}  // namespace
}  // namespace vantrel
