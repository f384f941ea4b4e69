// In-band DTMF: the recogniser on keys made by sox (all sixteen keys and
// the fax calling tone, levels, noise), its block timing and twist limits;
// the generator decoded by our recogniser, multimon-ng and spandsp, its
// phase across calls and its silent keys.
#include "media/mixing/dtmf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/foundation/temp_folder.h"
#include "tests/media/mixing/tone_util.h"

// Last: it defines macros over some <cmath> names.
extern "C" {
#include <spandsp.h>
}

namespace vantrel {
namespace {

using test::samples;
using test::operator+=;

constexpr int block = dtmf_recognition::block_samples;

struct key_case {
  char key;
  int row;
  int column;  // 0: the fax calling tone alone
};

key_case const keypad[] = {
    {'1', 697, 1209}, {'2', 697, 1336}, {'3', 697, 1477}, {'A', 697, 1633},
    {'4', 770, 1209}, {'5', 770, 1336}, {'6', 770, 1477}, {'B', 770, 1633},
    {'7', 852, 1209}, {'8', 852, 1336}, {'9', 852, 1477}, {'C', 852, 1633},
    {'*', 941, 1209}, {'0', 941, 1336}, {'#', 941, 1477}, {'D', 941, 1633},
    {'F', 1100, 0}};

class dtmf : public ::testing::Test {
 protected:
  void SetUp() override {
    ctrl_write_setting(setting::dtmf_gain, "512");
    dtmf_gain_kept = 0;
  }

  // Everything the recogniser reports for the samples, fed in 20 ms pieces.
  static std::string recognise(samples const& s, int piece = block) {
    dtmf_recognition r;
    test::feed_in_pieces(s, piece, [&](str const& p) { r.feed(p); });
    return std::string(r.get_dtmf_nums().view());
  }
  static std::string keys_only(std::string const& reported) {
    std::string out;
    for (char c : reported)
      if (c != ' ' && c != '?') out += c;
    return out;
  }
  static samples sox_key(key_case const& k, double seconds, double dbm0) {
    if (k.column == 0) return test::sox_tones(seconds, {k.row}, dbm0);
    return test::sox_tones(seconds, {k.row, k.column}, dbm0);
  }
};

// Each key of 100 ms (five whole blocks) followed by 40 ms of silence is
// reported once, then the silence as one blank.
TEST_F(dtmf, sixteen_keys_and_the_calling_tone_made_by_sox) {
  for (key_case const& k : keypad) {
    samples s = sox_key(k, 0.1, -8);
    ASSERT_EQ(s.size(), 800u) << "sox";
    s += test::silence(2 * block);
    EXPECT_EQ(recognise(s), std::string(1, k.key) + " ") << "key " << k.key;
  }
}

// A class must hold for two whole blocks; it is reported once however long
// it lasts, and again after one block of anything else. Blanks are reported
// like keys.
TEST_F(dtmf, block_timing) {
  samples const five = sox_key(keypad[5], 0.1, -8);
  samples const two(five.begin(), five.begin() + 2 * block);
  struct row {
    char const* name;
    std::vector<samples> pieces;
    std::string want;
  };
  row const rows[] = {
      {"two blocks", {two}, "5"},
      {"five blocks", {five}, "5"},
      {"one block", {samples(five.begin(), five.begin() + block), test::silence(block)}, ""},
      {"one silent block between", {two, test::silence(block), two}, "55"},
      {"two silent blocks between", {two, test::silence(2 * block), two}, "5 5"},
      {"silence from the start", {test::silence(2 * block)}, " "},
  };
  for (row const& r : rows) {
    samples s;
    for (samples const& p : r.pieces) s += p;
    EXPECT_EQ(recognise(s), r.want) << r.name;
  }
}

// The block fills across calls: 100 and then 60 samples make one block.
TEST_F(dtmf, partial_feeds_complete_one_block) {
  samples const five = sox_key(keypad[5], 0.1, -8);
  dtmf_recognition r;
  r.feed(str(five.data(), 200));
  EXPECT_EQ(std::string(r.last_classes(), 3), "???");
  r.feed(str(five.data() + 100, 120));
  EXPECT_EQ(std::string(r.last_classes(), 3), "??5");
  r.feed(str(five.data() + 160, 321));  // an odd last byte is ignored
  EXPECT_EQ(std::string(r.last_classes(), 3), "?55");
  EXPECT_EQ(std::string(r.get_dtmf_nums().view()), "5");
  EXPECT_EQ(r.current_tone(), '?');
  EXPECT_EQ(r.count_history('5'), 2);
  r.feed(str(five.data() + 320, 2 * block));
  EXPECT_EQ(r.current_tone(), '5');
  EXPECT_EQ(r.count_history('5'), 3);
  r.feed(str(five.data(), 1));
  r.reset();
  EXPECT_EQ(std::string(r.last_classes(), 3), "???");
  EXPECT_EQ(r.get_dtmf_nums().length(), 0);
  // The unfinished block is gone: two whole blocks after the reset report.
  r.feed(str(five.data(), 4 * block));
  EXPECT_EQ(std::string(r.get_dtmf_nums().view()), "5");
}

// 60 ms of a key holds two whole blocks wherever it starts: one report.
// 20 ms within one block never reports.
TEST_F(dtmf, key_duration_limits) {
  for (int offset = 0; offset < block; offset += 20) {
    samples s = test::silence(block + offset);
    s += test::mixed(test::sine_dbm0(480, 770, -10), test::sine_dbm0(480, 1336, -10));
    s += test::silence(3 * block);
    EXPECT_EQ(keys_only(recognise(s)), "5") << "60 ms at offset " << offset;
  }
  samples s = test::silence(block);
  s += test::mixed(test::sine_dbm0(160, 770, -10), test::sine_dbm0(160, 1336, -10));
  s += test::silence(3 * block);
  EXPECT_EQ(keys_only(recognise(s)), "") << "20 ms";
}

// A tone more than 10 dB weaker than the strongest is not present: twists
// up to 8 dB pass either way round, 12 dB makes the block "?".
TEST_F(dtmf, twist_limits) {
  struct row {
    double row_db;
    double column_db;
    char want;
  };
  row const rows[] = {{-10, -10, '8'}, {-10, -14, '8'}, {-14, -10, '8'}, {-10, -18, '8'},
                      {-18, -10, '8'}, {-10, -22, '?'}, {-22, -10, '?'}};
  for (row const& r : rows) {
    samples const s = test::mixed(test::sine_dbm0(block, 852, r.row_db), test::sine_dbm0(block, 1336, r.column_db));
    dtmf_recognition d;
    d.feed(str(s.data(), 2 * block));
    EXPECT_EQ(d.last_classes()[2], r.want) << r.row_db << " / " << r.column_db;
  }
}

// Levels and noise. -15 dBm0 keys are recognised clean and under white
// noise 5 dB below them; weaker keys and louder noise are printed, not
// asserted.
TEST_F(dtmf, levels_and_noise) {
  for (key_case const& k : keypad) {
    samples s = sox_key(k, 0.1, -15);
    s += test::silence(2 * block);
    EXPECT_EQ(keys_only(recognise(s)), std::string(1, k.key)) << "key " << k.key << " at -15 dBm0";
    samples const noisy = test::mixed(s, test::noise_dbm0(static_cast<int>(s.size()), -20, k.key));
    EXPECT_EQ(keys_only(recognise(noisy)), std::string(1, k.key)) << "key " << k.key << " in noise";
  }
  struct row {
    double key_db;
    double noise_db;
  };
  for (row const r : {row{-20, -99}, row{-20, -20}, row{-20, -15}, row{-25, -99}, row{-30, -99}, row{-30, -30}}) {
    std::string heard;
    int32_t strongest = 0;
    for (key_case const& k : keypad) {
      samples s = sox_key(k, 0.1, r.key_db);
      s += test::silence(2 * block);
      if (r.noise_db > -90) s = test::mixed(s, test::noise_dbm0(static_cast<int>(s.size()), r.noise_db, k.key));
      heard += keys_only(recognise(s)) + "|";
      dtmf_recognition e;
      e.feed(str(s.data(), 2 * block));
      for (int f = 0; f < dtmf_recognition::filter_count; f++) strongest = std::max(strongest, e.energies()[f]);
    }
    std::printf("keys at %g dBm0, noise at %g dBm0: %s (strongest energy %d)\n", r.key_db, r.noise_db,
                heard.c_str(), strongest);
  }
}

// The setting dtmf_gain is read at the first feed and kept.
TEST_F(dtmf, gain_is_read_once) {
  ctrl_write_setting(setting::dtmf_gain, "256");
  samples const quiet = test::sine_dbm0(2 * block, 1100, -27);
  EXPECT_EQ(recognise(quiet), " ");
  EXPECT_EQ(dtmf_gain_kept, 256);
  ctrl_write_setting(setting::dtmf_gain, "1024");
  EXPECT_EQ(recognise(quiet), " ");
  dtmf_gain_kept = 0;
  EXPECT_EQ(recognise(quiet), "F");
}

// The generator's twelve keys: 100 ms each, 100 ms of silence after each.
samples generated_keys() {
  tone_generator g;
  samples s;
  for (int key = 0; key < 12; key++) {
    for (int i = 0; i < 10; i++) s += test::samples_of(tone_generator_next(g, key));
    for (int i = 0; i < 10; i++) s += test::samples_of(tone_generator_next(g, -1));
  }
  return s;
}

std::string const twelve_keys = "0123456789*#";

// Each generated tone peaks at 2000 (about -21 dBm0), which the recogniser's
// energy floor of 50 at the default gain of 512 just fails to hear (the
// strongest energy is about 46); a gain of 1024 hears every key.
TEST_F(dtmf, generated_keys_decode_with_our_recogniser) {
  dtmf_recognition quiet;
  samples const s = generated_keys();
  quiet.feed(str(s.data(), 2 * block));
  int32_t strongest = 0;
  for (int f = 0; f < dtmf_recognition::filter_count; f++) strongest = std::max(strongest, quiet.energies()[f]);
  std::printf("generated key 0 at the default gain: strongest energy %d\n", strongest);
  ctrl_write_setting(setting::dtmf_gain, "1024");
  dtmf_gain_kept = 0;
  EXPECT_EQ(recognise(s), "0 1 2 3 4 5 6 7 8 9 * # ");
}

TEST_F(dtmf, generated_keys_decode_with_multimon_ng) {
  temp_folder dir;
  samples const s = generated_keys();
  test::write_bytes(dir.path + "/keys.raw", s.data(), s.size() * 2);
  // multimon-ng reads raw audio at 22050 Hz.
  int status = -1;
  test::run("sox -D -t raw -r 8000 -e signed -b 16 -c 1 " + dir.path + "/keys.raw -t raw -r 22050 " + dir.path +
                "/keys22.raw 2>&1",
            &status);
  ASSERT_EQ(status, 0) << "sox";
  std::string const out = test::run("multimon-ng -q -t raw -a DTMF " + dir.path + "/keys22.raw 2>/dev/null", &status);
  ASSERT_EQ(status, 0) << "multimon-ng (Debian multimon-ng)";
  std::string keys;
  for (size_t at = out.find("DTMF: "); at != std::string::npos; at = out.find("DTMF: ", at + 1))
    keys += out[at + 6];
  EXPECT_EQ(keys, twelve_keys) << out;
}

void collect_digits(void* user, char const* digits, int n) { static_cast<std::string*>(user)->append(digits, n); }

TEST_F(dtmf, generated_keys_decode_with_spandsp) {
  samples s = generated_keys();
  std::string keys;
  dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, collect_digits, &keys);
  ASSERT_NE(rx, nullptr);
  for (size_t at = 0; at < s.size(); at += 80) dtmf_rx(rx, s.data() + at, 80);
  dtmf_rx_free(rx);
  EXPECT_EQ(keys, twelve_keys);
}

// The phase runs on across calls: twenty 10 ms calls of a key follow the
// two continuous sines of the key's generated frequencies (m periods in N
// samples) within the truncation of the tables. A new key, or a reset,
// starts again at phase 0.
TEST_F(dtmf, generator_phase) {
  struct tone {
    int n;
    int m;
  };
  tone const tones[] = {{23, 2}, {52, 5}, {47, 5}, {17, 2}, {53, 8}, {6, 1}, {65, 12}};
  int const low[12] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
  int const high[12] = {5, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 6};
  auto ideal = [&](tone t, int i) { return 2000 * std::sin(2 * M_PI * t.m * i / t.n); };
  for (int key = 0; key < 12; key++) {
    tone_generator g;
    samples s;
    for (int i = 0; i < 20; i++) s += test::samples_of(tone_generator_next(g, key));
    double worst = 0;
    for (int i = 0; i < static_cast<int>(s.size()); i++)
      worst = std::max(worst, std::abs(s[i] - ideal(tones[low[key]], i) - ideal(tones[high[key]], i)));
    EXPECT_LT(worst, 2.0) << "key " << tone_generator_char(key);
  }
  tone_generator g;
  (void)tone_generator_next(g, 5);
  samples const after_change = test::samples_of(tone_generator_next(g, 1));
  EXPECT_EQ(after_change[0], 0);
  EXPECT_NE(after_change[1], 0);
  (void)tone_generator_next(g, 1);
  tone_generator_reset(g);
  EXPECT_EQ(g.key, 1);
  EXPECT_EQ(test::samples_of(tone_generator_next(g, 1)), after_change);
}

TEST_F(dtmf, generator_keys_outside_the_twelve_are_silent) {
  for (int key : {12, -1, 16, 1000}) {
    tone_generator g;
    (void)tone_generator_next(g, 7);
    tone_generator const before = g;
    str const out = tone_generator_next(g, key);
    EXPECT_EQ(out, str('\0', 160)) << key;
    EXPECT_EQ(g.key, before.key);
    EXPECT_EQ(g.low_position, before.low_position);
    EXPECT_EQ(g.high_position, before.high_position);
  }
}

}  // namespace
}  // namespace vantrel
