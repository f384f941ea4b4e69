// Hang-up tone detection on tones made by sox: the block classes, a steady
// tone firing at its 38th block, cadences that fire or never fire, silence
// and noise, input in odd sizes, the limits of set_parameters, and reset.
#include "media/mixing/tone_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/log.h"
#include "tests/media/mixing/tone_util.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

using test::samples;
using test::operator+=;

constexpr int block = tone_detection::block_samples;

class tones : public ::testing::Test {
 protected:
  void SetUp() override {
    ctrl_write_setting(setting::tone_gain, "256");
    tone_gain_kept = 0;
  }
  // The audio fed block by block; returns the 1-based block at which the
  // flag rose, 0 when it never did.
  static int firing_block(samples const& s, tone_detection& d) {
    for (size_t at = 0; at + block <= s.size(); at += block) {
      d.process(str(s.data() + at, 2 * block));
      if (d.disconnected()) return static_cast<int>(at / block) + 1;
    }
    return 0;
  }
  static int firing_block(samples const& s) {
    tone_detection d;
    return firing_block(s, d);
  }
  // 0.5 s on / 0.5 s off style cadence after 2 s of silence: `pieces` tone
  // pieces of `on` seconds, each followed by as long a silence.
  static samples cadence(std::vector<int> const& freqs, double on, int pieces) {
    samples s = test::silence(16000);
    samples const tone = test::sox_tones(on, freqs, -10);
    for (int i = 0; i < pieces; i++) {
      s += tone;
      s += test::silence(static_cast<int>(tone.size()));
    }
    return s;
  }
};

// One block of each kind.
TEST_F(tones, block_classes) {
  struct row {
    std::vector<int> freqs;
    char want;
  };
  row const rows[] = {{{350}, '0'}, {{400}, '1'}, {{425}, '2'}, {{440}, '3'},
                      {{450}, '4'}, {{480}, 'n'}, {{620}, 'n'}, {{480, 620}, 'd'},
                      {{350, 440}, 'n'}, {{}, 's'}};
  for (row const& r : rows) {
    samples const s = r.freqs.empty() ? test::silence(block) : test::sox_tones(0.08, r.freqs, -10);
    ASSERT_EQ(s.size(), static_cast<size_t>(block));
    tone_detection d;
    d.process(str(s.data(), 2 * block));
    EXPECT_EQ(d.blocks(), 1);
    EXPECT_EQ(d.last_class(), r.want) << r.freqs.size() << " tones from " << (r.freqs.empty() ? 0 : r.freqs[0]);
  }
}

// A steady 425 Hz tone after 12 blocks of silence fires on its 38th block
// (about 3 s). Fed block by block, the detector stops listening once it
// fired, so the line is logged once; fed as one piece, the constant-tone rule
// logs it at the 38th block and at every further block of that piece.
TEST_F(tones, a_steady_tone_fires_at_block_38) {
  samples s = test::silence(12 * block);
  s += test::sox_tones(5, {425}, -10);
  {
    log_capture log;
    set_log_level(log_media, "8");
    tone_detection d;
    EXPECT_EQ(firing_block(s, d), 12 + 38);
    EXPECT_EQ(d.last_class(), '2');
    EXPECT_EQ(d.run(), 38);
    d.process(str(s.data(), 2 * block));
    EXPECT_EQ(d.blocks(), 50) << "audio after the flag is ignored";
    EXPECT_EQ(log.count("Tone: Constant tone detected"), 1);
  }
  {
    log_capture log;
    set_log_level(log_media, "8");
    tone_detection d;
    d.process(str(s.data(), static_cast<int>(s.size() * 2)));
    EXPECT_TRUE(d.disconnected());
    log_line(log_media, 1, str("end"));
    int const blocks = static_cast<int>(s.size()) / block;
    EXPECT_EQ(log.count("Tone: Constant tone detected"), 1);
    EXPECT_EQ(log.count("Last message repeated " + std::to_string(blocks - 12 - 37) + " times"), 1);
  }
}

// Cadences after a long silence: the first onset does not count, each later
// onset after a silence of 2 to 8 blocks does; the flag rises when the count
// exceeds `repeat`. Pieces of 1.2 s (15 blocks) restart the count at every
// change and never fire.
TEST_F(tones, cadences) {
  struct row {
    char const* name;
    std::vector<int> freqs;
    double on;
    int repeat;
    int want_onset;  // 1-based onset at which the flag rises; 0: never
  };
  row const rows[] = {
      {"busy 0.5 s", {480, 620}, 0.5, 5, 7},   {"busy 0.5 s, repeat 2", {480, 620}, 0.5, 2, 4},
      {"reorder 0.25 s", {480, 620}, 0.25, 5, 7}, {"single 425 Hz 0.5 s", {425}, 0.5, 5, 7},
      {"1.2 s pieces", {480, 620}, 1.2, 5, 0},
  };
  for (row const& r : rows) {
    samples const s = cadence(r.freqs, r.on, 12);
    tone_detection d;
    d.set_parameters(50, r.repeat);
    int const fired = firing_block(s, d);
    // The last onset that starts before the end of the firing block.
    int const period = static_cast<int>(2 * r.on * 8000);
    int const onset = fired ? (fired * block - 1 - 16000) / period + 1 : 0;
    EXPECT_EQ(onset, r.want_onset) << r.name << " (block " << fired << ", cadence " << d.cadence() << ")";
  }
}

// Silence and low noise never fire; neither does a tone under the energy
// threshold set for the call.
TEST_F(tones, silence_noise_and_weak_tones_never_fire) {
  EXPECT_EQ(firing_block(test::silence(8000 * 30)), 0);
  EXPECT_EQ(firing_block(test::noise_dbm0(8000 * 30, -30, 1)), 0);
  samples const tone = test::sox_tones(5, {425}, -10);
  tone_detection d;
  d.set_parameters(1 << 30, 5);
  EXPECT_EQ(firing_block(tone, d), 0);
  EXPECT_EQ(d.last_class(), 's');
}

// Blocks are cut the same way whatever the sizes of the pieces: the trace of
// every block (log level 9) is the same for 640-sample pieces and for odd
// ones, and an odd last byte is ignored.
TEST_F(tones, odd_sizes_make_the_same_blocks) {
  samples const s = cadence({480, 620}, 0.5, 3);
  auto trace = [&](std::vector<int> const& sizes) {
    log_capture log;
    tone_detection d;
    d.set_parameters(50, 100);
    size_t at = 0;
    for (size_t i = 0; at < s.size(); i++) {
      size_t const n = std::min(s.size() - at, static_cast<size_t>(sizes[i % sizes.size()]));
      d.process(str(s.data() + at, static_cast<int>(n * 2)));
      at += n;
    }
    EXPECT_EQ(d.blocks(), static_cast<int64_t>(s.size() / block));
    return log.messages();
  };
  std::vector<std::string> const whole = trace({block});
  ASSERT_GT(whole.size(), 20u);
  EXPECT_EQ(whole[0].rfind("Tone ", 0), 0u) << whole[0];
  EXPECT_EQ(trace({1, 7, 333, 641, 1279}), whole);
  EXPECT_EQ(trace({80}), whole);

  tone_detection d;
  samples const one = test::sox_tones(0.08, {425}, -10);
  d.process(str(one.data(), 2 * block - 1));
  EXPECT_EQ(d.blocks(), 0);
  d.process(str(one.data(), 3));
  EXPECT_EQ(d.blocks(), 1);
}

// A leg prepared for a call takes the threshold and the cadence count from
// the settings tone_thres and tone_repeat, and starts without the flag.
TEST_F(tones, a_call_takes_its_limits_from_the_settings) {
  samples const busy = cadence({480, 620}, 0.5, 8);
  tone_detection d;
  ctrl_write_setting(setting::tone_thres, "1000000000");
  ctrl_write_setting(setting::tone_repeat, "5");
  d.prepare_for_call();
  EXPECT_EQ(firing_block(busy, d), 0);
  EXPECT_EQ(d.last_class(), 's');
  ctrl_write_setting(setting::tone_thres, "50");
  ctrl_write_setting(setting::tone_repeat, "2");
  d.prepare_for_call();
  EXPECT_GT(firing_block(busy, d), 0);
  EXPECT_EQ(d.cadence(), 3);
  d.prepare_for_call();
  EXPECT_FALSE(d.disconnected());
  ctrl_write_setting(setting::tone_repeat, "5");
}

// The flag stays set, and the detector deaf, until the leg's reset.
TEST_F(tones, reset_clears_the_flag) {
  tone_detection d;
  samples s = test::silence(4 * block);
  s += test::sox_tones(4, {350, 440}, -10);  // dial tone: 'n', never fires
  EXPECT_EQ(firing_block(s, d), 0);
  samples const busy = cadence({480, 620}, 0.5, 8);
  ASSERT_GT(firing_block(busy, d), 0);
  int64_t const blocks = d.blocks();
  d.process(str(busy.data(), 2 * block));
  EXPECT_EQ(d.blocks(), blocks);
  d.reset();
  EXPECT_FALSE(d.disconnected());
  EXPECT_EQ(d.last_class(), 'n');
  EXPECT_EQ(d.cadence(), 0);
  d.process(str(busy.data(), 2 * block));
  EXPECT_EQ(d.blocks(), blocks + 1);
}

}  // namespace
}  // namespace vantrel
