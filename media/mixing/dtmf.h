#pragma once
// In-band DTMF: `dtmf_recognition` listens to a leg's received 8 kHz linear
// audio, classifies each 20 ms block with nine Goertzel filters (the eight
// DTMF tones and the 1100 Hz fax calling tone) and reports a class once it
// has held for two blocks; `tone_generator_next` makes 10 ms of the dual
// tone of one of the keys 0-9, * and # for a leg's sending path.
// Thread-safety: each object belongs to one call leg and is used under
// srv_run_mutex; the kept gain is a process-wide word written once.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

class dtmf_recognition {
 public:
  static constexpr int block_samples = 160;  // 20 ms
  static constexpr int filter_count = 9;

  dtmf_recognition() { reset(); }
  // Forgets the history, the unfinished block and the unfetched characters.
  void reset();
  // Received 16-bit linear samples (host order); an odd last byte is
  // ignored.
  void feed(str const& samples);
  // The recognised classes in order, emptied: the keys "0"-"9", "*", "#",
  // "A"-"D", "F" for the fax calling tone, a blank for silence and "?" for
  // anything else. The legs skip blanks and "?".
  str get_dtmf_nums();
  // How many of the last three block classes equal c.
  int count_history(char c) const;
  // The class of the last three blocks when they agree, else '?'.
  char current_tone() const;

  // The last finished block, for inspection.
  int32_t const* energies() const { return energy; }
  char const* last_classes() const { return history; }

 private:
  void finish_block();
  char classify();

  int32_t block[block_samples];  // scaled samples of the current block
  int fill = 0;
  str recognised;
  int32_t energy[filter_count] = {};
  char history[3];  // oldest first
};

// The gain of the recogniser in 1/256 (setting dtmf_gain), read at the first
// feed and kept while it is not 0; tests put it back to 0 to read again.
extern int dtmf_gain_kept;

// The generator's state of one sending path.
struct tone_generator {
  int low_position = 0;
  int high_position = 0;
  int key = 0;
};

// 160 bytes: 10 ms of the key's dual tone (keys 0-9, 10 = "*", 11 = "#"),
// continuing the phase of the previous call unless the key changed; 160
// zero bytes, state unchanged, for any other key.
str tone_generator_next(tone_generator& state, int key);
// Both tones back to phase 0; the key stays.
void tone_generator_reset(tone_generator& state);

// The character of a generator key ("0".."9", "*", "#"); 0 for others.
char tone_generator_char(int key);

}  // namespace vantrel
