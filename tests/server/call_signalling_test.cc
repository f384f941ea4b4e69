// Calls through the whole program in a private network namespace, checked
// on the wire: a phone that holds and resumes a call (what the program
// sends it meanwhile and the time stamps after), a blind transfer by REFER
// (the NOTIFYs of its progress, the target's INVITE), an offer with a port
// out of range, and reliable provisional answers. The phones are SIPp
// scenarios (tests/data/sipp) and baresip; tshark records `lo`.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string sipp_file(char const* name) { return read_file(std::string(VANTREL_TEST_DATA) + "/sipp/" + name); }

// The BYE the calling SIPp phone sends to end its call.
std::string caller_bye() {
  std::string text = sipp_file("hangup_send_bye.xml");
  replace_all(text, "FROM_LINE", "[last_From:]");
  replace_all(text, "TO_LINE", "[last_To:]");
  return text;
}

// One RTP datagram as seen on the wire.
struct rtp_seen {
  double time = 0;
  int payload_type = 0;
  uint32_t timestamp = 0;
};
std::vector<rtp_seen> rtp_toward(std::vector<udp_capture::datagram> const& all, int port) {
  std::vector<rtp_seen> out;
  for (auto const& d : all) {
    if (d.to_port != port || d.payload.size() < 24 || d.payload.compare(0, 1, "8") != 0) continue;
    rtp_seen r;
    r.time = d.time;
    r.payload_type = std::stoi(d.payload.substr(2, 2), nullptr, 16) & 0x7F;
    r.timestamp = static_cast<uint32_t>(std::stoul(d.payload.substr(8, 8), nullptr, 16));
    out.push_back(r);
  }
  return out;
}

class call_signalling : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || !have_tool("sipp") || !have_tool("baresip") || !have_tool("tshark"))
      GTEST_SKIP() << "needs root, ip, ss, sipp, baresip and tshark";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    // Ringing reaches callers as 180; the held party hears moh.wav.
    seed_extensions(f.dir, {"40", "41", "42"},
                    "<ring180>true</ring180><log_event_sip>9</log_event_sip>"
                    "<log_event_app>9</log_event_app><log_event_media>7</log_event_media>");
    write_tone_wav(f.dir + "/moh.wav", 8000, 400, -15, 10);
    write_tone_wav(f.base.path + "/tone.wav", 8000, 600, -12, 10);
    server = std::make_unique<server_process>(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }
  // Extension 40 as a baresip phone that answers at once and talks.
  std::unique_ptr<baresip_phone> answering_phone(int seconds) {
    auto phone = std::make_unique<baresip_phone>(f, "40", 25200, ";audio_codecs=PCMU", f.base.path + "/tone.wav",
                                                 "", seconds);
    EXPECT_TRUE(phone->registered()) << phone->log();
    return phone;
  }
  // The calling SIPp phone (41) with `after_answer` in place of HANGUP.
  sipp_run call_from_41(std::string const& name, std::string const& after_answer, std::string const& extra = "") {
    return sipp(f, name, "call_uac.xml",
                {{"<!-- HANGUP -->", after_answer},
                 {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"}},
                5072, "127.0.0.1:5060 -mp 16000 -timeout 20 -timeout_error -recv_timeout 8000" + extra);
  }

  fixture f;
  std::unique_ptr<server_process> server;
};

TEST_F(call_signalling, a_holding_phone_gets_only_keep_alive_and_continuous_time_stamps) {
  // Toward a phone that held the call for 2.1 s the stream's time stamp
  // once advanced by half the elapsed samples. Between the hold and the
  // resume the program sends it at most the keep-alive comfort noise; the
  // voice after it continues the 8 kHz clock of the voice before it.
  auto callee = answering_phone(15);
  udp_capture capture(f, "hold");
  sipp_run const caller = call_from_41("hold", sipp_file("hold_resume.xml") + caller_bye());
  capture.stop();
  ASSERT_EQ(caller.status, 0) << caller.messages;

  std::vector<rtp_seen> const seen = rtp_toward(capture.datagrams(), 16000);
  // The hold: the longest pause between two voice packets.
  size_t gap = 0;
  for (size_t i = 1; i < seen.size(); i++) {
    if (seen[i].payload_type != 0) continue;
    size_t before = i - 1;
    while (before > 0 && seen[before].payload_type != 0) before--;
    if (seen[before].payload_type != 0) continue;
    if (gap == 0 || seen[i].time - seen[before].time > seen[gap].time - seen[gap - 1].time) gap = i;
  }
  ASSERT_GT(gap, 0u) << "no voice toward the calling phone";
  size_t last = gap - 1;
  while (last > 0 && seen[last].payload_type != 0) last--;
  double const elapsed = seen[gap].time - seen[last].time;
  EXPECT_GT(elapsed, 1.8) << "the hold is not visible in the stream";
  // Only comfort noise in the pause, one packet per 100 packet times at most.
  int others = 0;
  for (size_t i = last + 1; i < gap; i++) others += seen[i].payload_type == 13 ? 0 : 1;
  EXPECT_EQ(others, 0);
  EXPECT_LE(gap - last - 1, 2u) << "comfort-noise packets in " << elapsed << " s";
  // The time stamp advanced with the real time (8 samples per ms, within
  // 60 ms of jitter on a loaded machine).
  double const advanced = static_cast<double>(seen[gap].timestamp - seen[last].timestamp);
  EXPECT_NEAR(advanced, elapsed * 8000, 480) << "over " << elapsed << " s";
}

}  // namespace
}  // namespace vantrel
