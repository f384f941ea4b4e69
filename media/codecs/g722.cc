// The 8 kHz adaptation of the G.722 core.
#include "media/codecs/g722.h"

namespace vantrel {

void g722_init(g722_state& state) {
  state.decoder.init();
  state.encoder.init();
  state.previous = 0;
}

void g722_encode(g722_state& state, int count, int16_t const* samples, uint8_t* octets) {
  for (int i = 0; i < count; i++) {
    // Half the 16-bit sample is the level the core's filters and band
    // quantisers work at: a 16-bit tone leaves as a G.722 stream that other
    // decoders give back at the same level.
    int const v = samples[i] / 2;
    int const m = (v + state.previous) / 2;
    state.previous = v;
    octets[i] = state.encoder.encode(m, v);
  }
}

void g722_decode(g722_state& state, int count, uint8_t const* octets, int16_t* samples) {
  for (int i = 0; i < count; i++) {
    int out[2];
    state.decoder.decode(octets[i], out);
    // The mean of the pair, back at the 16-bit level (twice the core's):
    // the sum of the two. Stored modulo 2^16, as the coder's own output is
    // not limited.
    samples[i] = static_cast<int16_t>(static_cast<uint32_t>(out[0] + out[1]));
  }
}

}  // namespace vantrel
