// The auto attendant through the whole program, in a private network
// namespace with the rendered prompts: extension 100 calls auto attendant
// 800 and hears the welcome (speech on the RTP it receives); a caller on
// the domain's black list is turned away with 486 "Black listed Number".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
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
  // The address book is read 10 s after start-up.
  for (int i = 0; i < 150 && f.output().find("Table adrbook: Finished reading") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  baresip_phone caller(f, "100", 25300, ";audio_codecs=PCMU", silence, "/dial sip:800@localhost", 4);
  EXPECT_TRUE(caller.wait(15));
  EXPECT_NE(caller.log().find("486 Black listed Number"), std::string::npos) << caller.log();
  EXPECT_NE(f.output().find("Attendant: Caller 100 is on black list, dropping the call"),
            std::string::npos);
}

}  // namespace
}  // namespace vantrel
