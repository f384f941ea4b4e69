// RTCP of a call port: the compound report's byte layout, the media timer,
// the BYE once per media start, SRTCP, and the peer's RTCP taken within
// the datagram's bounds. Real sockets on loopback only.
#include "call_legs/rtcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "call_legs/rtp_receive.h"
#include "call_legs/rtp_send.h"
#include "media/codecs/codec_numbers.h"
#include "media/srtp/srtp.h"
#include "net/interfaces.h"
#include "tests/call_legs/legs_test_util.h"
#include "tests/call_legs/rtp_test_util.h"

namespace vantrel {
namespace {

using testing_legs::legs_fixture;

str const own_ssrc("\xA1\xA2\xA3\xA4", 4);
str const peer_ssrc("\x11\x22\x33\x44", 4);

uint32_t be16(str const& s, int at) {
  return (uint32_t{s.get_bytes()[at]} << 8) | s.get_bytes()[at + 1];
}
uint32_t be32(str const& s, int at) { return be16(s, at) << 16 | be16(s, at + 2); }

void put16(str& out, uint32_t v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}
void put32(str& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v);
}

int count_logged(std::string const& needle) {
  int n = 0;
  for (auto const& m : testing_config::logged_messages()) n += m.find(needle) != std::string::npos;
  return n;
}

class rtcp_test : public legs_fixture {
 protected:
  void SetUp() override {
    legs_fixture::SetUp();
    reset_rtp_send_state();
    saved_v6 = ipv6_enabled.load();
    ipv6_enabled = 0;
    ctrl_write_setting(setting::port_bind4, "127.0.0.1");
    rx = testing_rtp::receiver(rx_port);
    ASSERT_GE(rx, 0);
    index = take("rtcp@x");
    call_port& q = p();
    q.local_key.clear();
    q.local_ssrc = own_ssrc;
    q.cname = str("PBX", 4);  // with its zero byte
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    ASSERT_NE(allocate_rtp_ports(q), 0);
    q.rtcp_dest = ip_port(str("\x7F\x00\x00\x01", 4), rx_port);
  }
  void TearDown() override {
    close(rx);
    reset_rtp_send_state();
    ipv6_enabled = saved_v6;
    legs_fixture::TearDown();
  }
  call_port& p() { return port(index); }
  std::vector<str> drain() {
    std::vector<str> out;
    char b[2048];
    for (ssize_t n; (n = recv(rx, b, sizeof b, 0)) > 0;) out.emplace_back(b, static_cast<int>(n));
    return out;
  }
  // The peer's stream as the receive path saw it.
  void received_stream() {
    p().remote_ssrc = peer_ssrc;
    p().media.packets_received = 3;
    p().pull_count = 1;
    p().rx_seq = 0x1FFFF;
  }

  int rx = -1;
  int rx_port = 0;
  int index = -1;
  int saved_v6 = 0;
};

atimestamp const wall = atimestamp::from_ms(1700000000ull * 1000 + 250);

TEST_F(rtcp_test, report_without_received_rtp_is_sr_and_sdes_without_a_block) {
  p().tx_timestamp = 0x01020304;
  p().media.packets_sent = 7;
  p().media.bytes_sent = 1120;
  str const c = build_rtcp_report(p(), wall, rtimestamp::now());
  ASSERT_EQ(c.length(), 28 + 16);  // no XR: nothing was received
  EXPECT_EQ(c.get_bytes()[0], 0x80);
  EXPECT_EQ(c.get_bytes()[1], 200);
  EXPECT_EQ(be16(c, 2), 6u);
  EXPECT_EQ(c.midstr(4, 4), own_ssrc);
  EXPECT_EQ(be32(c, 8), 1700000000u + 2208988800u);
  EXPECT_EQ(be32(c, 12), 250u * 4294967u);
  EXPECT_EQ(be32(c, 16), 0x01020304u);
  EXPECT_EQ(be32(c, 20), 7u);
  EXPECT_EQ(be32(c, 24), 1120u);
  // SDES: header, SSRC, CNAME item of 4 bytes, end byte, one byte padding.
  str const sdes = c.midstr(28);
  EXPECT_EQ(sdes, str("\x81\xCA\x00\x03" "\xA1\xA2\xA3\xA4" "\x01\x04PBX\x00" "\x00\x00", 16));
}

TEST_F(rtcp_test, report_block_carries_loss_sequence_jitter_and_the_peer_sr_times) {
  received_stream();
  // The peer's sender report 1.5 s before ours.
  str sr("\x80\xC8\x00\x06", 4);
  sr += peer_ssrc;
  put32(sr, 0xAABBCCDD);
  put32(sr, 0xEEFF0011);
  sr += str('\0', 12);
  {
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    process_sender_report(p(), sr, atimestamp::from_ms(wall.ms() - 1500));
  }
  str const c = build_rtcp_report(p(), wall, rtimestamp::now());
  EXPECT_EQ(c.get_bytes()[0], 0x81);
  EXPECT_EQ(be16(c, 2), 12u);  // 52 bytes, no padding
  str const block = c.midstr(28, 24);
  EXPECT_EQ(block.midstr(0, 4), peer_ssrc);
  EXPECT_EQ(block.get_bytes()[4], 64);  // 256 x 1 / (3 + 1)
  EXPECT_EQ(be32(block, 4) & 0xFFFFFF, 1u);
  EXPECT_EQ(be32(block, 8), 0x1FFFFu);
  EXPECT_EQ(be32(block, 16), 0xCCDDEEFFu);       // LSR: middle of the NTP time
  EXPECT_EQ(be32(block, 20), 1500u * 65536 / 1000);  // DLSR
  EXPECT_EQ(c.get_bytes()[52], 0x81);  // SDES follows
  EXPECT_EQ(c.get_bytes()[53], 202);
}

TEST_F(rtcp_test, finish_sets_the_length_and_pads) {
  EXPECT_EQ(finish_rtcp_packet(str()), str());
  str const a = finish_rtcp_packet(str("\x81\xCB\x00\x00" "abcd" "\x05" "Hello", 14));
  EXPECT_EQ(a.length(), 16);
  EXPECT_EQ(be16(a, 2), 3u);
  EXPECT_EQ(a.midstr(14), str("\0\0", 2));
  str const b = finish_rtcp_packet(str('\x80', 8));
  EXPECT_EQ(b.length(), 8);
  EXPECT_EQ(be16(b, 2), 1u);
}

TEST_F(rtcp_test, media_timer_reports_at_100_ms_then_every_5_s_and_never_during_t38) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  p().send_codec = -1;  // nothing generated: only RTCP leaves
  start_rtp(p());
  ASSERT_TRUE(p().rtcp_timer.pending());
  auto next_due_ms = [&]() {
    rtimestamp now;
    int sequence = 0;
    return rtp_timeout_queue.delay(now, sequence, 1);
  };
  // The batch clock is due at 10 ms too; the report timer is at 100 ms.
  p().rtcp_timer.clear();
  start_media_port_timer(p());
  reset_rtp_send_state();
  // The clock runs on during the test (slowly under sanitizers): bounds,
  // not exact values.
  int first = next_due_ms();
  EXPECT_GT(first, 50);
  EXPECT_LE(first, 100);
  media_port_timer(index);
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].get_bytes()[1], 200);
  EXPECT_GT(next_due_ms(), 4000);
  EXPECT_LE(next_due_ms(), 5000);
  // No RTCP while a T.38 session runs; the timer keeps running.
  p().t38_active = 1;
  media_port_timer(index);
  EXPECT_TRUE(drain().empty());
  EXPECT_TRUE(p().rtcp_timer.pending());
  // Unknown indexes and free ports: nothing, not re-armed.
  media_port_timer(-1);
  media_port_timer(call_port_count);
  p().rtcp_timer.clear();
  clear_call_port(p());
  media_port_timer(index);
  EXPECT_FALSE(p().rtcp_timer.pending());
}

TEST_F(rtcp_test, relayed_stream_quiet_for_more_than_5_s_gets_comfort_noise) {
  int rtp_rx_port = 0;
  int rtp_rx = testing_rtp::receiver(rtp_rx_port);
  ASSERT_GE(rtp_rx, 0);
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  p().sdp_dest = ip_port(str("\x7F\x00\x00\x01", 4), rtp_rx_port);
  ASSERT_TRUE(update_rtp_destination(p()));
  p().relay_offsets_set = 1;
  p().last_tx_time = rtimestamp::now();
  auto comfort_noise = [&]() {
    int n = 0;
    unsigned char b[2048];
    for (ssize_t r; (r = recv(rtp_rx, b, sizeof b, 0)) > 0;) n += r == 13 && (b[1] & 0x7F) == 13;
    return n;
  };
  advance_monotonic_clock_for_tests(sec_to_ns(5));
  media_port_timer(index);
  EXPECT_EQ(comfort_noise(), 0);  // 5 s is not more than 5 s
  advance_monotonic_clock_for_tests(sec_to_ns(1));
  media_port_timer(index);
  EXPECT_EQ(comfort_noise(), 1);
  EXPECT_EQ(p().relay_offsets_set, 1);  // the relay keeps its offsets
  media_port_timer(index);
  EXPECT_EQ(comfort_noise(), 1);  // every run while the pause lasts
  // A peer that holds the call is not receiving: only the hold's own
  // schedule sends it anything.
  p().on_hold = 1;
  media_port_timer(index);
  EXPECT_EQ(comfort_noise(), 0);
  close(rtp_rx);
}

TEST_F(rtcp_test, one_bye_per_media_start_and_srtcp_indexes_from_zero) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  p().send_codec = -1;
  start_rtp(p());
  send_rtcp_bye(p(), "Disconnect Call");
  send_rtcp_bye(p(), "Disconnect Call");
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], str("\x81\xCB\x00\x05" "\xA1\xA2\xA3\xA4" "\x0F" "Disconnect Call", 24));

  // With a send key: SRTCP, index 0 then 1, verified by a receiving context.
  str const key("0123456789abcdefghijklmnopqrst", 30);
  p().local_key = key;
  p().srtp.send.set_key(key.leftstr(16), key.midstr(16, 14), own_ssrc);
  ASSERT_TRUE(p().srtp.send.set_suite("AES_CM_128_HMAC_SHA1_80"));
  p().rtcp_count = 0;
  send_rtcp_report(p());
  p().rtcp_active = 1;  // a new media start
  send_rtcp_bye(p(), "Disconnect Call");
  got = drain();
  ASSERT_EQ(got.size(), 2u);
  srtp_ctx peer;
  peer.set_key(key.leftstr(16), key.midstr(16, 14), str('\0', 4));
  ASSERT_TRUE(peer.set_suite("AES_CM_128_HMAC_SHA1_80"));
  for (uint32_t k = 0; k < 2; k++) {
    str plain;
    ASSERT_TRUE(peer.unprotect_rtcp(got[k], plain)) << k;
    EXPECT_EQ(be32(got[k], got[k].length() - 14), 0x80000000u | k);
    EXPECT_EQ(plain.get_bytes()[1], k == 0 ? 200 : 203);
  }
  EXPECT_EQ(p().rtcp_count, 2u);
}

TEST_F(rtcp_test, peer_rtcp_is_taken_from_its_source_only_and_within_bounds) {
  received_stream();
  ip_port const peer(str("\x7F\x00\x00\x01", 4), 30001);
  ip_port const other(str("\x7F\x00\x00\x02", 4), 30001);
  str sr("\x81\xC8\x00\x0C", 4);  // SR with one block about our stream
  sr += peer_ssrc;
  put32(sr, 0x01020304);
  put32(sr, 0x05060708);
  sr += str('\0', 12);
  sr += own_ssrc;
  sr += str('\0', 8);
  put32(sr, 480);  // jitter
  sr += str('\0', 8);
  str xr("\x80\xCF\x00\x0A", 4);  // XR with a VoIP metrics block (type 7, 36 bytes)
  xr += peer_ssrc;
  str metrics("\x07\x00\x00\x08", 4);
  metrics += peer_ssrc;
  metrics += str('\x33', 28);
  xr += metrics;
  rtimestamp const t = rtimestamp::now();
  auto in = [&](str const& d, ip_port const& from) {
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    receive_rtcp(p(), d, from, t);
  };
  in(sr + xr, peer);
  EXPECT_EQ(p().last_sr, str("\x03\x04\x05\x06", 4));
  EXPECT_EQ(p().peer_jitter, 480);
  EXPECT_EQ(p().xr_remote_metrics, metrics);
  EXPECT_EQ(p().last_rtp_time, t);
  EXPECT_EQ(p().rtcp_dest, peer);  // symmetric RTP
  // Another address is not the peer.
  p().last_sr.clear();
  in(sr, other);
  EXPECT_TRUE(p().last_sr.empty());

  // Cut and damaged compounds: every prefix, and lengths that point past
  // the end, are read only as far as they fit (ASan checks the reads).
  str long_sr = sr;
  long_sr.get_buffer()[3] = 0x40;  // claims 260 bytes
  str long_block = xr;
  long_block.get_buffer()[8 + 3] = 0x7F;  // block claims 512 bytes
  str many_blocks = sr;
  many_blocks.get_buffer()[0] = static_cast<char>(0x9F);  // 31 report blocks in a 52-byte SR
  for (str const& d : {sr + xr, long_sr, long_block, many_blocks}) {
    for (int n = 0; n <= d.length(); n++) in(d.leftstr(n), peer);
  }
  p().xr_remote_metrics.clear();
  in(long_block, peer);
  EXPECT_TRUE(p().xr_remote_metrics.empty());
}

TEST_F(rtcp_test, srtcp_is_checked_before_anything_is_read) {
  received_stream();
  str const key("0123456789abcdefghijklmnopqrst", 30);
  p().remote_key = key;
  p().srtp.receive.set_key(key.leftstr(16), key.midstr(16, 14), str('\0', 4));
  ASSERT_TRUE(p().srtp.receive.set_suite("AES_CM_128_HMAC_SHA1_80"));
  srtp_ctx peer;
  peer.set_key(key.leftstr(16), key.midstr(16, 14), peer_ssrc);
  ASSERT_TRUE(peer.set_suite("AES_CM_128_HMAC_SHA1_80"));
  str sr("\x80\xC8\x00\x06", 4);
  sr += peer_ssrc;
  put32(sr, 0x01020304);
  put32(sr, 0x05060708);
  sr += str('\0', 12);
  ip_port const from(str("\x7F\x00\x00\x01", 4), 30001);
  rtimestamp const t = rtimestamp::now();
  auto in = [&](str const& d) {
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    receive_rtcp(p(), d, from, t);
  };
  testing_config::start_log_capture();
  // Shorter than header, index and tag: dropped, nothing read.
  str const protected_sr = peer.protect_rtcp(sr, 5);
  for (int n = 1; n < 22; n++) in(protected_sr.leftstr(n));
  EXPECT_TRUE(p().last_sr.empty());
  EXPECT_TRUE(p().last_rtp_time.empty());
  // A wrong tag: one line, dropped.
  str bad = protected_sr;
  bad.get_buffer()[bad.length() - 1] ^= 1;
  in(bad);
  EXPECT_EQ(count_logged("Discard SRTCP packet from 127.0.0.1:30001 with wrong MAC"), 1);
  EXPECT_TRUE(p().last_sr.empty());
  // Encrypted (E flag) and plain (E flag clear) both work.
  in(protected_sr);
  EXPECT_EQ(p().last_sr, str("\x03\x04\x05\x06", 4));
  p().last_sr.clear();
  str plain = sr;
  put32(plain, 6);  // E flag clear, index 6
  peer.rtcp_tag(plain);
  in(plain);
  EXPECT_EQ(p().last_sr, str("\x03\x04\x05\x06", 4));
}

}  // namespace
}  // namespace vantrel
