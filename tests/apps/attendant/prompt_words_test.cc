// The check of configured prompt words for the two scopes of players.

#include "apps/attendant/prompt_words.h"

#include <gtest/gtest.h>

#include <string>

#include "config/schema.h"
#include "config/settings.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_rows::decimal;

class prompt_words : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    testing_config::start_log_capture();
    own = testing_rows::make_domain("a.example");
    other = testing_rows::make_domain("b.example");
    ann = testing_rows::make_account(own, "100");
    bob = testing_rows::make_account(own, "101");
    eve = testing_rows::make_account(other, "100");
    int const file = tables::audiofiles.create_row(false);
    tables::audiofiles.set(file, "name", "audiofiles/welcome-a.wav");
    tables::audiofiles.set(file, "domain", decimal(own), true);
    int const foreign = tables::audiofiles.create_row(false);
    tables::audiofiles.set(foreign, "name", "audiofiles/welcome-b.wav");
    tables::audiofiles.set(foreign, "domain", decimal(other), true);
  }
  // "recordings/<kind><account><rest>".
  static std::string rec(char const* kind, int account, char const* rest = ".wav") {
    return std::string("recordings/") + kind + std::to_string(account) + rest;
  }
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int own = 0, other = 0, ann = 0, bob = 0, eve = 0;
};

TEST_F(prompt_words, both_scopes) {
  struct row {
    std::string word;
    bool domain_wide;  // an attendant or IVR node of a.example
    bool greeting;     // the mailbox greeting of 100@a.example
  };
  std::string const att_k = "recordings/att3_" + std::to_string(bob) + ".wav";
  std::string const acd_k = "recordings/acd0_" + std::to_string(bob) + ".wav";
  row const rows[] = {
      {"$a/bi_5.wav", true, true},
      {"$t/ringback.wav", true, true},
      {"$m/mb_beep.wav", true, true},
      {"audio_de/bi_press_1.wav", true, true},
      {"audio_moh/noise.wav", true, true},
      {"space10", true, true},
      {"space0", false, false},
      {"space", false, false},
      {"space5x", false, false},
      {"$a/", false, false},
      {"$a/sub/file.wav", false, false},
      {"$a/../../pbx.xml", false, false},
      {"audio_/x.wav", false, false},
      {"audio_en/../x.wav", false, false},
      // Recordings of accounts of the same domain, of the owner, of
      // another domain.
      {rec("att", bob), true, false},
      {att_k, true, false},
      {rec("ivr", bob), true, false},
      {acd_k, true, false},
      {rec("pag", bob), true, false},
      {rec("ringback", bob), true, false},
      {rec("personal", ann, "-2.wav"), true, true},
      {rec("personal", ann), true, true},
      {rec("name", ann), true, true},
      {rec("att", ann), true, true},
      {rec("personal", bob, "-1.wav"), true, false},
      {rec("personal", eve, "-1.wav"), false, false},
      {rec("name", eve), false, false},
      {rec("att", 9999), false, false},
      {rec("personal", ann, "-x.wav"), false, false},
      {rec("name", ann, ".mp3"), false, false},
      // Uploaded audio files and call recordings.
      {"audiofiles/welcome-a.wav", true, false},
      {"audiofiles/welcome-b.wav", false, false},
      {"recordings/a.example/100/20240101-120000.wav", true, false},
      {"recordings/a.example/", false, false},
      {"recordings/b.example/100/20240101-120000.wav", false, false},
      {"recordings/a.example/../b.example/x.wav", false, false},
      // Message and comment files, paths out of the working folder.
      {"recordings/msg12.wav", false, false},
      {"recordings/comment12.wav", false, false},
      {"../pbx.xml", false, false},
      {"/etc/passwd", false, false},
      {"recordings/../pbx.xml", false, false},
      {"pbx.xml", false, false},
      {"", false, false},
  };
  for (row const& r : rows) {
    EXPECT_EQ(prompt_word_allowed(str(r.word), prompt_scope::domain, own), r.domain_wide)
        << "domain: " << r.word;
    EXPECT_EQ(prompt_word_allowed(str(r.word), prompt_scope::owner, ann), r.greeting)
        << "greeting: " << r.word;
  }
}

TEST_F(prompt_words, refused_words_are_logged_and_left_out) {
  std::string const sequence =
      "  $a/aa_welcome.wav  space10 recordings/msg3.wav " + rec("name", eve) + " $a/bi_1.wav ";
  EXPECT_EQ(s(allowed_prompt_words(str(sequence), prompt_scope::domain, own)),
            "$a/aa_welcome.wav space10 $a/bi_1.wav");
  EXPECT_TRUE(testing_config::logged("Prompt word recordings/msg3.wav refused"));
  EXPECT_TRUE(testing_config::logged("Prompt word " + rec("name", eve) + " refused"));
  EXPECT_EQ(s(allowed_prompt_words(str(""), prompt_scope::owner, ann)), "");
}

}  // namespace
}  // namespace vantrel
