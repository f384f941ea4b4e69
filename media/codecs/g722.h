#pragma once
// G.722 at 64 kbit/s adapted to 8 kHz linear audio: every 8 kHz sample,
// halved to the core's level, is fed to the 16 kHz core as two samples (the
// mean with the previous sample, then the sample itself), and every decoded
// pair of 16 kHz samples becomes one 8 kHz sample (their sum, back at the
// 16-bit level). One octet therefore stands for one 8 kHz sample, and a tone
// keeps its level through our coder and any standard 16 kHz G.722 peer.
// Thread-safety: a state belongs to one stream and one thread at a time.

#include <cstdint>

#include "media/codecs/g722_core.h"

namespace vantrel {

struct g722_state {
  g722_core_decoder decoder;
  g722_core_encoder encoder;
  int previous = 0;  // previous input sample at the core's level
};

// Both directions to their initial values, previous sample 0.
void g722_init(g722_state& state);
// `count` 16-bit 8 kHz samples to `count` octets.
void g722_encode(g722_state& state, int count, int16_t const* samples, uint8_t* octets);
// `count` octets to `count` 16-bit 8 kHz samples. The output wraps to 16 bits.
void g722_decode(g722_state& state, int count, uint8_t const* octets, int16_t* samples);

}  // namespace vantrel
