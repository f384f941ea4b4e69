#pragma once
// Hang-up tone detection for legs on analog gateway trunks: the gateway
// keeps the dialog up and plays busy, reorder or dial tone when the far end
// hangs up. `tone_detection` classifies each 80 ms block of the received
// 8 kHz audio with seven Goertzel filters (350 to 620 Hz) and raises the
// sticky flag `disconnected` on one unbroken tone of about 3 s or on a
// repeated on/off cadence.
// Thread-safety: each object belongs to one call leg and is used under
// srv_run_mutex; the kept gain is a process-wide word written once.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

class tone_detection {
 public:
  static constexpr int block_samples = 640;  // 80 ms
  static constexpr int filter_count = 7;

  tone_detection() { reset(); }
  // Ready for a new call: no flag, no counts, the default limits.
  void reset();
  // The energy a block needs to count as tone, and the number of cadence
  // changes that must be exceeded to set the flag.
  void set_parameters(int energy_threshold, int cadence_repeat);
  // What a leg does when it is prepared for a new call: reset, then the
  // limits from the settings tone_thres and tone_repeat.
  void prepare_for_call();
  // Received 16-bit linear samples (host order), any whole number of them;
  // an odd last byte is ignored. Ignored while the flag is set.
  void process(str const& samples);
  int disconnected() const { return disconnected_; }

  // For inspection: the state after the last finished block.
  char last_class() const { return last_class_; }
  int run() const { return run_; }
  int cadence() const { return cadence_; }
  int32_t const* powers() const { return power; }
  // Blocks finished since construction (not cleared by reset).
  int64_t blocks() const { return blocks_; }

 private:
  char classify();
  void count_cadence(char c);

  int32_t block[block_samples];  // scaled samples of the current block
  int fill = 0;
  int32_t power[filter_count] = {};
  char last_class_ = 'n';
  int run_ = 0;
  int cadence_ = 0;
  int disconnected_ = 0;
  int repeat = 5;
  int threshold = 50;
  int64_t blocks_ = 0;
};

// The input gain in 1/256 (setting tone_gain), read on first use and kept
// while it is not 0; tests put it back to 0 to read again.
extern int tone_gain_kept;

}  // namespace vantrel
