// The receive path of a call port: header bounds, stream and source
// latching, sequence numbers, the reorder buffer, SRTP, DTMF in both forms,
// the hang-up tone and the hand-over to linked ports (pass-through relay on
// real loopback sockets, frames into the outgoing buffer otherwise).
#include "call_legs/rtp_receive.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "call_legs/rtp_send.h"
#include "media/codecs/codec_numbers.h"
#include "media/mixing/dtmf.h"
#include "media/srtp/srtp.h"
#include "net/interfaces.h"
#include "tests/call_legs/legs_test_util.h"
#include "tests/call_legs/rtp_test_util.h"

namespace vantrel {
namespace {

using testing_legs::count_containing;
using testing_legs::events;
using testing_legs::legs_fixture;

int count_logged(std::string const& needle) {
  int n = 0;
  for (auto const& m : testing_config::logged_messages()) n += m.find(needle) != std::string::npos;
  return n;
}

constexpr int pt_pcmu = 0;
constexpr int pt_event = 101;
constexpr int pt_linear = 120;  // raw samples, so decoded audio is the payload itself
constexpr int pt_gsm = 3;

str const ssrc_a("\x11\x22\x33\x44", 4);
str const ssrc_b("\x55\x66\x77\x88", 4);

void put16(str& out, uint32_t v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

str rtp(uint32_t seq, uint32_t ts, str const& ssrc, int pt, str const& payload, int marker = 0) {
  str p;
  p += static_cast<char>(0x80);
  p += static_cast<char>((marker ? 0x80 : 0) | pt);
  put16(p, seq & 0xFFFF);
  put16(p, ts >> 16);
  put16(p, ts);
  p += ssrc;
  p += payload;
  return p;
}

str event_payload(int key, int end, int duration) {
  str p;
  p += static_cast<char>(key);
  p += static_cast<char>(end ? 0x8A : 0x0A);
  put16(p, static_cast<uint32_t>(duration));
  return p;
}

// 80 samples (10 ms) of one value, host order: the linear codec passes them
// through the decoder unchanged, so their order shows in the audio.
str samples(int16_t value, int count = 80) {
  str out;
  for (int i = 0; i < count; i++) out.append(reinterpret_cast<unsigned char const*>(&value), 2);
  return out;
}

ip_port const source_1(str("\x7F\x00\x00\x01", 4), 40000);
ip_port const source_2(str("\x7F\x00\x00\x01", 4), 40002);

class rtp_receive_test : public legs_fixture {
 protected:
  void SetUp() override {
    legs_fixture::SetUp();
    legs_receive_stand_in_calls().clear();
    index = take("rx@x");
    call_port& p = port(index);
    p.payload_map.add(pt_pcmu, codec_pcmu);
    p.payload_map.add(pt_event, codec_telephone_event);
    p.payload_map.add(pt_linear, codec_linear);
    p.payload_map.add(pt_gsm, codec_gsm);
    events();
  }
  void TearDown() override {
    reset_rtp_send_state();
    legs_fixture::TearDown();
  }
  // Delivers a datagram `ms` after the clock's start.
  void in(str const& datagram, int ms, ip_port const& from = source_1) {
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    receive_rtp(port(index), datagram, from, t0 + ms_to_ns(ms), 0);
  }
  call_port& p() { return port(index); }
  std::vector<str>& stand_ins() { return legs_receive_stand_in_calls(); }

  int index = -1;
  rtimestamp const t0 = rtimestamp::now();
};

TEST_F(rtp_receive_test, headers_are_read_only_within_the_datagram) {
  str const full = rtp(1000, 8000, ssrc_a, pt_pcmu, str('\xFF', 160));
  str with_csrc = full;
  with_csrc.get_buffer()[0] = static_cast<char>(0x8F);  // 15 CSRCs, 60 bytes more header
  str ext = rtp(1000, 8000, ssrc_a, pt_pcmu, str("\x00\x01\xFF\xFF", 4));  // ext of 65535 words
  ext.get_buffer()[0] = static_cast<char>(0x90);
  str ext_cut = rtp(1000, 8000, ssrc_a, pt_pcmu, str("\x00\x01", 2));  // ext header cut short
  ext_cut.get_buffer()[0] = static_cast<char>(0x90);
  str ext_ok = rtp(1000, 8000, ssrc_a, pt_pcmu, str("\xBE\xDE\x00\x01" "abcd" "\xFF\xFF", 10));
  ext_ok.get_buffer()[0] = static_cast<char>(0x90);
  str csrc_ok = rtp(1000, 8000, ssrc_a, pt_pcmu, str("CSRC\xFF", 5));
  csrc_ok.get_buffer()[0] = static_cast<char>(0x81);
  struct row {
    char const* name;
    str datagram;
    int counted;     // packets_received afterwards
    bool keeps_alive;  // last_rtp_time set
  } const rows[] = {
      {"11 bytes", full.leftstr(11), 0, false},
      {"12 bytes, no payload", full.leftstr(12), 1, true},
      {"STUN-like first byte", str("\x00\x01\x00\x00" "abcdefgh", 12), 0, true},
      {"version 1", str("\x40\x00\x00\x01" "abcdefgh", 12), 0, true},
      {"15 CSRCs in 172 bytes", with_csrc.leftstr(60), 0, false},
      {"extension longer than the datagram", ext, 0, false},
      {"extension header cut", ext_cut, 0, false},
      {"extension that fits", ext_ok, 1, true},
      {"one CSRC that fits", csrc_ok, 1, true},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    reset_receive_state(p());
    p().media.packets_received = 0;
    p().last_rtp_time.clear();
    // Every cut of the datagram is safe to read (ASan checks the reads).
    for (int n = 0; n < r.datagram.length(); n++) in(r.datagram.leftstr(n), 0);
    reset_receive_state(p());
    p().media.packets_received = 0;
    p().last_rtp_time.clear();
    in(r.datagram, 0);
    EXPECT_EQ(p().media.packets_received, r.counted);
    EXPECT_EQ(!p().last_rtp_time.empty(), r.keeps_alive);
  }
  // The payload starts after the CSRCs and the extension: 160 bytes of
  // audio reach the listeners' ring, not 172.
  reset_receive_state(p());
  p().listeners.insert(9);
  str both = rtp(7, 0, ssrc_a, pt_linear, str("CSRC\x00\x00\x00\x01" "abcd", 12) + samples(5));
  both.get_buffer()[0] = static_cast<char>(0x91);
  in(both, 0);
  ASSERT_EQ(stand_ins().size(), 1u);
  EXPECT_EQ(stand_ins()[0], str(("received_frame " + std::to_string(index) + " 160").c_str()));
}

TEST_F(rtp_receive_test, one_stream_at_a_time_and_a_new_one_after_100_ms_of_quiet) {
  testing_config::start_log_capture();
  in(rtp(100, 0, ssrc_a, pt_pcmu, str('\xFF', 160)), 0);
  EXPECT_EQ(p().remote_ssrc, ssrc_a);
  // A second stream every 20 ms while the first goes on: never adopted,
  // one line on the 101st dropped packet, then the count starts again.
  int t = 0;
  uint32_t seq = 101;
  auto both_streams = [&](int packets) {
    for (int k = 0; k < packets; k++) {
      t += 20;
      in(rtp(seq, 160 * seq, ssrc_a, pt_pcmu, str('\xFF', 160)), t);
      in(rtp(5000 + seq, 0, ssrc_b, pt_pcmu, str('\xFF', 160)), t + 1, source_2);
      seq++;
    }
  };
  both_streams(100);
  EXPECT_EQ(count_logged("Ignoring media from"), 0);
  EXPECT_EQ(p().foreign_packets, 100);
  both_streams(1);
  EXPECT_EQ(count_logged("Ignoring media from 127.0.0.1:40002 (0x55667788)"), 1);
  EXPECT_EQ(p().foreign_packets, 0);
  both_streams(101);
  EXPECT_EQ(p().foreign_packets, 0);
  EXPECT_EQ(p().remote_ssrc, ssrc_a);
  EXPECT_EQ(p().media.packets_received, 203);
  EXPECT_EQ(p().rtp_source, source_1);
  // The first stream stops; 100 ms later the second takes over.
  in(rtp(6000, 0, ssrc_b, pt_pcmu, str('\xFF', 160)), t + 99, source_2);
  EXPECT_EQ(p().remote_ssrc, ssrc_a);
  in(rtp(6001, 0, ssrc_b, pt_pcmu, str('\xFF', 160)), t + 100, source_2);
  EXPECT_EQ(p().remote_ssrc, ssrc_b);
  EXPECT_EQ(p().rx_seq, 6001);
  EXPECT_EQ(p().foreign_packets, 0);
  EXPECT_EQ(count_logged("Tuning to new SSRC from 127.0.0.1:40002"), 1);
  // The destination followed the new source.
  EXPECT_EQ(p().rtp_source, source_2);
  EXPECT_EQ(p().rtp_dest, source_2);
}

TEST_F(rtp_receive_test, extended_sequence_numbers_follow_wraps_and_late_packets) {
  struct step {
    uint32_t seq;
    uint32_t extended;
  } const steps[] = {
      {65530, 65530}, {65535, 65535}, {0, 65536}, {5, 65541},
      {65533, 65533},  // late, from before the wrap: no jump forward
      {6, 65542},      {2, 65538},  // late by four after the wrap
  };
  int t = 0;
  for (auto const& s : steps) {
    in(rtp(s.seq, 0, ssrc_a, pt_pcmu, str('\xFF', 160)), t += 20);
    EXPECT_EQ(static_cast<uint32_t>(p().rx_seq), s.extended) << s.seq;
  }
}

TEST_F(rtp_receive_test, duplicates_are_counted_but_reported_and_relayed_once) {
  p().analyse_dtmf = 1;
  str const packet = rtp(10, 800, ssrc_a, pt_event, event_payload(5, 0, 160));
  in(packet, 0);
  in(packet, 1);
  EXPECT_EQ(p().media.packets_received, 2);
  auto const e = events();
  EXPECT_EQ(count_containing(e, "<DTMF>5</DTMF>"), 1);
}

TEST_F(rtp_receive_test, reorder_buffer_plays_in_order_without_waiting) {
  // Audio wanted (a listener), so every payload goes through the buffer.
  p().listeners.insert(9);
  auto audio_of = [&](uint32_t seq, bool new_source = false) {
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    str a = decode_in_order(p(), seq, codec_linear, samples(static_cast<int16_t>(seq & 0x7FFF)), new_source);
    std::vector<int> values;
    for (int at = 0; at + 160 <= a.length(); at += 160) {
      int16_t v;
      std::memcpy(&v, a.get_bytes() + at, 2);
      values.push_back(v);
    }
    return values;
  };
  using v = std::vector<int>;
  EXPECT_EQ(audio_of(100), v{100});  // nothing played yet: out at once
  EXPECT_EQ(audio_of(101), v{101});  // continues: no added delay
  EXPECT_EQ(audio_of(103), v{});     // a gap waits
  EXPECT_EQ(audio_of(102), (v{102, 103}));  // filled: both in order
  EXPECT_EQ(audio_of(102), v{});     // played already
  EXPECT_EQ(audio_of(99), v{});      // too late to be played in order
  EXPECT_EQ(audio_of(105), v{});
  EXPECT_EQ(audio_of(105), v{});     // waiting already
  EXPECT_EQ(audio_of(106), v{});
  EXPECT_EQ(audio_of(107), v{});
  EXPECT_EQ(audio_of(108), v{});
  // Full: the oldest leaves over the gap, the rest follows in order.
  EXPECT_EQ(audio_of(109), (v{105, 106, 107, 108, 109}));
  EXPECT_EQ(audio_of(112), v{});
  EXPECT_EQ(audio_of(200), (v{112, 200}));   // a jump flushes and plays on
  EXPECT_EQ(audio_of(203), v{});
  EXPECT_EQ(audio_of(7, true), (v{203, 7}));  // a new source flushes and starts afresh
  // Across the 16-bit wrap of the extended numbers (values are seq & 0x7FFF).
  EXPECT_EQ(audio_of(0xFFFFu), (v{0x7FFF}));  // a jump: plays on from here
  EXPECT_EQ(audio_of(0x10001u), v{});
  EXPECT_EQ(audio_of(0x10000u), (v{0, 1}));
}

TEST_F(rtp_receive_test, rfc4733_events_are_learnt_reported_once_per_key_and_relayed) {
  struct row {
    char const* name;
    std::vector<str> payloads;  // 20 ms apart
    std::vector<uint32_t> timestamps;
    int learnt_pt;
    std::string reported;  // DialogDTMF keys in order
  };
  std::vector<str> held;
  std::vector<uint32_t> held_ts;
  for (int k = 1; k <= 10; k++) {  // 200 ms of key 5 on one time stamp
    held.push_back(event_payload(5, k == 10, 160 * k));
    held_ts.push_back(4000);
  }
  held.push_back(event_payload(5, 1, 1600));  // retransmitted end packets
  held_ts.push_back(4000);
  row const rows[] = {
      {"key held 200 ms", held, held_ts, pt_event, "5"},
      {"first byte 12 does not teach", {event_payload(12, 0, 160)}, {100}, -1, ""},
      {"two keys", {event_payload(10, 1, 160), event_payload(11, 1, 160)}, {100, 900}, pt_event, "*#"},
      {"events 12-15 are not reported",
       {event_payload(1, 1, 160), event_payload(13, 1, 160)}, {100, 900}, pt_event, "1"},
      {"payload shorter than 4 bytes", {str("\x05\x0A\x00", 3)}, {100}, -1, ""},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    reset_receive_state(p());
    events();
    for (size_t k = 0; k < r.payloads.size(); k++)
      in(rtp(static_cast<uint32_t>(300 + k), r.timestamps[k], ssrc_a, pt_event, r.payloads[k]),
         static_cast<int>(20 * k));
    EXPECT_EQ(p().rx_event_pt, r.learnt_pt);
    std::string keys;
    for (auto const& e : events()) {
      auto at = e.find("<DTMF>");
      if (at != std::string::npos) keys += e[at + 6];
    }
    EXPECT_EQ(keys, r.reported);
  }
  // Without analyse_dtmf nothing is reported.
  reset_receive_state(p());
  p().analyse_dtmf = 0;
  in(rtp(1, 100, ssrc_a, pt_event, event_payload(7, 0, 160)), 0);
  EXPECT_EQ(p().rx_event_pt, pt_event);
  EXPECT_EQ(count_containing(events(), "DialogDTMF"), 0);
}

TEST_F(rtp_receive_test, in_band_keys_are_reported_and_converted_for_linked_ports) {
  int const d = take("rx-d@x", "ld");
  port(d).dtmf_as_events = 1;
  p().linked_ports.insert(d);
  p().inband_dtmf = 1;
  p().analyse_dtmf = 1;
  // The generator's level needs a gain of 1024 to be heard.
  ctrl_write_setting(setting::dtmf_gain, "1024");
  dtmf_gain_kept = 0;
  // 120 ms of key 8 generated as linear audio, then 100 ms of silence.
  tone_generator gen;
  uint32_t seq = 1, ts = 0;
  int t = 0;
  for (int k = 0; k < 6; k++, t += 20, ts += 160) {
    str audio = tone_generator_next(gen, 8) + tone_generator_next(gen, 8);
    in(rtp(seq++, ts, ssrc_a, pt_linear, audio), t);
  }
  for (int k = 0; k < 5; k++, t += 20, ts += 160)
    in(rtp(seq++, ts, ssrc_a, pt_linear, str('\0', 320)), t);
  auto const e = events();
  EXPECT_EQ(count_containing(e, "<DTMF>8</DTMF>"), 1);
  EXPECT_EQ(count_containing(e, "DialogDTMF"), 1);
  // The linked port got the key as an event that started and ended.
  std::string const start = "start_event " + std::to_string(d) + " " + std::to_string(index) + " 8";
  std::string const end = "end_event " + std::to_string(d) + " " + std::to_string(index);
  int starts = 0, ends = 0;
  for (auto const& l : stand_ins()) {
    starts += std::string(l.view()) == start;
    ends += std::string(l.view()) == end;
  }
  EXPECT_GE(starts, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(p().event_code, -1);
  ctrl_write_setting(setting::dtmf_gain, "512");
  dtmf_gain_kept = 0;
}

TEST_F(rtp_receive_test, a_hang_up_tone_ends_the_call_10_ms_later) {
  p().hangup_tone_detection = 1;
  // A continuous 425 Hz tone, 20 ms per packet, phase running on.
  int t = 0;
  uint32_t seq = 1;
  auto send_tone = [&]() {
    str audio;
    for (int i = 0; i < 160; i++) {
      int n = t * 8 + i;
      int16_t v = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 425 * n / 8000.0));
      audio.append(reinterpret_cast<unsigned char const*>(&v), 2);
    }
    in(rtp(seq, seq * 160, ssrc_a, pt_linear, audio), t);
    seq++;
    t += 20;
  };
  while (!p().hangup_tone && t < 6000) send_tone();
  ASSERT_EQ(p().hangup_tone, 1) << "no hang-up tone heard in 5 s";
  EXPECT_EQ(p().rtp_timeout, 0);
  EXPECT_TRUE(p().rtp_timer.pending());
  auto due_in_ms = [&]() {
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    rtimestamp now;
    int sequence = 0;
    return sip_timeout_queue.delay(now, sequence, 1);
  };
  EXPECT_LE(due_in_ms(), 10);
  // More tone does not push the hang-up further away.
  advance_monotonic_clock_for_tests(ms_to_ns(6));
  send_tone();
  EXPECT_LE(due_in_ms(), 4);
}

// Two ports with sockets on loopback: `index` receives, `d` relays or
// buffers toward a receiver socket.
class rtp_link_test : public rtp_receive_test {
 protected:
  void SetUp() override {
    rtp_receive_test::SetUp();
    saved_v6 = ipv6_enabled.load();
    ipv6_enabled = 0;
    ctrl_write_setting(setting::port_bind4, "127.0.0.1");
    int rx_port = 0;
    rx = testing_rtp::receiver(rx_port);
    ASSERT_GE(rx, 0);
    d = take("link-d@x", "ld");
    call_port& q = port(d);
    q.local_key.clear();
    q.payload_map.add(pt_pcmu, codec_pcmu);
    q.payload_map.add(8, codec_pcma);
    q.payload_map.add(pt_event, codec_telephone_event);
    q.send_codec = codec_pcmu;
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    ASSERT_NE(allocate_rtp_ports(q), 0);
    q.sdp_dest = ip_port(str("\x7F\x00\x00\x01", 4), rx_port);
    ASSERT_TRUE(update_rtp_destination(q));
    p().linked_ports.insert(d);
  }
  void TearDown() override {
    close(rx);
    ipv6_enabled = saved_v6;
    rtp_receive_test::TearDown();
  }
  std::vector<std::string> drain() {
    std::vector<std::string> out;
    char b[2048];
    for (ssize_t n; (n = recv(rx, b, sizeof b, 0)) > 0;) out.emplace_back(b, static_cast<size_t>(n));
    return out;
  }
  int rx = -1;
  int d = -1;
  int saved_v6 = 0;
};

uint32_t be16(std::string const& s, int at) {
  return (uint32_t{static_cast<unsigned char>(s[at])} << 8) | static_cast<unsigned char>(s[at + 1]);
}
uint32_t be32(std::string const& s, int at) { return be16(s, at) << 16 | be16(s, at + 2); }

TEST_F(rtp_link_test, pass_through_relays_payloads_unchanged_with_continuous_numbers) {
  call_port& q = port(d);
  q.pass_through = 1;
  uint32_t const seq0 = static_cast<uint32_t>(q.tx_seq);
  uint32_t const ts0 = q.tx_timestamp;
  // Across the sender's 16-bit wrap, with a reordered pair.
  uint32_t const seqs[] = {65534, 65535, 1, 0, 2};
  for (uint32_t s : seqs) {
    str payload = str(static_cast<char>('a' + (s & 7)), 160);
    in(rtp(s, 1000 + 160 * ((s + 2) & 0xFFFF), ssrc_a, pt_pcmu, payload, s == 65534), 20);
  }
  auto got = drain();
  ASSERT_EQ(got.size(), 5u);
  for (size_t k = 0; k < got.size(); k++) {
    uint32_t const s = seqs[k];
    uint32_t const offset = (s + 2) & 0xFFFF;  // position in the sender's stream
    EXPECT_EQ(be16(got[k], 2), (seq0 + offset) & 0xFFFF) << k;
    EXPECT_EQ(be32(got[k], 4), ts0 + 160 * offset) << k;
    EXPECT_EQ(got[k].substr(8, 4), std::string(q.local_ssrc.view()));
    EXPECT_EQ(got[k].substr(12), std::string(160, static_cast<char>('a' + (s & 7))));
    EXPECT_EQ(static_cast<unsigned char>(got[k][1]) >> 7, k == 0 ? 1u : 0u);
  }
  EXPECT_EQ(q.pass_through, 1);
  EXPECT_FALSE(q.last_tx_time.empty());
  // Nothing went into the buffer.
  EXPECT_EQ(q.outgoing[0].out_size() + q.outgoing[1].out_size(), 0);
}

TEST_F(rtp_link_test, a_relayed_key_ends_three_times_on_one_sequence_number) {
  // A key's end packet reached the other phone once, as the phone's copies
  // on one number were dropped as duplicates: one loss then lost the end.
  // It leaves three times on one number however the phone sent it; later
  // end packets of the same key on numbers of their own go once each.
  call_port& q = port(d);
  q.pass_through = 1;
  uint32_t const seq0 = static_cast<uint32_t>(q.tx_seq);
  struct sent {
    uint32_t seq, ts;
    int end;
  };
  // Key 5 whose end comes three times on one number; key 9 with a single
  // end packet, then two more on numbers of their own.
  for (sent const x : {sent{10, 1000, 0}, sent{11, 1000, 0}, sent{12, 1000, 1}, sent{12, 1000, 1}, sent{12, 1000, 1},
                       sent{13, 2000, 0}, sent{14, 2000, 1}, sent{15, 2000, 1}, sent{16, 2000, 1}})
    in(rtp(x.seq, x.ts, ssrc_a, pt_event, event_payload(x.ts == 1000 ? 5 : 9, x.end, 320)), 20);
  auto const got = drain();
  struct expected {
    uint32_t offset;  // from the first relayed number
    int end;
  };
  std::vector<expected> const want = {{0, 0}, {1, 0}, {2, 1}, {2, 1}, {2, 1}, {3, 0}, {4, 1},
                                      {4, 1}, {4, 1}, {5, 1}, {6, 1}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); k++) {
    EXPECT_EQ(be16(got[k], 2), (seq0 + want[k].offset) & 0xFFFF) << k;
    EXPECT_EQ(static_cast<unsigned char>(got[k][13]) >> 7, static_cast<unsigned>(want[k].end)) << k;
    EXPECT_EQ(got[k][12], k < 5 ? 5 : 9) << k;
  }
  EXPECT_EQ(q.media.packets_sent, static_cast<int>(want.size()));
}

TEST_F(rtp_link_test, switching_between_relayed_and_own_packets_keeps_the_real_time) {
  // A held phone heard music, then its caller again: the first relayed
  // packet, 180 ms after the last music packet, was stamped one packet time
  // after it. Each switch after a pause moves the time stamp on by the
  // packet times that passed, so all packets lie on one 8 kHz grid.
  freeze_monotonic_clock_for_tests(true);
  call_port& q = port(d);
  rtimestamp const start = rtimestamp::now();
  auto relay = [&](uint32_t seq, int ms) {
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    receive_rtp(p(), rtp(seq, 1000 + 160 * seq, ssrc_a, pt_pcmu, str('\xD5', 160)), source_1,
                start + ms_to_ns(ms), 0);
  };
  auto own = [&](int ms) {
    advance_monotonic_clock_for_tests(rtimestamp_diff_ns(start + ms_to_ns(ms), rtimestamp::now()));
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    for (int k = 0; k < 2; k++) static_cast<void>(q.push_frame(index, 0, codec_pcmu, str('\x11', 80), 0));
    send_media_step(q);
  };
  uint32_t const ts0 = q.tx_timestamp;
  uint32_t const seq0 = static_cast<uint32_t>(q.tx_seq);
  q.pass_through = 1;
  relay(0, 0);
  relay(1, 20);
  q.pass_through = 0;  // music: 100 ms after the last relayed packet
  q.bind_outgoing_buffer(index, 0);
  own(120);
  own(140);
  q.pass_through = 1;  // the caller again, 180 ms after the last music packet
  relay(2, 320);
  relay(3, 340);
  freeze_monotonic_clock_for_tests(false);
  auto got = drain();
  uint32_t const slots[] = {0, 1, 6, 7, 16, 17};
  ASSERT_EQ(got.size(), std::size(slots));
  for (size_t k = 0; k < got.size(); k++) {
    EXPECT_EQ(be32(got[k], 4), ts0 + 160 * slots[k]) << k;
    EXPECT_EQ(be16(got[k], 2), (seq0 + k) & 0xFFFF) << k;
    EXPECT_EQ(got[k][12], k == 2 || k == 3 ? '\x11' : '\xD5') << k;
  }
}

TEST_F(rtp_link_test, pass_through_falls_back_to_transcoding) {
  struct row {
    char const* name;
    int codec_lock;
    int packet_time;
    int pt;
    char const* log;
  } const rows[] = {
      {"locked codec", 1, 20, 8, "Call port %d: Different Codecs (local PCMA/8000, remote PCMU/8000), callid rx@x, falling back to transcoding"},
      {"packet time", 0, 30, pt_pcmu, "Call port %d: Different packet size (30 and 20), callid rx@x, falling back to transcoding"},
  };
  p().payload_map.add(8, codec_pcma);
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    call_port& q = port(d);
    q.pass_through = 1;
    q.codec_lock = r.codec_lock;
    q.packet_time = r.packet_time;
    q.outgoing[0].reset();
    q.outgoing[1].reset();
    q.bind_outgoing_buffer(index, 0);
    testing_config::start_log_capture();
    in(rtp(1, 0, ssrc_a, r.pt, str('\xD5', 160)), 0);
    EXPECT_EQ(count_logged(str_format(r.log, str::arg_int(d)).c_str()), 1);
    EXPECT_EQ(q.pass_through, 0);
    EXPECT_EQ(q.sending(), 1);  // its own clock runs now
    // The packet went on as frames.
    EXPECT_EQ(q.find_buffer(index, 0)->out_size(), 2);
    drain();
    reset_receive_state(p());
    reset_rtp_send_state();
    q.sending_media = 0;
  }
}

TEST_F(rtp_link_test, frames_go_into_the_linked_port_buffer_by_codec) {
  struct row {
    char const* name;
    int pt;
    int payload_bytes;
    std::vector<int> frame_sizes;
    std::vector<uint32_t> ts_steps;
  } const rows[] = {
      {"PCMU 20 ms", pt_pcmu, 160, {80, 80}, {0, 80}},
      {"PCMU with a short tail", pt_pcmu, 200, {80, 80}, {0, 80}},
      {"GSM 66 bytes", pt_gsm, 66, {33, 0, 33, 0}, {0, 80, 160, 240}},
      {"GSM two WAV49 blocks", pt_gsm, 130, {65, 0, 0, 0, 65, 0, 0, 0},
       {0, 80, 160, 240, 320, 400, 480, 560}},
      {"event-less codec", pt_linear, 160, {}, {}},
  };
  call_port& q = port(d);
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    q.outgoing[0].reset();
    q.outgoing[1].reset();
    q.bind_outgoing_buffer(index, 0);
    reset_receive_state(p());
    in(rtp(9, 50000, ssrc_a, r.pt, str('\x01', r.payload_bytes)), 0);
    auto* b = q.find_buffer(index, 0);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->out_size(), static_cast<int>(r.frame_sizes.size()));
    for (size_t k = 0; k < r.frame_sizes.size(); k++) {
      uint32_t ts = 0;
      int codec = -1;
      str f = b->pop_frame(&codec, &ts);
      EXPECT_EQ(f.length(), r.frame_sizes[k]) << k;
      EXPECT_EQ(ts, 50000 + r.ts_steps[k]) << k;
    }
  }
  // Events go to the buffer as out-of-band events: start, then end.
  reset_receive_state(p());
  stand_ins().clear();
  in(rtp(20, 7000, ssrc_a, pt_event, event_payload(4, 0, 160)), 0);
  in(rtp(21, 7000, ssrc_a, pt_event, event_payload(4, 1, 320)), 20);
  std::vector<std::string> lines;
  for (auto const& l : stand_ins()) lines.emplace_back(l.view());
  std::string const pair = std::to_string(d) + " " + std::to_string(index);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "start_event " + pair + " 4"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "end_event " + pair), lines.end());
}

// SRTP receive against a sending context keyed like the peer's.
class srtp_receive_test : public rtp_receive_test {
 protected:
  void SetUp() override {
    rtp_receive_test::SetUp();
    key = str("0123456789abcdefghijklmnopqrst", 30);
    p().remote_key = key;
    ASSERT_TRUE(p().srtp.receive.set_suite("AES_CM_128_HMAC_SHA1_80"));
    peer.set_key(key.leftstr(16), key.midstr(16, 14), ssrc_a);
    ASSERT_TRUE(peer.set_suite("AES_CM_128_HMAC_SHA1_80"));
  }
  str srtp_packet(srtp_ctx& ctx, uint64_t packet_index, str const& payload, str const& mki = str()) {
    str plain = rtp(static_cast<uint32_t>(packet_index & 0xFFFF), 0, ctx.ssrc, pt_linear, payload);
    str out = ctx.protect_rtp(plain, 12, packet_index);
    // The MKI sits between the payload and the tag.
    if (!mki.empty()) out = out.leftstr(out.length() - 10) + mki + out.rightstr(10);
    return out;
  }
  str key;
  srtp_ctx peer;
};

TEST_F(srtp_receive_test, verified_packets_are_decrypted_across_the_roll_over) {
  p().listeners.insert(9);
  int t = 0;
  for (uint64_t i : {0xFFFEull, 0xFFFFull, 0x10000ull, 0x10001ull}) {
    in(srtp_packet(peer, i, samples(static_cast<int16_t>(i & 0x7FFF))), t += 20);
    EXPECT_EQ(static_cast<uint32_t>(p().rx_seq), static_cast<uint32_t>(i));
  }
  EXPECT_EQ(p().media.packets_received, 4);
  EXPECT_EQ(stand_ins().size(), 4u);  // decoded audio of each packet
  // A wrong tag: dropped, counted, logged at the 10th.
  testing_config::start_log_capture();
  for (int k = 0; k < 10; k++) {
    str bad = srtp_packet(peer, 0x10002 + k, samples(1));
    bad.get_buffer()[bad.length() - 1] ^= 1;
    in(bad, t += 20);
  }
  EXPECT_EQ(p().media.packets_received, 4);
  EXPECT_EQ(p().srtp_auth_failures, 10);
  EXPECT_EQ(count_logged("Dropped 10 SRTP packets with wrong MAC"), 1);
}

TEST_F(srtp_receive_test, a_peer_sending_an_mki_is_heard) {
  p().srtp.receive.rx_mki_length = 4;
  p().srtp.receive.rx_mki = 1;
  p().listeners.insert(9);
  in(srtp_packet(peer, 77, samples(3), str("\x00\x00\x00\x01", 4)), 0);
  EXPECT_EQ(p().media.packets_received, 1);
  ASSERT_EQ(stand_ins().size(), 1u);
  // Shorter than header, MKI and tag together: dropped unread.
  str const full = srtp_packet(peer, 78, str(), str("\x00\x00\x00\x01", 4));
  for (int n = 12; n < full.length(); n++) in(full.leftstr(n), 20);
  EXPECT_EQ(p().media.packets_received, 1);
}

TEST_F(srtp_receive_test, a_new_stream_is_adopted_only_when_its_packet_verifies) {
  in(srtp_packet(peer, 500, samples(1)), 0);
  ASSERT_EQ(p().remote_ssrc, ssrc_a);
  srtp_ctx other;
  other.set_key(key.leftstr(16), key.midstr(16, 14), ssrc_b);
  ASSERT_TRUE(other.set_suite("AES_CM_128_HMAC_SHA1_80"));
  // A forged packet of another stream after 100 ms of quiet changes nothing.
  str forged = srtp_packet(other, 9, samples(2));
  forged.get_buffer()[forged.length() - 3] ^= 0x40;
  in(forged, 200);
  EXPECT_EQ(p().remote_ssrc, ssrc_a);
  EXPECT_EQ(static_cast<uint32_t>(p().rx_seq), 500u);
  // The real one takes over.
  in(srtp_packet(other, 9, samples(2)), 220);
  EXPECT_EQ(p().remote_ssrc, ssrc_b);
  EXPECT_EQ(static_cast<uint32_t>(p().rx_seq), 9u);
  // And the old stream is the foreign one now.
  in(srtp_packet(peer, 501, samples(1)), 230);
  EXPECT_EQ(p().remote_ssrc, ssrc_b);
}

TEST_F(rtp_receive_test, a_first_packet_that_fails_srtp_does_not_lock_the_stream) {
  str const key("0123456789abcdefghijklmnopqrst", 30);
  p().remote_key = key;
  ASSERT_TRUE(p().srtp.receive.set_suite("AES_CM_128_HMAC_SHA1_80"));
  srtp_ctx peer;
  peer.set_key(key.leftstr(16), key.midstr(16, 14), ssrc_a);
  ASSERT_TRUE(peer.set_suite("AES_CM_128_HMAC_SHA1_80"));
  in(rtp(1, 0, ssrc_b, pt_linear, str('x', 30)), 0);  // not SRTP at all
  EXPECT_TRUE(p().remote_ssrc.empty());
  in(peer.protect_rtp(rtp(2, 0, ssrc_a, pt_linear, samples(1)), 12, 2), 5);
  EXPECT_EQ(p().remote_ssrc, ssrc_a);
  EXPECT_EQ(p().media.packets_received, 1);
}

}  // namespace
}  // namespace vantrel
