// Our T.38 packets must decode in an independent dissector: the receiver's
// CSI and DIS transmission written into a capture file (by the RTCP tests'
// capture writer, plain UDP on port 40001) and read back by tshark as T.38.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/fax/t38.h"
#include "tests/foundation/temp_folder.h"
#include "tests/media/fax/fax_test_util.h"

namespace vantrel {
namespace {

std::string hex(str const& bytes) {
  static char const digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < bytes.length(); i++) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

TEST(t38_tshark, our_packets_dissect_without_errors) {
  if (fax_test::run_command("command -v tshark").empty() || fax_test::run_command("command -v python3").empty()) {
    GTEST_SKIP() << "tshark or python3 missing";
  }
  temp_folder dir;
  ASSERT_TRUE(dir.ok());
  t38 r;
  r.set_callerid("Front desk", "x.pdf");
  std::string lines;
  int64_t now = 1'000'000'000;
  str last;
  int packets = 0;
  for (int t = 0; t < 160; t++) {
    now += 20'000'000;
    str const p = r.tick(rtimestamp(now));
    if (p.empty() || p == last) continue;
    last = p;
    lines += hex(p) + "\n";
    packets++;
  }
  ASSERT_EQ(packets, 34);
  fax_test::write_file_bytes(dir.path + "/packets.txt", lines);
  std::string const pcap = dir.path + "/t38.pcap";
  fax_test::run_command("python3 " + std::string(VANTREL_TEST_DATA) + "/media/rtcp_pcap.py " + pcap + " < " +
                        dir.path + "/packets.txt");
  std::string const text = fax_test::run_command("tshark -n -r " + pcap + " -d udp.port==40001,t38 -V");
  EXPECT_EQ(fax_test::count_of(text, "ITU-T Recommendation T.38"), 34) << text.substr(0, 3000);
  EXPECT_EQ(text.find("Malformed"), std::string::npos) << text.substr(0, 3000);
  EXPECT_EQ(text.find("[Expert Info (Error"), std::string::npos);
  // The HDLC frames reassembled and read as T.30: our CSI and DIS.
  EXPECT_NE(text.find("Facsimile Control: Digital Identification Signal (1)"), std::string::npos);
  EXPECT_NE(text.find("Receiver fax operation: Set"), std::string::npos);
  EXPECT_NE(text.find("Called Subscriber Identification"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
