#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/codecs/codec_numbers.h"
#include "media/quality/rtcp_xr.h"
#include "tests/crypto/crypto_test_util.h"

namespace vantrel {
namespace {

using crypto_test::from_hex;

str const peer = from_hex("a1a2a3a4");

// 100 packets of 20 ms (sequence numbers 1 to 100) but for `missing`,
// classified in one report with PCMU.
str lines_for(std::vector<int> const& missing, int codec = codec_pcmu) {
  rtcp_xr xr;
  for (int s = 1; s <= 100; ++s) {
    bool gone = false;
    for (int m : missing) gone |= m == s;
    if (!gone) xr.add_packet(static_cast<uint32_t>(s), 0, 1000 + 160 * static_cast<uint32_t>(s));
  }
  xr.build_voip_metrics(peer, codec, 20);
  EXPECT_EQ(xr.get_voip_metrics().length(), 36);
  return voip_metrics_text(xr.get_voip_metrics(), 0);
}

// The report lines of three calls. No loss: one gap from the first to the
// last packet (99 x 20 ms). One loss, judged with 16 good packets after
// it: a gap loss (1 of 100: 3/256 = 1.2 %). Two losses 5 apart: the first
// opens a burst that ends with the second; the burst runs from packet 39
// to packet 46 (140 ms), its 5 packets hold one loss (20.0 %), the gaps
// the other (1 of 95: 1.2 %).
TEST(media_quality_metrics, golden_report_lines) {
  EXPECT_EQ(std::string(lines_for({}).view()),
            "PacketLoss:NLR=0.0 JDR=0.0\r\n"
            "BurstGapLoss:BLD=0.0 BD=0 GLD=0.0 GD=1980 GMIN=16\r\n"
            "Delay:RTD=0 ESD=0 IAJ=0\r\n"
            "QualityEst:MOSLQ=4.1 MOSCQ=4.1\r\n");
  EXPECT_EQ(std::string(lines_for({50}).view()),
            "PacketLoss:NLR=1.2 JDR=0.0\r\n"
            "BurstGapLoss:BLD=0.0 BD=0 GLD=1.2 GD=1980 GMIN=16\r\n"
            "Delay:RTD=0 ESD=0 IAJ=0\r\n"
            "QualityEst:MOSLQ=4.1 MOSCQ=3.9\r\n");
  EXPECT_EQ(std::string(lines_for({40, 45}).view()),
            "PacketLoss:NLR=2.0 JDR=0.0\r\n"
            "BurstGapLoss:BLD=20.0 BD=140 GLD=1.2 GD=920 GMIN=16\r\n"
            "Delay:RTD=0 ESD=0 IAJ=0\r\n"
            "QualityEst:MOSLQ=4.1 MOSCQ=3.8\r\n");
  // Without a base value: 127 for both estimates and no QualityEst line.
  EXPECT_EQ(std::string(lines_for({}, codec_telephone_event).view()),
            "PacketLoss:NLR=0.0 JDR=0.0\r\n"
            "BurstGapLoss:BLD=0.0 BD=0 GLD=0.0 GD=1980 GMIN=16\r\n"
            "Delay:RTD=0 ESD=0 IAJ=0\r\n");
}

TEST(media_quality_metrics, block_fields) {
  rtcp_xr xr;
  xr.add_rtt_sample(6554);  // 100 ms
  for (uint32_t s = 1; s <= 3; ++s) xr.add_packet(s, 0, 160 * s);
  xr.build_voip_metrics(peer, codec_g722, 20);
  EXPECT_EQ(crypto_test::to_hex(xr.get_voip_metrics()),
            "07000008a1a2a3a4"
            "00000000"
            "0000"
            "0028"
            "0064"
            "0000"
            "7f7f7f10"
            "0000"
            "2a29"
            "0000000000000000");
  // Nothing without the peer's SSRC.
  rtcp_xr none;
  none.add_packet(1, 0, 0);
  none.build_voip_metrics(str(), codec_pcmu, 20);
  EXPECT_TRUE(none.get_voip_metrics().empty());
  EXPECT_EQ(none.packets, 0);
}

TEST(media_quality_metrics, estimates) {
  struct row {
    int codec, packet_ms, rtt_ms, jitter_ms;
    int64_t packets, lost;
    int lq, cq;
  } const rows[] = {
      {codec_pcmu, 20, 0, 0, 100, 0, 41, 41},  // 8200*200000/200400 = 8183
      {codec_pcma, 20, 0, 0, 0, 0, 41, 41},
      {codec_gsm, 20, 0, 0, 0, 0, 36, 36},
      {codec_g726, 20, 0, 0, 0, 0, 39, 39},
      {codec_g722, 20, 0, 0, 0, 0, 42, 42},
      {codec_g729, 20, 0, 0, 0, 0, 35, 35},
      {codec_cn, 20, 0, 0, 0, 0, 35, 35},
      {codec_l16, 20, 0, 0, 0, 0, 43, 43},
      {codec_linear, 20, 0, 0, 0, 0, 43, 43},
      {codec_pcmu, 20, 0, 400, 100, 0, 41, 10},  // jitter of 400 ms or more
      {codec_pcmu, 20, 0, 399, 100, 0, 41, 10},  // (1 * 8183 / 400 + 100) / 200
      {codec_pcmu, 20, 0, 200, 100, 0, 41, 20},
      {codec_pcmu, 20, 0, 0, 100, 25, 41, 10},    // a quarter lost
      {codec_pcmu, 20, 0, 0, 100, 24, 41, 10},    // 8183 * 4 / 100 = 327
      {codec_pcmu, 20, 0, 0, 100, 101, 41, 41},   // more lost than packets: no loss term
      {codec_pcmu, 20, 600, 0, 0, 0, 41, 27},     // delay 320: 8200*200000/302400 = 5423
      {codec_pcmu, 20, 0, 0, 300000, 0, 41, 41},  // q * m past 32 bits
      {codec_telephone_event, 20, 0, 0, 0, 0, 127, 127},
      {-1, 20, 0, 0, 0, 0, 127, 127},
      {17, 20, 0, 0, 0, 0, 127, 127},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(mos_lq(r.codec), r.lq) << r.codec;
    EXPECT_EQ(mos_cq(r.codec, r.packet_ms, r.rtt_ms, r.jitter_ms, r.packets, r.lost), r.cq)
        << r.codec << " jitter " << r.jitter_ms << " lost " << r.lost << "/" << r.packets << " rtt "
        << r.rtt_ms;
  }
}

TEST(media_quality_metrics, percentages_and_lines) {
  struct row {
    int value;
    char const* text;
  } const rows[] = {{0, "0.0"}, {1, "0.4"}, {26, "10.2"}, {128, "50.2"}, {255, "100.0"}};
  for (auto const& r : rows)
    EXPECT_EQ(std::string(format_rate_percent(r.value, 255).view()), r.text);
  EXPECT_TRUE(voip_metrics_text(str(), 5).empty());
  // A peer's block with jitter-buffer values, a signal line, loss byte 26.
  str block = from_hex(
      "07000008 01020304 1a000000 0000 0000 0010 0005 7f7f0c10 0000 2b2a "
      "35 00 0014 0028 003c");
  EXPECT_EQ(std::string(voip_metrics_text(block, 7).view()),
            "JitterBuffer:JBA=3 JBR=5 JBN=20 JBM=40 JBX=60\r\n"
            "PacketLoss:NLR=10.2 JDR=0.0\r\n"
            "BurstGapLoss:BLD=0.0 BD=0 GLD=0.0 GD=0 GMIN=16\r\n"
            "Delay:RTD=16 ESD=5 IAJ=7\r\n"
            "QualityEst:MOSLQ=4.3 MOSCQ=4.2\r\n"
            "Signal:RERL=12\r\n");
}

}  // namespace
}  // namespace vantrel
