// The auto attendant through the whole program, in a private network
// namespace with the rendered prompts: extension 100 calls auto attendant
// 800 and hears the welcome (speech on the RTP it receives); a carrier's
// call through a trunk first gets 183 (180 with the trunk's `ring180`) and
// ringback; a caller on the domain's black list is turned away with 486
// "Black listed Number", seen on the wire.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string const prompts_dir = std::string(VANTREL_BINARY_DIR) + "/prompts";

bool peers_usable() {
  return usable() && have_tool("baresip") &&
         access("/usr/lib/baresip/modules/aufile.so", R_OK) == 0 &&
         access((prompts_dir + "/audio_en/aa_welcome_auto.wav").c_str(), R_OK) == 0;
}

// RMS level in dBFS of the samples between the two times; -200 for none.
double level_dbfs(wav_audio const& w, double from, double to) {
  size_t const a = static_cast<size_t>(from * w.rate);
  size_t const b = std::min(w.samples.size(), static_cast<size_t>(to * w.rate));
  if (b <= a) return -200;
  double sum = 0;
  for (size_t i = a; i < b; i++) sum += static_cast<double>(w.samples[i]) * w.samples[i];
  double const rms = std::sqrt(sum / static_cast<double>(b - a)) / 32768.0;
  return rms > 0 ? 20 * std::log10(rms) : -200;
}

class attendant_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peers_usable()) GTEST_SKIP() << "needs root, ip, ss, baresip and the rendered prompts";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    seed_extensions(f.dir, {"100"},
                    "<log_event_app>9</log_event_app><log_event_general>5</log_event_general>");
    // Auto attendant 800: users row 2 with its alias and `attendants` row 1.
    write_row(f.dir, "users", 2, "<alias>2</alias><domain>1</domain><type>attendants</type><id>1</id>",
              3);
    write_row(f.dir, "user_alias", 2, "<user>2</user><domain>1</domain><name>800</name>", 3);
    write_row(f.dir, "attendants", 1, "<hangup>30</hangup>", 2);
    ASSERT_EQ(system(("cp -r " + prompts_dir + "/audio_en " + prompts_dir + "/audio_moh " + f.dir + "/")
                         .c_str()),
              0);
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }
  fixture f;
};

TEST_F(attendant_program, an_extension_hears_the_welcome) {
  std::string const silence = f.base.path + "/silence.wav";
  write_tone_wav(silence, 8000, 1000, -90, 8);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  baresip_phone caller(f, "100", 25200, ";audio_codecs=PCMU", silence, "/dial sip:800@localhost", 5);
  EXPECT_TRUE(caller.wait(15));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  wav_audio const heard = caller.heard();
  ASSERT_GT(heard.seconds(), 2.0) << caller.log();
  // The spoken welcome: well above the line's silence.
  EXPECT_GT(level_dbfs(heard, 0.2, 2.0), -35.0) << caller.log();
  EXPECT_EQ(caller.log().find("Black listed"), std::string::npos);
}

TEST_F(attendant_program, a_black_listed_caller_is_turned_away) {
  write_row(f.dir, "adrbook", 1,
            "<domain>1</domain><number>100</number><display_number>100</display_number>"
            "<type>black</type>",
            2);
  std::string const silence = f.base.path + "/silence.wav";
  write_tone_wav(silence, 8000, 1000, -90, 8);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  // The reason phrase as it goes on the wire.
  bool const capturing = have_tool("tshark");
  std::unique_ptr<udp_capture> capture;
  if (capturing) capture = std::make_unique<udp_capture>(f, "black", "udp port 5060");
  // The address book is read 10 s after start-up.
  for (int i = 0; i < 150 && f.output().find("Table adrbook: Finished reading") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  baresip_phone caller(f, "100", 25300, ";audio_codecs=PCMU", silence, "/dial sip:800@localhost", 4);
  EXPECT_TRUE(caller.wait(15));
  EXPECT_NE(caller.log().find("486 Black listed Number"), std::string::npos) << caller.log();
  if (capturing) {
    capture->stop();
    std::string const lines = run("tshark -r " + capture->file() +
                                  " -Y 'sip.Status-Code == 486' -T fields -e sip.Status-Line 2>/dev/null");
    EXPECT_NE(lines.find("SIP/2.0 486 Black listed Number"), std::string::npos) << lines;
  }
  EXPECT_NE(f.output().find("Attendant: Caller 100 is on black list, dropping the call"),
            std::string::npos);
}

// Counts the RTP datagrams that reach an address until SIGINT, then prints
// the count; "ready" once bound.
char const rtp_counter[] = R"(import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], int(sys.argv[2])))
print("ready", flush=True)
n = 0
try:
    while True:
        if len(s.recv(2048)) > 12:
            n += 1
except KeyboardInterrupt:
    pass
print("packets", n, flush=True)
)";

// A carrier's call to 800 through the trunk at 127.0.0.2:5080: the early
// answer first; 183 brings the ringback as RTP toward the carrier, 180
// comes without a session (the carrier rings on its own). The carrier
// cancels before the answer, which comes after `answer_wait` (5 s).
TEST_F(attendant_program, a_trunk_caller_gets_ringback_first) {
  if (!have_tool("sipp") || !have_tool("python3")) GTEST_SKIP() << "needs sipp and python3";
  std::string const counter = f.base.path + "/rtp_counter.py";
  std::ofstream(counter) << rtp_counter;
  struct row {
    char const* ring180;
    char const* early;
    bool ringback_rtp;
  };
  row const rows[] = {{"", "183", true}, {"true", "180", false}};
  write_row(f.dir, "attendants", 1, "<hangup>30</hangup><answer_wait>5</answer_wait>", 2);
  for (row const& r : rows) {
    SCOPED_TRACE(r.early);
    write_row(f.dir, "trunks", 1,
              "<name>carrier</name><type>gateway</type><domain>1</domain>"
              "<reg_registrar>127.0.0.2:5080</reg_registrar><ring180>" +
                  std::string(r.ring180) + "</ring180>",
              2);
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    std::string const counted = f.base.path + "/rtp" + r.early + ".log";
    child_process rtp(f.ns, "python3 " + counter + " 127.0.0.2 25400", counted);
    for (int i = 0; i < 100 && read_file(counted).find("ready") == std::string::npos; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sipp_run const carrier =
        sipp(f, std::string("carrier") + r.early, "trunk_call_early.xml", {{"EARLY", r.early}, {"[media_port]", "25400"}},
             5080, "-i 127.0.0.2 -mi 127.0.0.2 -mp 25490 127.0.0.1:5060 -timeout 10 -timeout_error -recv_timeout 5000");
    rtp.stop(SIGINT);
    EXPECT_EQ(carrier.status, 0) << carrier.messages;
    std::string missing;
    EXPECT_TRUE(in_order(carrier.messages, {std::string("SIP/2.0 ") + r.early, "SIP/2.0 487"}, missing))
        << missing << "\n" << carrier.messages;
    // About 1 s of ringback at 50 packets a second.
    std::string const text = read_file(counted);
    size_t const at = text.find("packets ");
    ASSERT_NE(at, std::string::npos) << text;
    int const packets = atoi(text.c_str() + at + 8);
    if (r.ringback_rtp) {
      EXPECT_GT(packets, 30) << carrier.messages;
    } else {
      EXPECT_EQ(packets, 0) << carrier.messages;
    }
  }
}

}  // namespace
}  // namespace vantrel
