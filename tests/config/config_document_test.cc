// The configuration document, music-on-hold sources and the prompt record.

#include "config/config_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "config/prompts.h"
#include "config/schema.h"
#include "config/settings.h"
#include "config_test_util.h"
#include "foundation/file.h"

namespace vantrel {
namespace {

using testing_config::ctrl_lock;
using testing_config::s;
using testing_config::temp_workdir;

class config_document : public ::testing::Test {
 protected:
  config_document() {
    set_setting_defaults();
    declare_tables();
    // The address book is read late, so its rows outlive declare_tables.
    tables::adrbook.clear();
  }
  temp_workdir dir;
  ctrl_lock lock;
};

int occurrences(std::string const& text, std::string const& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

TEST_F(config_document, document_is_well_formed_and_complete) {
  ctrl_write_setting(setting::sys_name, "a<b>&\"c\"");
  int d = tables::domains.create_row(false);
  tables::domains.set(d, "name", "x&y.example");
  tables::domains.set(d, "email_pass", "pa<ss");
  tables::trunks.set(4, "name", "trunk \"one\"", true, false);
  std::string doc = s(serialize_config());
  EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<Config>"
                      "<SetSetting name=\"log_filename\">log-$.txt</SetSetting>",
                      0),
            0u);
  EXPECT_TRUE(doc.ends_with("<DeleteTable table=\"mohs\"/></Config>"));
  EXPECT_EQ(occurrences(doc, "<SetSetting "), 250);
  EXPECT_EQ(occurrences(doc, "<DeleteTable "), 19);
  EXPECT_EQ(occurrences(doc, "<SetEntry "), 2);
  EXPECT_NE(doc.find("<SetSetting name=\"sys_name\">a&lt;b&gt;&amp;&quot;c&quot;</SetSetting>"),
            std::string::npos);
  EXPECT_NE(doc.find("<Column name=\"email_pass\">pa&lt;ss</Column>"), std::string::npos);
  EXPECT_LT(doc.find("table=\"dial_plan_entry\""), doc.find("table=\"adrbook\""));
  ASSERT_EQ(save_file(str(doc), "config.xml"), 1);
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is missing";
  EXPECT_EQ(std::system("xmllint --noout config.xml"), 0);
}

TEST_F(config_document, music_on_hold_sources) {
  struct spec_case {
    char const* type;
    char const* parameter;
    char const* result;
  };
  spec_case const cases[] = {{"wavein", "x", "wavein"},      {"file", "  x.wav \t", "file:x.wav"},
                             {"file", "   ", "file:"},       {"file", "", "file"},
                             {"stream", "\r\nurl\r\n", "stream:url"}};
  for (auto const& c : cases) EXPECT_EQ(s(make_source_spec(c.type, c.parameter)), c.result);

  EXPECT_EQ(s(get_moh_file(1)), "moh.wav");
  tables::domains.set(1, "name", "a");
  tables::domains.set(2, "name", "b");
  tables::mohs.set(1, "domain", "2");
  tables::mohs.set(1, "string", "file:b.wav");
  tables::mohs.set(2, "domain", "");
  tables::mohs.set(2, "string", "file:moh.wav");
  tables::mohs.set(3, "domain", "1");
  tables::mohs.set(3, "string", "file:a.wav");
  tables::domains.set(1, "moh", "3");
  tables::domains.set(2, "moh", "1");
  EXPECT_EQ(s(get_moh_file(1)), "file:a.wav");
  EXPECT_EQ(s(get_moh_file(2)), "file:b.wav");
  tables::domains.set(1, "moh", "1");  // another domain's source
  EXPECT_EQ(s(get_moh_file(1)), "file:moh.wav");
  tables::domains.set(1, "moh", "99");
  EXPECT_EQ(s(get_moh_file(1)), "file:moh.wav");
}

TEST_F(config_document, audio_languages_and_prompts) {
  ctrl_write_setting(setting::languages_audio, "stored");
  scan_audio_languages();
  EXPECT_EQ(s(ctrl_read_registry(setting::languages_audio)), "stored");
  auto put = [](char const* path, char const* content) {
    ASSERT_EQ(save_file(content, path), 1);
  };
  put("audio_en/bi_1.wav", "RIFF");
  put("audio_en/ringback.wav", "RIFF");
  put("audio_en/aa_sales.wav", "RIFF");
  put("audio_en/aa_bus.wav", "");
  put("audio_en/mb_saved.wav", "RIFF");
  put("audio_fr/bi_1.wav", "RIFF");
  put("audio_moh/bi_1.wav", "RIFF");
  put("audio_moh/ringback.wav", "RIFF");
  put("audio_de", "a plain file");
  scan_audio_languages();
  std::string audio = s(ctrl_read_registry(setting::languages_audio));
  EXPECT_TRUE(audio == "en fr" || audio == "fr en") << audio;
  EXPECT_EQ(s(ctrl_read_registry(setting::languages_tones)), "en");
  struct prompt_case {
    char const* reference;
    char const* language;
    bool exists;
  };
  prompt_case const cases[] = {{"$a/aa_sales.wav", "en", true},  {"$a/aa_sales.wav", "fr", false},
                               {"$a/aa_bus.wav", "en", false},   {"$a/mb_saved.wav", "en", false},
                               {"aa_sales", "en", true},         {"x/aa_sales.wav.bak", "en", true},
                               {"$a/aa_sales.wav", "moh", false}};
  for (auto const& c : cases) {
    EXPECT_EQ(prompt_exists(c.reference, c.language), c.exists) << c.reference << " " << c.language;
  }
  EXPECT_STREQ(optional_prompt_names[0], "aa_sales");
  EXPECT_STREQ(optional_prompt_names[optional_prompt_count - 1], "mb_to_mark_private");
}

}  // namespace
}  // namespace vantrel
