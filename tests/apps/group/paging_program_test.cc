// Live paging through the whole program in a private network namespace:
// group 901 pages 101 and 102 (answering SIPp phones) and 103, which is not
// registered. 101 and 102 get INVITEs with the intercom Alert-Info and answer,
// 103 gets nothing; the caller's hang-up ends the members' calls.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string paging_sipp_file(char const* name) {
  return read_file(std::string(VANTREL_TEST_DATA) + "/sipp/" + name);
}

// The first INVITE a phone received, as its trace shows it.
std::string first_invite(std::string const& trace) {
  size_t const start = trace.find("INVITE sip:");
  if (start == std::string::npos) return "";
  return trace.substr(start, trace.find("\n\n", start) - start);
}

// G.711 mu-law, enough to make and read a test tone.
unsigned char mulaw_of(int sample) {
  int const sign = sample < 0 ? 0x80 : 0;
  int magnitude = std::min(std::abs(sample), 32635) + 0x84;
  int exponent = 7;
  for (int mask = 0x4000; (magnitude & mask) == 0 && exponent > 0; mask >>= 1) exponent--;
  int const mantissa = (magnitude >> (exponent + 3)) & 0x0f;
  return static_cast<unsigned char>(~(sign | (exponent << 4) | mantissa));
}
int linear_of(unsigned char code) {
  code = static_cast<unsigned char>(~code);
  int const magnitude = ((((code & 0x0f) << 3) + 0x84) << ((code >> 4) & 7)) - 0x84;
  return (code & 0x80) ? -magnitude : magnitude;
}

// 1 when the mu-law samples repeat every 8 samples (1000 Hz at 8000 Hz)
// and are not silence.
bool carries_1000_hz(std::vector<int> const& x) {
  double energy = 0, difference = 0;
  for (size_t i = 0; i + 8 < x.size(); i++) {
    energy += double(x[i]) * x[i];
    difference += double(x[i] - x[i + 8]) * (x[i] - x[i + 8]);
  }
  return x.size() > 160 && energy > 0 && difference < energy * 0.05;
}

class paging_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || !have_tool("sipp")) GTEST_SKIP() << "needs root, ip, ss and sipp";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    seed_extensions(f.dir, {"100", "101", "102", "103"},
                    "<log_event_sip>9</log_event_sip><log_event_app>9</log_event_app>");
    write_row(f.dir, "users", 5, "<alias>5</alias><domain>1</domain><type>hoots</type><id>1</id>",
              6);
    write_row(f.dir, "user_alias", 5, "<user>5</user><domain>1</domain><name>901</name>", 6);
    write_row(f.dir, "hoots", 1, "<ext>101 102 103</ext><perm>*</perm>", 2);
    write_row(f.dir, "users", 6, "<alias>6</alias><domain>1</domain><type>hoots</type><id>2</id>",
              7);
    write_row(f.dir, "user_alias", 6, "<user>6</user><domain>1</domain><name>900</name>", 7);
    write_row(f.dir, "hoots", 2,
              "<mode>multicast</mode><ip>239.255.1.1:40000</ip><perm>*</perm>", 3);
    // The group address is reached on the namespace's only link.
    run(f.ns.exec() + "ip route add 224.0.0.0/4 dev lo 2>&1");
    server = std::make_unique<server_process>(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    for (int i = 1; i <= 2; i++) {
      sipp_run const reg = register_phone(f, "10" + std::to_string(i), 5070 + i);
      ASSERT_EQ(reg.status, 0) << reg.messages;
    }
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }

  sipp_run member(std::string const& name, int port) {
    return sipp(f, name, "call_uas.xml",
                {{"<!-- HANGUP -->", paging_sipp_file("hangup_take_bye.xml")}}, port,
                "-timeout 10 -timeout_error");
  }
  // 100 calls the group and hangs up 1.5 s after the answer: the caller is
  // answered at once, and the members must have answered by then.
  sipp_run caller(std::string const& name, char const* group = "901@",
                  std::string const& media = "") {
    std::string bye = media + paging_sipp_file("hangup_send_bye.xml");
    replace_all(bye, "<pause milliseconds=\"500\"/>", "<pause milliseconds=\"1500\"/>");
    replace_all(bye, "FROM_LINE", "[last_From:]");
    replace_all(bye, "TO_LINE", "[last_To:]");
    return sipp(f, name, "call_uac.xml",
                {{"<!-- HANGUP -->", bye},
                 {"40@", group},
                 {"41@", "100@"},
                 {"username=41", "username=100"},
                 {"secret41", "secret100"},
                 {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"}},
                5074, "127.0.0.1:5060 -timeout 10 -timeout_error -recv_timeout 6000");
  }

  fixture f;
  std::unique_ptr<server_process> server;
};

TEST_F(paging_program, registered_members_are_paged_as_intercom_calls) {
  sipp_run p101, p102;
  std::thread t101([&] { p101 = member("m101", 5071); });
  std::thread t102([&] { p102 = member("m102", 5072); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sipp_run const call = caller("c1");
  t101.join();
  t102.join();
  EXPECT_EQ(call.status, 0) << call.messages;
  EXPECT_EQ(p101.status, 0) << p101.messages;
  EXPECT_EQ(p102.status, 0) << p102.messages;
  for (sipp_run const* phone : {&p101, &p102}) {
    std::string const invite = first_invite(phone->messages);
    ASSERT_FALSE(invite.empty()) << phone->messages;
    EXPECT_NE(invite.find("Alert-Info:"), std::string::npos) << invite;
  }
  // 103 has no registration: nothing is sent toward its port.
  // 103 has no registration: no request names it.
  EXPECT_EQ(f.output().find("sip:103@"), std::string::npos);
}

TEST_F(paging_program, a_multicast_group_streams_the_caller_to_the_group_address) {
  if (!have_tool("tshark")) GTEST_SKIP() << "needs tshark";
  // Two seconds of 1000 Hz, mu-law, for SIPp to stream once answered.
  std::string const tone_file = f.base.path + "/tone.ul";
  {
    std::ofstream out(tone_file, std::ios::binary);
    for (int i = 0; i < 16000; i++) {
      out.put(static_cast<char>(mulaw_of(int(8000 * std::sin(2 * M_PI * 1000 * i / 8000.0)))));
    }
  }
  udp_capture capture(f, "multicast", "udp and dst host 239.255.1.1");
  sipp_run const call = caller("c2", "900@",
                               "<nop><action><exec rtp_stream=\"" + tone_file +
                                   ",1,0\"/></action></nop>");
  capture.stop();
  EXPECT_EQ(call.status, 0) << call.messages;
  std::vector<int> samples;
  int packets = 0;
  for (auto const& d : capture.datagrams()) {
    if (d.to_port != 40000 || d.payload.size() <= 24) continue;
    packets++;
    // RTP payload type 0 (PCMU) after the 12-byte header.
    if ((std::strtol(d.payload.substr(2, 2).c_str(), nullptr, 16) & 0x7f) != 0) continue;
    for (size_t i = 24; i + 1 < d.payload.size(); i += 2) {
      samples.push_back(linear_of(
          static_cast<unsigned char>(std::strtol(d.payload.substr(i, 2).c_str(), nullptr, 16))));
    }
  }
  EXPECT_GT(packets, 10);
  EXPECT_TRUE(carries_1000_hz(samples)) << samples.size() << " samples";
}

}  // namespace
}  // namespace vantrel
