// Codec numbers: the registry's spellings and limits, payload-type maps, the
// preference words and the default preference list.
#include "media/codecs/codec_numbers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

class codec_numbers : public ::testing::Test {
 protected:
  void SetUp() override {
    codec_registry_reset();
    default_codec_map.clear();
    ctrl_write_setting(setting::codec_preference, str("0 8 9 18 2 3"));
    init_codec_table();
  }
};

std::vector<std::string> names_of(codec_list const& list) {
  std::vector<std::string> out;
  for (int n : list) out.emplace_back(codec_name(n).view());
  return out;
}

TEST_F(codec_numbers, registry_edge_cases) {
  struct step {
    char const* name;
    int number;
    char const* stored;  // codec_name of the result
  };
  // In this order: the first new name after the built-ins gets 10.
  step const steps[] = {
      {"PCMU/8000", codec_pcmu, "PCMU/8000"},
      {"pcmu/8000", codec_pcmu, "PCMU/8000"},
      {"PCMU/8000/1", codec_pcmu, "PCMU/8000"},
      {"G729A/8000", codec_g729, "G729/8000"},
      {"g729a/8000/1", codec_g729, "G729/8000"},
      {"iLBC/8000", 10, "iLBC/8000"},
      {"ILBC/8000", 10, "iLBC/8000"},
      {"G722/16000", 11, "G722/16000"},
      {"G722/8000", codec_g722, "G722/8000"},
      {"opus/48000/2", 12, "opus/48000/2"},
      {"OPUS/48000", 12, "opus/48000/2"},
  };
  for (auto const& s : steps) {
    EXPECT_EQ(codec_number(str(s.name)), s.number) << s.name;
    EXPECT_EQ(std::string(codec_name(s.number).view()), s.stored) << s.name;
  }
  EXPECT_EQ(codec_name(0), str());
  EXPECT_EQ(codec_name(13), str());
  EXPECT_EQ(codec_name(-1), str());
  EXPECT_EQ(codec_registry_size(), 12);
}

TEST_F(codec_numbers, preference_words) {
  ASSERT_EQ(codec_number(str("G722/16000")), 10);
  struct word_case {
    char const* word;
    int number;
  };
  word_case const cases[] = {
      {"g722", 10},  // "g722/16000" sorts before "g722/8000"
      {"G722", 10},
      {"pcmu", codec_pcmu},
      {"PCMA", codec_pcma},
      {"ulaw", codec_pcmu},
      {"alaw", codec_pcma},
      {"gsm", codec_gsm},
      {"g729a", codec_g729},
      {"G729", codec_g729},
      {"g726-32", codec_g726},
      {"cn", codec_cn},
      {"l16", codec_l16},
      {"telephone-event", codec_telephone_event},
      {"101", codec_telephone_event},
      {" 0 ", codec_pcmu},
      {"18", codec_g729},
      {"10", -1},  // L16 has no static payload type
      {"-1", -1},
      {"speex", -1},
      {"", -1},
  };
  for (auto const& c : cases) EXPECT_EQ(parse_codec_word(str(c.word)), c.number) << c.word;
}

TEST_F(codec_numbers, default_list_follows_the_setting) {
  EXPECT_EQ(names_of(default_codec_list()),
            (std::vector<std::string>{"PCMU/8000", "PCMA/8000", "G722/8000", "G729/8000", "G726-32/8000",
                                      "GSM/8000", "telephone-event/8000"}));
  struct setting_case {
    char const* value;
    std::vector<int> list;
  };
  setting_case const cases[] = {
      {"", {codec_telephone_event}},
      {"  \t", {codec_telephone_event}},
      {"gsm ulaw", {codec_gsm, codec_pcmu, codec_telephone_event}},
      // The setting is read as payload types: "l16" becomes 10, which the
      // default map does not know, so L16 never enters the default list.
      {"l16 alaw", {codec_pcma, codec_telephone_event}},
      {"9 9 bogus 3", {codec_g722, codec_g722, codec_gsm, codec_telephone_event}},
  };
  for (auto const& c : cases) {
    ctrl_write_setting(setting::codec_preference, str(c.value));
    build_default_codec_list();
    EXPECT_EQ(default_codec_list(), c.list) << c.value;
  }
}

TEST_F(codec_numbers, static_payload_types) {
  struct pt_case {
    int payload_type;
    int codec;
  };
  pt_case const cases[] = {{0, codec_pcmu},  {8, codec_pcma},  {3, codec_gsm},
                           {2, codec_g726},  {9, codec_g722},  {101, codec_telephone_event},
                           {18, codec_g729}, {13, codec_cn},   {10, -1},
                           {96, -1}};
  for (auto const& c : cases) {
    EXPECT_EQ(default_codec_of(c.payload_type), c.codec) << c.payload_type;
    if (c.codec >= 0) {
      EXPECT_EQ(default_payload_type_of(c.codec), c.payload_type);
    }
  }
  EXPECT_EQ(default_payload_type_of(codec_l16), -1);
  EXPECT_EQ(default_payload_type_of(codec_linear), -1);
}

TEST_F(codec_numbers, payload_type_mapped_again) {
  codec_map m;
  int const a = codec_number(str("iLBC/8000"));
  int const b = codec_number(str("speex/8000"));
  m.add(96, a);
  m.add(96, b);
  EXPECT_EQ(m.codec_of(96), b);
  EXPECT_EQ(m.payload_type_of(b), 96);
  EXPECT_EQ(m.payload_type_of(a), 96);  // the old reverse entry stays
  EXPECT_EQ(m.codec_of(97), -1);
  m.clear();
  EXPECT_EQ(m.codec_of(96), -1);
  EXPECT_EQ(m.payload_type_of(a), -1);
}

TEST_F(codec_numbers, registry_is_capped) {
  log_capture log;
  std::string const long_name(65, 'x');
  EXPECT_EQ(codec_number(str(long_name.c_str())), -1);
  EXPECT_EQ(codec_number(str(std::string(64, 'y').c_str())), 10);
  for (int i = codec_registry_size(); i < codec_registry_max; i++) {
    ASSERT_EQ(codec_number(str(("x-" + std::to_string(i) + "/8000").c_str())), i + 1);
  }
  EXPECT_EQ(codec_registry_size(), codec_registry_max);
  EXPECT_EQ(codec_number(str("beyond/8000")), -1);
  EXPECT_EQ(codec_number(str("PCMU/8000")), codec_pcmu);  // known names still resolve
  EXPECT_EQ(codec_number(str("x-500/8000")), 501);
  EXPECT_EQ(log.count_prefix("Codecs: Not registering codec "), 1);  // logged once

  codec_map m;
  m.add(96, -1);
  EXPECT_TRUE(m.payload_types.empty());
  EXPECT_TRUE(m.codecs.empty());
  EXPECT_EQ(m.codec_of(96), -1);
}

}  // namespace
}  // namespace vantrel
