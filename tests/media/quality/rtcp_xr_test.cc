#include "media/quality/rtcp_xr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "tests/crypto/crypto_test_util.h"

namespace vantrel {
namespace {

using crypto_test::from_hex;
using crypto_test::to_hex;

str const peer_ssrc = from_hex("a1a2a3a4");
str const own_ssrc = from_hex("b1b2b3b4");

void receive(rtcp_xr& xr, std::initializer_list<uint32_t> seqs, uint32_t base_arrival = 1000) {
  for (uint32_t s : seqs) {
    xr.update_jitter(s * 160, base_arrival + s * 160);
    xr.add_packet(s, s * 160, base_arrival + s * 160);
  }
}

// The blocks of an XR packet by type (the first of each).
std::string block_of(str const& packet, int type) {
  for (int at = 8; at + 4 <= packet.length();) {
    int len = ((packet[at + 2] << 8) | packet[at + 3]) * 4 + 4;
    if (packet[at] == type) return to_hex(packet.midstr(at, len));
    at += len;
  }
  return "";
}

TEST(media_quality_xr, sdp_attribute) {
  struct row {
    char const* value;
    int enabled, loss, dup, rcpt, stat, voip;
  } const rows[] = {
      {"voip-metrics", 1, 0, 0, 0, 0, 1},
      {"pkt-loss-rle=0", 0, 0, 0, 0, 0, 0},
      {"rcvr-rtt=all", 0, 0, 0, 0, 0, 0},
      {"pkt-loss-rle", 1, 65536, 0, 0, 0, 0},
      {"  PKT-DUP-RLE=200   stat-summary=loss,dup,jitt  ", 1, 0, 200, 0, 1, 0},
      {"pkt-rcpt-times=99999999999 pkt-loss-rle=-4", 1, -4, 0, 65536, 0, 0},
      {"pkt-loss-rle=40x rcvr-rtt=sender:100 other=1 Voip-Metrics", 1, 40, 0, 0, 0, 1},
      {"", 0, 0, 0, 0, 0, 0},
  };
  for (auto const& r : rows) {
    rtcp_xr xr;
    xr.parse_sdp_attribute("voip-metrics pkt-dup-rle");  // replaced by the next value
    xr.parse_sdp_attribute(r.value);
    EXPECT_EQ(xr.enabled(), r.enabled != 0) << r.value;
    EXPECT_EQ(xr.loss_rle_max, r.loss) << r.value;
    EXPECT_EQ(xr.dup_rle_max, r.dup) << r.value;
    EXPECT_EQ(xr.rcpt_times_max, r.rcpt) << r.value;
    EXPECT_EQ(xr.want_stat_summary, r.stat) << r.value;
    EXPECT_EQ(xr.want_voip_metrics, r.voip) << r.value;
  }
}

// The attribute value the leg offers follows the six settings, in order.
TEST(media_quality_xr, offer_value) {
  int const ids[] = {setting::rtcp_loss_rle,     setting::rtcp_dup_rle,
                     setting::rtcp_rcpt_times,   setting::rtcp_rcvr_rtt,
                     setting::rtcp_stat_summary, setting::rtcp_voip_metrics};
  struct row {
    char const* values;  // one letter per setting: t true, f false
    char const* offer;
  } const rows[] = {
      {"ffftff", "rcvr-rtt=all"},
      {"fffttf", "rcvr-rtt=all stat-summary=loss,dup,jitt"},
      {"ffftft", "rcvr-rtt=all voip-metrics"},
      {"tttttt",
       "pkt-loss-rle pkt-dup-rle pkt-rcpt-times rcvr-rtt=all stat-summary=loss,dup,jitt "
       "voip-metrics"},
      {"ffffff", ""},
  };
  for (auto const& r : rows) {
    for (int i = 0; i < 6; ++i) ctrl_write_setting(ids[i], r.values[i] == 't' ? "TRUE" : "false");
    EXPECT_EQ(std::string(rtcp_xr_offer_value().view()), r.offer) << r.values;
  }
  ctrl_write_setting(setting::rtcp_loss_rle, "false");
  ctrl_write_setting(setting::rtcp_dup_rle, "false");
  ctrl_write_setting(setting::rtcp_rcpt_times, "false");
  ctrl_write_setting(setting::rtcp_rcvr_rtt, "true");
  ctrl_write_setting(setting::rtcp_stat_summary, "false");
  ctrl_write_setting(setting::rtcp_voip_metrics, "true");
}

// Loss and duplicate run-length blocks, each case one interval after a
// report that ended at `last`.
TEST(media_quality_xr, run_length_blocks) {
  struct row {
    char const* name;
    char const* attribute;
    int64_t last;
    std::vector<uint32_t> seqs;
    int type;
    char const* block;  // hex, "" when left out
  } const rows[] = {
      {"10 11 12 15 after 9",
       "pkt-loss-rle",
       9,
       {10, 11, 12, 15},
       1,
       "01000003a1a2a3a4000a0010f2000000"},
      {"one run of received packets",
       "pkt-loss-rle",
       0,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       1,
       "01000003a1a2a3a4000100114010"
       "0000"},
      // 1, 39998 losses, 1: a vector chunk, runs split at 16383, odd count.
      {"run above 16383 split",
       "pkt-loss-rle",
       0,
       {1, 40000},
       1,
       "01000005a1a2a3a400019c41c0003fff3fff1c3240010000"},
      {"limit 16 leaves the block out", "pkt-loss-rle=16", 9, {10}, 1, ""},
      {"limit 17 takes the smallest block",
       "pkt-loss-rle=17",
       9,
       {10},
       1,
       "01000003a1a2a3a4000a000b40010000"},
      {"duplicates", "pkt-dup-rle", 0, {1, 2, 2, 3, 3, 3}, 2, "02000003a1a2a3a400010004b0000000"},
      // 1, 3, ..., 29, 30: twenty bytes at T=0; at T=1 only 30 is kept
      // and the numbers before it are zeros: one run each.
      {"thinning when the limit is tight",
       "pkt-loss-rle=17",
       0,
       {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 30},
       1,
       "01010003a1a2a3a40001001f001d4001"},
  };
  for (auto const& r : rows) {
    rtcp_xr xr;
    xr.parse_sdp_attribute(r.attribute);
    xr.last_reported_seq = r.last;
    xr.have_last_reported = 1;
    for (uint32_t s : r.seqs) xr.add_packet(s, s * 160, s * 160);
    str packet = xr.build_packet(peer_ssrc, own_ssrc, rtimestamp());
    ASSERT_FALSE(packet.empty()) << r.name;
    EXPECT_EQ(block_of(packet, r.type), r.block) << r.name;
  }
}

TEST(media_quality_xr, packet_layout_and_intervals) {
  rtcp_xr xr;
  xr.parse_sdp_attribute("pkt-loss-rle stat-summary voip-metrics");
  // No packets: no XR, even with a DLRR pending.
  xr.on_rrt_block(from_hex("04000002 0000abcd 12345678"), rtimestamp());
  EXPECT_TRUE(xr.build_packet(peer_ssrc, own_ssrc, rtimestamp()).empty());

  receive(xr, {100, 101, 103});
  xr.build_voip_metrics(peer_ssrc, 2, 20);
  xr.build_stat_summary(peer_ssrc);
  rtimestamp now = rtimestamp() + 1500 * int64_t{1000000};
  xr.on_rrt_block(from_hex("04000002 0000abcd 12345678"), rtimestamp() + 1000 * int64_t{1000000});
  str p = xr.build_packet(peer_ssrc, own_ssrc, now);
  // Header, loss block, DLRR, stat summary, VoIP metrics.
  EXPECT_EQ(to_hex(p.leftstr(8)), "80cf001cb1b2b3b4");
  EXPECT_EQ(p.length(), 8 + 16 + 16 + 40 + 36);
  EXPECT_EQ(block_of(p, 1), "01000003a1a2a3a400640068e8000000");
  // LRR = bytes 6-9 of the RRT block; 500 ms = 32768/65536 s.
  EXPECT_EQ(block_of(p, 5), "05000003a1a2a3a4abcd123400008000");
  EXPECT_EQ(block_of(p, 6).substr(0, 32), "06e00009a1a2a3a40064006800000001");
  EXPECT_EQ(xr.last_reported_seq, 103);
  EXPECT_TRUE(xr.events.empty());
  EXPECT_TRUE(xr.lrr.empty());
  // The next interval starts after 103; the DLRR was answered once.
  receive(xr, {104});
  p = xr.build_packet(peer_ssrc, own_ssrc, now);
  EXPECT_EQ(block_of(p, 1),
            "01000003a1a2a3a400680069"
            "40010000");
  EXPECT_EQ(block_of(p, 5), "");
}

// Statistics Summary: lost counts the numbers missing between begin and
// end (no spurious break on the first report), duplicates count packets
// seen twice or more, jitter figures in ms; a transit jump of seconds
// keeps the deviation right (64-bit squares).
TEST(media_quality_xr, statistics_summary) {
  rtcp_xr xr;
  receive(xr, {5, 6, 6, 9, 10, 10, 10, 14});
  xr.build_stat_summary(peer_ssrc);
  str b = xr.get_stat_summary();
  ASSERT_EQ(b.length(), 40);
  EXPECT_EQ(to_hex(b.leftstr(20)),
            "06e00009a1a2a3a40005000f"
            "00000005"
            "00000002");
  // Every packet arrived exactly on time: no jitter.
  EXPECT_EQ(to_hex(b.midstr(20)), std::string(40, '0'));

  rtcp_xr j;
  // Every odd packet arrives 6 s (48000 samples) later than its timestamp
  // says: nine differences, five of 48000 and four of 0. Min 0 ms, max
  // 6000 ms, mean (240000 + 4) / 9 = 26667 -> 3333 ms, deviation
  // sqrt(1280000000 - 26667^2) = 23851 -> 2981 ms.
  uint32_t arrival = 0;
  for (uint32_t i = 0; i < 10; ++i) {
    arrival += 160 + (i % 2 ? 48000 : 0);
    j.update_jitter(i * 160, arrival);
  }
  j.build_stat_summary(peer_ssrc);
  b = j.get_stat_summary();
  auto field = [&](int at) {
    return static_cast<int>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
  };
  EXPECT_EQ(field(20), 0);
  EXPECT_EQ(field(24), 6000);
  EXPECT_EQ(field(28), 3333);
  EXPECT_EQ(field(32), 2981);
  EXPECT_EQ(j.mean_jitter_ms, 3333);
}

TEST(media_quality_xr, receipt_times) {
  rtcp_xr xr;
  xr.parse_sdp_attribute("pkt-rcpt-times");
  receive(xr, {7, 8, 10}, 0);
  str p = xr.build_packet(peer_ssrc, own_ssrc, rtimestamp());
  EXPECT_EQ(block_of(p, 3),
            "03000006a1a2a3a4"
            "00070009"
            "00000460"
            "00000500"
            "000a000b"
            "00000640");
  // Too long at T=0: thinned to T=1; a limit of 8 leaves it out.
  struct row {
    char const* attribute;
    char const* block;
  } const rows[] = {{"pkt-rcpt-times=20", "03010003a1a2a3a40008000900000500"},
                    {"pkt-rcpt-times=8", ""}};
  for (auto const& r : rows) {
    rtcp_xr small;
    small.parse_sdp_attribute(r.attribute);
    receive(small, {7, 8}, 0);
    EXPECT_EQ(block_of(small.build_packet(peer_ssrc, own_ssrc, rtimestamp()), 3), r.block) << r.attribute;
  }
}

TEST(media_quality_xr, round_trip_samples) {
  rtcp_xr xr;
  xr.add_rtt_sample(-1);
  xr.add_rtt_sample(0xA0000);
  EXPECT_EQ(xr.rtt_count, 0);
  xr.add_rtt_sample(0x9FFFF);
  EXPECT_EQ(xr.rtt_average, 0x9FFFF);
  xr.add_rtt_sample(0x1FFFF);
  EXPECT_EQ(xr.rtt_average, (0x1FFFF + 0x9FFFF) / 2);
  for (int i = 0; i < 40; ++i) xr.add_rtt_sample(6554);
  EXPECT_EQ(xr.rtt_count, 16);

  // DLRR addressed to us: now - LRR - DLRR in 1/65536 s.
  rtcp_xr d;
  atimestamp now = atimestamp::from_ms(1700000000500ull);
  uint32_t mid = static_cast<uint32_t>(((1700000000ull + 2208988800ull) & 0xFFFF) << 16 |
                                       ((500ull * 4294967ull) >> 16 & 0xFFFF));
  auto be = [](uint32_t v) {
    str s;
    for (int k = 24; k >= 0; k -= 8) s += static_cast<char>(v >> k & 0xFF);
    return s;
  };
  str block = from_hex("05000006") + from_hex("01010101") + be(mid - 100) + be(20) + own_ssrc +
              be(mid - 5000) + be(1000);
  d.on_dlrr_block(own_ssrc, block, now);
  EXPECT_EQ(d.rtt_count, 1);
  EXPECT_EQ(d.rtt_average, 4000);
  // A sample out of range (LRR in the future) is ignored.
  d.on_dlrr_block(own_ssrc, from_hex("05000003") + own_ssrc + be(mid + 10) + be(0), now);
  EXPECT_EQ(d.rtt_count, 1);
}

// ---- a plain reference of the interval work, step by step -----------------

// The loss classifier and the run-length passes exactly as described, one
// sequence number at a time, for the differential test below.
struct plain_reference {
  int in_burst = 0;
  uint32_t history = 0xFFFFFFFFu;
  uint32_t line[18] = {};
  int64_t packets = 0, lost = 0, lib = 0, pib = 0, lig = 0, pig = 0, btt = 0, last_seq = 0,
          bursts = 0;
  uint32_t burst_start = 0, first = 0, last = 0;

  void judge() {
    bool was_lost = !(history >> 16 & 1);
    bool all_after = (history & 0xFFFF) == 0xFFFF;
    if (in_burst) {
      if (was_lost && all_after) {
        in_burst = 0;
        btt += static_cast<int64_t>(line[2] - burst_start) / 8;
        ++bursts;
      }
    } else if (was_lost && !all_after) {
      in_burst = 1;
      burst_start = line[0];
    }
    if (was_lost) {
      ++lost;
      (in_burst ? lib : lig)++;
    }
    (in_burst ? pib : pig)++;
  }
  void step(bool received, uint32_t arrival) {
    history = history << 1 | (received ? 1 : 0);
    std::memmove(line, line + 1, sizeof line - sizeof line[0]);
    line[17] = received ? arrival : 0;
    if (received) {
      if (packets == 0) first = arrival;
      last = arrival;
    }
    ++packets;
    judge();
  }
  void classify(std::map<int64_t, rtcp_xr::packet_event> const& events) {
    for (auto const& [s, e] : events) {
      if (packets > 0) {
        for (int64_t n = last_seq + 1; n < s; ++n) step(false, 0);
      }
      step(true, e.arrival);
      last_seq = s;
    }
  }
  static str rle(std::map<int64_t, rtcp_xr::packet_event> const& events, int64_t last_reported,
                 int type, int limit) {
    if (limit <= 0 || events.empty()) return str();
    for (int t = 0; t <= 15; ++t) {
      rtcp_xr::rle_report_block b;
      int64_t a = last_reported;
      for (auto const& [s, e] : events) {
        if (s % (int64_t{1} << t) != 0) continue;
        for (int64_t n = a + 1; n < s; ++n) b.append(n, 0);
        b.append(s, type == 1 ? 1 : e.count > 1);
        a = s;
      }
      str block = b.finish(type, t, peer_ssrc);
      if (block.length() < limit) return block;
    }
    return str();
  }
};

// Random intervals with duplicates, late numbers and jumps: the packets and
// counters equal those of the plain step-by-step work.
TEST(media_quality_xr, bounded_work_matches_the_plain_loops) {
  std::mt19937 rng(20240611);
  int const limits[] = {0, 16, 17, 24, 40, 100, 1000, 65536};
  for (int call = 0; call < 60; ++call) {
    rtcp_xr xr;
    int loss_limit = limits[rng() % 8];
    int dup_limit = limits[rng() % 8];
    xr.parse_sdp_attribute(str_format("voip-metrics pkt-loss-rle=%d pkt-dup-rle=%d",
                                      str::arg_int(loss_limit), str::arg_int(dup_limit)));
    plain_reference ref;
    int64_t seq = 1 + rng() % 1000;
    uint32_t arrival = rng();
    for (int interval = 0; interval < 6; ++interval) {
      int n = 1 + rng() % 60;
      for (int i = 0; i < n; ++i) {
        int kind = rng() % 20;
        if (kind == 0) {
          seq += 1 + rng() % 70000;  // a long loss
        } else if (kind < 4) {
          seq += 1 + rng() % 20;  // a few losses
        } else if (kind == 4 && seq > 5) {
          seq -= 1 + rng() % 5;  // late or duplicate
        } else {
          seq += 1;
        }
        arrival += 160 + rng() % 40;
        xr.add_packet(static_cast<uint32_t>(seq), 0, arrival);
      }
      auto events = xr.events;
      int64_t last_reported =
          xr.have_last_reported ? xr.last_reported_seq : events.begin()->first - 1;
      xr.build_voip_metrics(peer_ssrc, 2, 20);
      ref.classify(events);
      str packet = xr.build_packet(peer_ssrc, own_ssrc, rtimestamp());
      SCOPED_TRACE(testing::Message() << "call " << call << " interval " << interval);
      EXPECT_EQ(block_of(packet, 1),
                to_hex(plain_reference::rle(events, last_reported, 1, loss_limit)));
      EXPECT_EQ(block_of(packet, 2),
                to_hex(plain_reference::rle(events, last_reported, 2, dup_limit)));
      EXPECT_EQ(xr.packets, ref.packets);
      EXPECT_EQ(xr.lost, ref.lost);
      EXPECT_EQ(xr.lost_in_bursts, ref.lib);
      EXPECT_EQ(xr.packets_in_bursts, ref.pib);
      EXPECT_EQ(xr.lost_in_gaps, ref.lig);
      EXPECT_EQ(xr.packets_in_gaps, ref.pig);
      EXPECT_EQ(xr.burst_time_total, ref.btt);
      EXPECT_EQ(xr.bursts, ref.bursts);
      EXPECT_EQ(xr.in_burst, ref.in_burst);
      EXPECT_EQ(xr.burst_start, ref.burst_start);
      EXPECT_EQ(xr.history & 0x1FFFF, ref.history & 0x1FFFF);
      if (HasFailure()) return;
    }
  }
}

// A jump of two billion sequence numbers costs no more than a few chunks.
TEST(media_quality_xr, worst_case_jump_is_cheap) {
  rtcp_xr xr;
  xr.parse_sdp_attribute("pkt-loss-rle pkt-dup-rle voip-metrics stat-summary");
  receive(xr, {1, 2});
  xr.add_packet(0x7FFFFFF0u, 0, 5000);
  xr.add_packet(0xFFFFFFF0u, 0, 6000);
  xr.build_voip_metrics(peer_ssrc, 2, 20);
  xr.build_stat_summary(peer_ssrc);
  str p = xr.build_packet(peer_ssrc, own_ssrc, rtimestamp());
  EXPECT_FALSE(p.empty());
  EXPECT_EQ(xr.packets, int64_t{0xFFFFFFF0u});
  // All numbers but the four received are lost; the last 15 are not judged yet.
  EXPECT_EQ(xr.lost, int64_t{0xFFFFFFF0u} - 4 - 15);
  // Every block too long at T=0 thins down until it fits (or is left out).
  EXPECT_EQ(block_of(p, 7).size(), 72u);
  EXPECT_EQ(block_of(p, 6).size(), 80u);
}

}  // namespace
}  // namespace vantrel
