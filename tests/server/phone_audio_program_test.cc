// What phones hear through the whole program, in a private network
// namespace: baresip phones registered as extensions 40 and 41, each
// sending its own tone, call each other; the tone each side records must
// arrive at the level it was sent, without drop-outs, when both speak PCMU
// (the program relays) and when one speaks G.722 (the program transcodes),
// and with SRTP on the caller's leg over TLS, encrypted toward that phone.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

bool phones_usable() {
  return usable() && have_tool("baresip") && have_tool("tshark") &&
         access("/usr/lib/baresip/modules/aufile.so", R_OK) == 0;
}

// The two tones: the caller (41) sends 1 kHz at -9 dBFS, the callee (40)
// 600 Hz at -12 dBFS.
struct tones {
  std::string caller, callee;
};
tones make_tones(fixture const& f, int callee_rate) {
  tones t{f.base.path + "/tone-caller.wav", f.base.path + "/tone-callee.wav"};
  write_tone_wav(t.caller, 8000, 1000, -9, 8);
  write_tone_wav(t.callee, callee_rate, 600, -12, 8);
  return t;
}

// Each phone hears the other's tone at the level it was sent (±0.5 dB)
// over the steady middle of the call, without drop-outs.
void expect_both_hear(baresip_phone const& caller, baresip_phone const& callee) {
  wav_audio const caller_heard = caller.heard();
  wav_audio const callee_heard = callee.heard();
  ASSERT_GT(caller_heard.seconds(), 3.0) << caller.log();
  ASSERT_GT(callee_heard.seconds(), 3.0) << callee.log();
  double const end = std::min(caller_heard.seconds(), callee_heard.seconds()) - 0.5;
  EXPECT_NEAR(tone_dbfs(callee_heard, 1000, 1.0, end), -9.0, 0.5) << "the callee hears the caller";
  EXPECT_NEAR(tone_dbfs(caller_heard, 600, 1.0, end), -12.0, 0.5) << "the caller hears the callee";
  EXPECT_EQ(quiet_windows(callee_heard, -9, 1.0, end), 0) << "drop-outs toward the callee";
  EXPECT_EQ(quiet_windows(caller_heard, -12, 1.0, end), 0) << "drop-outs toward the caller";
}

// The program in its namespace with extensions 40 and 41.
class phone_audio : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!phones_usable()) GTEST_SKIP() << "needs root, ip, ss, baresip and tshark";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    seed_extensions(f.dir, {"40", "41"}, "<log_event_media>6</log_event_media>");
    server = std::make_unique<server_process>(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }
  fixture f;
  std::unique_ptr<server_process> server;
};

TEST_F(phone_audio, both_sides_hear_each_other_relayed_and_transcoded) {
  // A PCMU phone and a G.722 phone once heard each other 6 dB too loud and
  // too quiet; two PCMU phones are the relayed case.

  struct row {
    char const* name;
    char const* callee_codec;
    int callee_rate;
  };
  int port = 25000;
  for (row const r : {row{"PCMU both ways", "PCMU", 8000}, row{"PCMU to G.722", "G722/16000/1", 16000}}) {
    SCOPED_TRACE(r.name);
    tones const t = make_tones(f, r.callee_rate);
    baresip_phone callee(f, "40", port, std::string(";audio_codecs=") + r.callee_codec, t.callee, "", 12);
    ASSERT_TRUE(callee.registered()) << callee.log() << f.output();
    baresip_phone caller(f, "41", port + 10, ";audio_codecs=PCMU", t.caller, "/dial sip:40@localhost", 5);
    EXPECT_TRUE(caller.wait(15));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    expect_both_hear(caller, callee);
    port += 20;
  }
}

TEST_F(phone_audio, an_srtp_caller_over_tls_and_a_plain_callee_hear_each_other) {
  // The caller's leg is SRTP (RTP/SAVP with a=crypto, over TLS), the callee
  // plain RTP: both directions carry the tones, and nothing plain goes
  // toward the caller (every datagram carries the 10-byte SRTP tag).
  tones const t = make_tones(f, 8000);
  udp_capture capture(f, "srtp");
  baresip_phone callee(f, "40", 25100, ";audio_codecs=PCMU", t.callee, "", 12);
  ASSERT_TRUE(callee.registered()) << callee.log() << f.output();
  baresip_phone caller(f, "41", 25110, ";audio_codecs=PCMU;transport=tls;mediaenc=srtp-mand", t.caller,
                       "/dial sip:40@localhost", 5);
  EXPECT_TRUE(caller.wait(15));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  capture.stop();
  expect_both_hear(caller, callee);

  // Four media streams: the two phones' and the program's toward each. The
  // caller's leg carries SRTP both ways (12 + 160 + 10 bytes of RTP), the
  // callee's plain PCMU (12 + 160): two ports get each kind.
  std::map<int, std::pair<int, int>> by_port;  // destination -> plain, SRTP datagrams
  for (auto const& d : capture.datagrams()) {
    if (d.length == 8 + 12 + 160) by_port[d.to_port].first++;
    if (d.length == 8 + 12 + 160 + 10) by_port[d.to_port].second++;
  }
  int plain_ports = 0, srtp_ports = 0;
  for (auto const& [port, counts] : by_port) {
    plain_ports += counts.first > 100;
    srtp_ports += counts.second > 100;
  }
  EXPECT_EQ(srtp_ports, 2) << "SRTP streams: the caller's and the program's toward it";
  EXPECT_EQ(plain_ports, 2) << "plain streams: the callee's and the program's toward it";
}

}  // namespace
}  // namespace vantrel
