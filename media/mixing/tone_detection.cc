// Hang-up tone detection: 80 ms blocks, seven Goertzel filters, the block
// classes and the cadence rules.
#include "media/mixing/tone_detection.h"

#include <cstring>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "media/mixing/internal/goertzel.h"

namespace vantrel {

using mixing_internal::goertzel_energies;
using mixing_internal::scale_sample;

int tone_gain_kept = 0;

namespace {

// 350, 400, 425, 440, 450, 480 and 620 Hz: the common dial, busy and
// reorder tones. Class digits '0'..'4' name the first five.
constexpr int32_t coefficients[tone_detection::filter_count] = {63075, 62328, 61919, 61662,
                                                               61485, 60934, 57918};
constexpr int hz480 = 5;
constexpr int hz620 = 6;

// One unbroken tone longer than this many blocks (about 3 s) is a hang-up
// tone; a cadence piece lasts 2 to 8 blocks (160 to 640 ms).
constexpr int constant_tone_blocks = 37;
constexpr int shortest_piece = 2;
constexpr int longest_piece = 8;

int detection_gain() {
  if (tone_gain_kept == 0) tone_gain_kept = ctrl_read_registry(setting::tone_gain).to_int();
  return tone_gain_kept;
}

}  // namespace

void tone_detection::reset() {
  fill = 0;
  last_class_ = 'n';
  run_ = 0;
  cadence_ = 0;
  disconnected_ = 0;
  repeat = 5;
  threshold = 50;
}

void tone_detection::set_parameters(int energy_threshold, int cadence_repeat) {
  threshold = energy_threshold;
  repeat = cadence_repeat;
}

void tone_detection::prepare_for_call() {
  reset();
  set_parameters(ctrl_read_registry(setting::tone_thres).to_int(),
                 ctrl_read_registry(setting::tone_repeat).to_int());
}

void tone_detection::process(str const& samples) {
  if (disconnected_) return;
  int const gain = detection_gain();
  int const n = samples.length() / 2;
  unsigned char const* bytes = samples.get_bytes();
  for (int i = 0; i < n; i++) {
    int16_t x;
    std::memcpy(&x, bytes + 2 * i, 2);
    block[fill++] = scale_sample(x, gain);
    if (fill == block_samples) {
      fill = 0;
      blocks_++;
      count_cadence(classify());
    }
  }
}

// 's' below the threshold; otherwise the filters above a quarter of the
// strongest are present: one of 350..450 Hz names its digit, 480 with
// 620 Hz is 'd' (busy, reorder, ringback), anything else is 'n'.
char tone_detection::classify() {
  goertzel_energies(block, block_samples, coefficients, filter_count, power);
  int32_t strongest = 0;
  for (int f = 0; f < filter_count; f++) {
    if (power[f] > strongest) strongest = power[f];
  }
  if (log_enabled(log_media, 9)) {
    char digits[filter_count + 1];
    for (int f = 0; f < filter_count; f++) {
      int64_t const d = strongest < 1 || power[f] < 1 ? 0 : int64_t{power[f]} * 9 / strongest;
      digits[f] = static_cast<char>('0' + d);
    }
    digits[filter_count] = 0;
    log_line(log_media, 9,
             str_format("Tone %s %d %d %d", str::arg_str(str(digits)), str::arg_int(strongest),
                        str::arg_int(run_), str::arg_int(cadence_)));
  }
  if (strongest < threshold) return 's';
  int32_t const limit = strongest / 4;
  int present = 0;
  int only = -1;
  for (int f = 0; f < filter_count; f++) {
    if (power[f] > limit) {
      present++;
      if (present == 1) only = f;
    }
  }
  if (present == 1) return only < hz480 ? static_cast<char>('0' + only) : 'n';
  if (present == 2 && power[hz480] > limit && power[hz620] > limit) return 'd';
  return 'n';
}

// A lone 'n' block neither ends nor restarts the running piece; two in a
// row clear the counts. A piece of 2 to 8 blocks followed by a tone counts
// one cadence step; a longer or shorter piece starts the count again.
void tone_detection::count_cadence(char c) {
  if (c == 'n') {
    if (last_class_ == 'n') run_ = cadence_ = 0;
  } else if (c == last_class_) {
    run_++;
    if (c != 's' && run_ > constant_tone_blocks) {
      log_line(log_media, 8, str("Tone: Constant tone detected"));
      disconnected_ = 1;
    }
  } else {
    if (run_ >= shortest_piece && run_ <= longest_piece) {
      if (c != 's') {
        cadence_++;
        if (cadence_ > repeat) disconnected_ = 1;
      }
    } else {
      cadence_ = 0;
    }
    run_ = 1;
  }
  last_class_ = c;
}

}  // namespace vantrel
