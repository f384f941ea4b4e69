// In-band DTMF recognition in 20 ms blocks and the DTMF tone generator.
#include "media/mixing/dtmf.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "media/mixing/internal/goertzel.h"

namespace vantrel {

using mixing_internal::goertzel_energies;
using mixing_internal::scale_sample;

int dtmf_gain_kept = 0;

namespace {

// Rows 697, 770, 852, 941 Hz; the fax calling tone 1100 Hz; columns 1209,
// 1336, 1477, 1633 Hz.
constexpr int32_t coefficients[dtmf_recognition::filter_count] = {
    55959, 53913, 51403, 48438, 42562, 38145, 32649, 26169, 18630};
constexpr int fax_filter = 4;
constexpr int first_column = 5;
constexpr char keypad[4][5] = {"123A", "456B", "789C", "*0#D"};

// The energy a block needs in its strongest filter not to be silence.
constexpr int32_t silence_floor = 50;

int recognition_gain() {
  if (dtmf_gain_kept == 0) dtmf_gain_kept = ctrl_read_registry(setting::dtmf_gain).to_int();
  return dtmf_gain_kept;
}

}  // namespace

void dtmf_recognition::reset() {
  history[0] = history[1] = history[2] = '?';
  fill = 0;
  recognised.clear();
}

void dtmf_recognition::feed(str const& samples) {
  int const n = samples.length() / 2;
  if (n < 1) return;
  int const gain = recognition_gain();
  unsigned char const* bytes = samples.get_bytes();
  for (int i = 0; i < n; i++) {
    int16_t s;
    std::memcpy(&s, bytes + 2 * i, 2);
    block[fill++] = scale_sample(s, gain);
    if (fill == block_samples) finish_block();
  }
}

// A class that holds for two blocks is reported once, however long it
// lasts; it is reported again after at least one block of another class.
void dtmf_recognition::finish_block() {
  char const c = classify();
  fill = 0;
  history[0] = history[1];
  history[1] = history[2];
  history[2] = c;
  if (history[2] == history[1] && history[1] != history[0]) recognised += c;
}

// Silence when the strongest filter is below the floor; otherwise the
// filters within 10 dB of the strongest are present: the fax tone alone,
// or one row and one column tone, name the class.
char dtmf_recognition::classify() {
  goertzel_energies(block, block_samples, coefficients, filter_count, energy);
  int32_t strongest = 0;
  for (int f = 0; f < filter_count; f++) {
    if (energy[f] > strongest) strongest = energy[f];
  }
  if (strongest < silence_floor) return ' ';
  int32_t const limit = strongest / 10;
  int present = 0;
  int only = -1;
  for (int f = 0; f < filter_count; f++) {
    if (energy[f] > limit) {
      present++;
      only = f;
    }
  }
  if (present == 1) return only == fax_filter ? 'F' : '?';
  if (present != 2) return '?';
  int row = -1;
  for (int f = 0; f < 4 && row < 0; f++) {
    if (energy[f] > limit) row = f;
  }
  if (row < 0) return '?';
  for (int f = first_column; f < filter_count; f++) {
    if (energy[f] > limit) return keypad[row][f - first_column];
  }
  return '?';
}

str dtmf_recognition::get_dtmf_nums() {
  str out = recognised;
  recognised.clear();
  return out;
}

int dtmf_recognition::count_history(char c) const {
  return (history[0] == c) + (history[1] == c) + (history[2] == c);
}

char dtmf_recognition::current_tone() const {
  return history[0] == history[1] && history[1] == history[2] ? history[0] : '?';
}

namespace {

// One table per generated frequency: m whole periods in n samples, so that
// the table repeats without a jump. Entry i is 2000 sin(2 pi m i / n),
// truncated toward zero.
struct tone_table {
  std::vector<int16_t> entries;
  tone_table(int n, int m) : entries(n) {
    for (int i = 0; i < n; i++)
      entries[i] = static_cast<int16_t>(2000.0 * std::sin(2.0 * M_PI * m * i / n));
  }
};

enum tone_index { hz697, hz770, hz852, hz941, hz1209, hz1336, hz1477 };

tone_table const* tone_tables() {
  static tone_table const tables[] = {{23, 2}, {52, 5}, {47, 5}, {17, 2},
                                      {53, 8}, {6, 1},  {65, 12}};
  return tables;
}

struct key_tones {
  char character;
  tone_index low;
  tone_index high;
};

constexpr key_tones generator_keys[12] = {
    {'0', hz941, hz1336}, {'1', hz697, hz1209}, {'2', hz697, hz1336}, {'3', hz697, hz1477},
    {'4', hz770, hz1209}, {'5', hz770, hz1336}, {'6', hz770, hz1477}, {'7', hz852, hz1209},
    {'8', hz852, hz1336}, {'9', hz852, hz1477}, {'*', hz941, hz1209}, {'#', hz941, hz1477}};

}  // namespace

str tone_generator_next(tone_generator& state, int key) {
  int16_t out[80] = {};
  if (key < 0 || key > 11) return str(out, sizeof out);
  if (key != state.key) {
    state.low_position = state.high_position = 0;
    state.key = key;
  }
  std::vector<int16_t> const& low = tone_tables()[generator_keys[key].low].entries;
  std::vector<int16_t> const& high = tone_tables()[generator_keys[key].high].entries;
  int const low_size = static_cast<int>(low.size());
  int const high_size = static_cast<int>(high.size());
  for (int16_t& sample : out) {
    sample = static_cast<int16_t>(low[state.low_position] + high[state.high_position]);
    if (++state.low_position >= low_size) state.low_position = 0;
    if (++state.high_position >= high_size) state.high_position = 0;
  }
  return str(out, sizeof out);
}

void tone_generator_reset(tone_generator& state) { state.low_position = state.high_position = 0; }

char tone_generator_char(int key) { return key >= 0 && key <= 11 ? generator_keys[key].character : 0; }

}  // namespace vantrel
