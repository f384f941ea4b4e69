// What phones hear through the whole program, in a private network
// namespace: baresip phones registered as extensions 40 and 41, each
// sending its own tone, call each other; the tone each side records must
// arrive at the level it was sent, without drop-outs, when both speak PCMU
// (the program relays) and when one speaks G.722 (the program transcodes),
// and with SRTP on the caller's leg over TLS, encrypted toward that phone,
// also when the callee takes SRTP only if offered and answers a plain offer
// with a key.
// A PCMU phone also calls a python3 phone that answers G.729 only and echoes
// its RTP: the tone comes back through the program's G.729 coder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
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
// 600 Hz at -12 dBFS unless told otherwise.
struct tones {
  std::string caller, callee;
  double callee_freq = 600, callee_dbfs = -12;
};
tones make_tones(fixture const& f, int callee_rate, double callee_freq = 600, double callee_dbfs = -12) {
  tones t{f.base.path + "/tone-caller.wav", f.base.path + "/tone-callee.wav", callee_freq, callee_dbfs};
  write_tone_wav(t.caller, 8000, 1000, -9, 8);
  write_tone_wav(t.callee, callee_rate, callee_freq, callee_dbfs, 8);
  return t;
}

// Each phone hears the other's tone at the level it was sent (±0.5 dB)
// over the whole call after its first second, without drop-outs.
void expect_both_hear(baresip_phone const& caller, baresip_phone const& callee, tones const& t) {
  wav_audio const caller_heard = caller.heard();
  wav_audio const callee_heard = callee.heard();
  ASSERT_GT(caller_heard.seconds(), 3.0) << caller.log();
  ASSERT_GT(callee_heard.seconds(), 3.0) << callee.log();
  double const end = std::min(caller_heard.seconds(), callee_heard.seconds()) - 0.5;
  double const to_callee = tone_dbfs(callee_heard, 1000, 1.0, end);
  double const to_caller = tone_dbfs(caller_heard, t.callee_freq, 1.0, end);
  std::printf("the callee hears %.2f dBFS (sent -9), the caller %.2f dBFS (sent %.0f)\n", to_callee, to_caller,
              t.callee_dbfs);
  EXPECT_NEAR(to_callee, -9.0, 0.5) << "the callee hears the caller";
  EXPECT_NEAR(to_caller, t.callee_dbfs, 0.5) << "the caller hears the callee";
  EXPECT_EQ(quiet_windows(callee_heard, -9, 1.0, end), 0) << "drop-outs toward the callee";
  EXPECT_EQ(quiet_windows(caller_heard, t.callee_dbfs, 1.0, end), 0) << "drop-outs toward the caller";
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
  // too quiet; two PCMU phones are the relayed case. The G.722 phone also
  // sends the PCMU phone's own tone, 1 kHz at -9 dBFS: the level must hold
  // with baresip's G.722 coder at the far end too (a report had it 2 dB low
  // toward the PCMU phone).
  struct row {
    char const* name;
    char const* callee_codec;
    int callee_rate;
    double callee_freq, callee_dbfs;
  };
  int port = 25000;
  for (row const r : {row{"PCMU both ways", "PCMU", 8000, 600, -12}, row{"PCMU to G.722", "G722/16000/1", 16000, 600, -12},
                      row{"PCMU and G.722, 1 kHz at -9 dBFS both ways", "G722/16000/1", 16000, 1000, -9}}) {
    SCOPED_TRACE(r.name);
    tones const t = make_tones(f, r.callee_rate, r.callee_freq, r.callee_dbfs);
    baresip_phone callee(f, "40", port, std::string(";audio_codecs=") + r.callee_codec, t.callee, "", 12);
    ASSERT_TRUE(callee.registered()) << callee.log() << f.output();
    baresip_phone caller(f, "41", port + 10, ";audio_codecs=PCMU", t.caller, "/dial sip:40@localhost", 5);
    EXPECT_TRUE(caller.wait(15));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    expect_both_hear(caller, callee, t);
    port += 20;
  }
}

TEST_F(phone_audio, an_srtp_caller_over_tls_and_a_plain_callee_hear_each_other) {
  // The caller's leg is SRTP (RTP/SAVP with a=crypto, over TLS), the callee
  // plain RTP: both directions carry the tones, and nothing plain goes
  // toward the caller (every datagram carries the 10-byte SRTP tag). The
  // second callee is registered over TLS too and takes SRTP only when it is
  // offered: offered plain RTP, it answers with a key of its own and sends
  // plain. The exchange once took that key, refused the callee's packets and
  // sent its caller nothing after the first two.
  struct row {
    char const* name;
    char const* callee_account;
  };
  int port = 25100;
  for (row const r : {row{"plain callee over UDP", ";audio_codecs=PCMU"},
                      row{"callee over TLS, SRTP optional", ";audio_codecs=PCMU;transport=tls;mediaenc=srtp"}}) {
    SCOPED_TRACE(r.name);
    tones const t = make_tones(f, 8000);
    udp_capture capture(f, "srtp-" + std::to_string(port));
    baresip_phone callee(f, "40", port, r.callee_account, t.callee, "", 12);
    ASSERT_TRUE(callee.registered()) << callee.log() << f.output();
    baresip_phone caller(f, "41", port + 10, ";audio_codecs=PCMU;transport=tls;mediaenc=srtp-mand", t.caller,
                         "/dial sip:40@localhost", 5);
    EXPECT_TRUE(caller.wait(15));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    capture.stop();
    expect_both_hear(caller, callee, t);

    // Four media streams: the two phones' and the program's toward each.
    // The caller's leg carries SRTP both ways (12 + 160 + 10 bytes of RTP),
    // the callee's plain PCMU (12 + 160): two ports get each kind.
    std::map<int, std::pair<int, int>> by_port;  // destination -> plain, SRTP datagrams
    for (auto const& d : capture.datagrams()) {
      if (d.length == 8 + 12 + 160) by_port[d.to_port].first++;
      if (d.length == 8 + 12 + 160 + 10) by_port[d.to_port].second++;
    }
    int plain_ports = 0, srtp_ports = 0;
    for (auto const& [to, counts] : by_port) {
      plain_ports += counts.first > 100;
      srtp_ports += counts.second > 100;
    }
    EXPECT_EQ(srtp_ports, 2) << "SRTP streams: the caller's and the program's toward it";
    EXPECT_EQ(plain_ports, 2) << "plain streams: the callee's and the program's toward it";
    port += 40;
  }
}

// Power at `freq` as a share of all power of the samples between the times.
double tone_share(wav_audio const& w, double freq, double from, double to) {
  size_t const a = static_cast<size_t>(from * w.rate);
  size_t const b = std::min(w.samples.size(), static_cast<size_t>(to * w.rate));
  if (b <= a + 100) return 0;
  double total = 0;
  for (size_t i = a; i < b; i++) total += (w.samples[i] / 32768.0) * (w.samples[i] / 32768.0);
  double const amplitude = std::pow(10.0, tone_dbfs(w, freq, from, to) / 20) * std::sqrt(2.0);
  return total > 0 ? amplitude * amplitude / 2 / (total / static_cast<double>(b - a)) : 0;
}

TEST_F(phone_audio, a_pcmu_caller_hears_itself_through_a_g729_echo) {
  // The callee (a python3 phone, extension 40) answers G.729 only and sends
  // back what it receives: the program encodes the caller's tone to G.729
  // and decodes the echo to PCMU. The reference level is the tone's own
  // (-9 dBFS), which a PCMU-only call keeps within 0.5 dB (the first test).
  tones const t = make_tones(f, 8000);
  int const sip_port = 25200;
  int const rtp_port = 41000;
  std::string const log = f.base.path + "/echo.txt";
  child_process callee(f.ns,
                       "python3 " + std::string(VANTREL_TEST_DATA) + "/media/echo_phone.py 40 secret40 " +
                           std::to_string(sip_port) + " " + std::to_string(rtp_port) + " 18 9",
                       log);
  // tshark starts while the phone registers.
  udp_capture capture(f, "echo", "udp port " + std::to_string(rtp_port));
  bool registered = false;
  for (int i = 0; i < 100 && !registered; i++) {
    registered = read_file(log).find("register 40 200 ") != std::string::npos;
    if (!registered) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(registered) << read_file(log) << f.output();
  baresip_phone caller(f, "41", sip_port + 10, ";audio_codecs=PCMU", t.caller, "/dial sip:40@localhost", 4);
  EXPECT_TRUE(caller.wait(15));
  EXPECT_TRUE(callee.wait(10));
  capture.stop();
  std::string const said = read_file(log);
  // Offered in the default order, G.729 with annexb=no; 20 ms of G.729 a
  // packet came, payload type 18 only.
  EXPECT_NE(said.find("offer 0 8 9 18 2 3 101"), std::string::npos) << said;
  EXPECT_NE(said.find("offer-fmtp a=fmtp:18 annexb=no"), std::string::npos) << said;
  EXPECT_NE(said.find("rtp 18 20 "), std::string::npos) << said;
  EXPECT_EQ(said.find("rtp 0 "), std::string::npos) << said;

  wav_audio const heard = caller.heard();
  ASSERT_GT(heard.seconds(), 2.5) << caller.log();
  double const end = heard.seconds() - 0.3;
  double const level = tone_dbfs(heard, 1000, 1.2, end);
  double const share = tone_share(heard, 1000, 1.2, end);
  std::printf("the echo through G.729: 1 kHz at %.2f dBFS, share %.3f\n", level, share);
  EXPECT_GE(share, 0.7);
  EXPECT_NEAR(level, -9.0, 6.0);

  // What the program sent toward the callee, decoded by bcg729.
  std::string hex;
  for (auto const& d : capture.datagrams()) {
    if (d.to_port == rtp_port && d.length == 8 + 12 + 20 && d.payload.compare(2, 2, "12") == 0)
      hex += d.payload.substr(24) + "\n";
  }
  ASSERT_GT(hex.size(), 100u * 41) << "G.729 packets toward the callee";
  std::string const in = f.base.path + "/g729-payloads.txt";
  std::ofstream(in) << hex;
  wav_audio decoded;
  decoded.rate = 8000;
  std::string const raw = run("python3 " + std::string(VANTREL_TEST_DATA) + "/media/bcg729_decode.py < " + in);
  decoded.samples.resize(raw.size() / 2);
  if (!decoded.samples.empty()) std::memcpy(decoded.samples.data(), raw.data(), 2 * decoded.samples.size());
  double const seconds = decoded.seconds();
  ASSERT_GT(seconds, 2.0);
  EXPECT_GE(tone_share(decoded, 1000, 0.5, seconds - 0.2), 0.7);
  EXPECT_NEAR(tone_dbfs(decoded, 1000, 0.5, seconds - 0.2), -9.0, 3.0);
}

}  // namespace
}  // namespace vantrel
