#pragma once
// The Goertzel filter bank shared by the DTMF recogniser and the
// call-progress tone detector: fixed point with 32-bit wrap-around, as the
// detectors were tuned with. Products are formed in 64 bits and cut to 32
// (modular), so loud input wraps the same way on every host without signed
// overflow. Pure functions, no state.

#include <cstdint>

namespace vantrel::mixing_internal {

inline int32_t wrap32(int64_t v) { return static_cast<int32_t>(v); }

// x gain / 256, truncated toward zero and cut to 32 bits.
inline int32_t scale_sample(int x, int gain) { return wrap32(int64_t{x} * gain / 256); }

// Energies of one block of n scaled samples in `count` filters (at most 9)
// of coefficients c[f] = round(2 cos(2 pi f / 8000) 2^15) for frequency f
// at 8 kHz: s = ((c (s1 >> 8)) >> 7) + x - s2 for each sample, then with
// a = s1 >> 8 and b = s2 >> 8: (a a >> 15) + (b b >> 15) - (((a b) >> 15)
// c >> 15). All filters run side by side over the samples, so that their
// independent recurrences overlap in the processor.
void goertzel_energies(int32_t const* x, int n, int32_t const* c, int count, int32_t* energy);

}  // namespace vantrel::mixing_internal
