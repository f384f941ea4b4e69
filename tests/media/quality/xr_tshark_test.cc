// XR packets of ours must decode in an independent RTCP decoder: python3
// writes them into a capture file, tshark reads them back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "media/codecs/codec_numbers.h"
#include "media/quality/rtcp_xr.h"
#include "tests/crypto/crypto_test_util.h"
#include "tests/foundation/temp_folder.h"

namespace vantrel {
namespace {

using crypto_test::from_hex;
using crypto_test::to_hex;

std::string run(std::string const& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// tshark's text of one capture, packets decoded as RTCP.
std::string decode(std::vector<str> const& packets) {
  temp_folder dir;
  if (!dir.ok()) return "";
  std::string hex_file = dir.path + "/packets.txt";
  std::ofstream(hex_file) << [&] {
    std::string all;
    for (str const& p : packets) all += to_hex(p) + "\n";
    return all;
  }();
  std::string pcap = dir.path + "/xr.pcap";
  run("python3 " + std::string(VANTREL_TEST_DATA) + "/media/rtcp_pcap.py " + pcap + " < " +
      hex_file);
  return run("tshark -n -r " + pcap + " -d udp.port==40001,rtcp -V 2>&1");
}

bool has(std::string const& text, std::string const& line) {
  return text.find(line) != std::string::npos;
}

TEST(media_quality_tshark, xr_packets_decode_with_their_values) {
  if (run("command -v tshark").empty() || run("command -v python3").empty()) {
    GTEST_SKIP() << "tshark or python3 missing";
  }
  str const peer = from_hex("a1a2a3a4");
  str const own = from_hex("b1b2b3b4");
  rtcp_xr xr;
  xr.parse_sdp_attribute("pkt-loss-rle pkt-dup-rle pkt-rcpt-times stat-summary voip-metrics");
  xr.last_reported_seq = 9;
  xr.have_last_reported = 1;
  uint32_t const seqs[] = {10, 11, 12, 12, 15};
  for (uint32_t s : seqs) {
    xr.update_jitter(s * 160, 8000 + s * 160);
    xr.add_packet(s, s * 160, 8000 + s * 160);
  }
  xr.add_rtt_sample(6554);
  xr.on_rrt_block(from_hex("04000002 0000abcd 12345678"), rtimestamp() + 1);
  xr.build_voip_metrics(peer, codec_pcmu, 20);
  xr.build_stat_summary(peer);
  str first = xr.build_packet(peer, own, rtimestamp() + 250 * int64_t{1000000} + 1);
  // A second interval: a plain run of 20 received packets.
  for (uint32_t s = 16; s < 36; ++s) xr.add_packet(s, s * 160, 8000 + s * 160);
  str second = xr.build_packet(peer, own, rtimestamp());

  std::string text = decode({first, second});
  ASSERT_TRUE(has(text, "Extended report (RFC 3611)")) << text;
  EXPECT_FALSE(has(text, "Malformed")) << text;
  EXPECT_FALSE(has(text, "Type: Unknown")) << text;
  char const* expected[] = {
      "Sender SSRC: 0xb1b2b3b4",
      "Type: Loss Run Length Encoding Report Block (1)",
      "Identifier: 0xa1a2a3a4",
      "Begin Sequence Number: 10",
      "End Sequence Number: 16",
      "Chunk: 1 -- Bit Vector 0x7200",
      "Chunk: 2 -- Null Terminator",
      "Type: Duplicate Run Length Encoding Report Block (2)",
      "Chunk: 1 -- Bit Vector 0x1000",
      // Receipt times are sent as runs, several in one block when packets
      // are missing; tshark reads the block as one run, so only the first
      // run is checked here.
      "Type: Packet Receipt Times Report Block (3)",
      "End Sequence Number: 13",
      "Seq: 10, Receipt Time: 9600",
      "Seq: 12, Receipt Time: 9920",
      "Type: DLRR Report Block (5)",
      "Last RR timestamp: 2882343476",
      "Delay since last RR timestamp: 16384",
      "Type: Statistics Summary Report Block (6)",
      "Lost Packets: 2",
      "Duplicate Packets: 1",
      "Type: VoIP Metrics Report Block (7)",
      "Fraction lost: 0 / 256",
      "Gap Duration(ms): 100",
      "Round Trip Delay(ms): 100",
      "Signal Level: Unavailable",
      "Gmin: 16",
      "MOS - Listening Quality: 4.1\n",
      // 100 ms round trip: delay 20 + 50 ms lowers 8200 to 8003.
      "MOS - Conversational Quality: 4\n",
      // The second packet.
      "Begin Sequence Number: 16",
      "End Sequence Number: 36",
      "Chunk: 1 -- Length Run 1s, length: 20",
      "Chunk: 1 -- Length Run 0s, length: 20",
      "Seq: 35, Receipt Time: 13600",
  };
  for (char const* line : expected) EXPECT_TRUE(has(text, line)) << line << "\n" << text;
}

}  // namespace
}  // namespace vantrel
