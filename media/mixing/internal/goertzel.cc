// The fixed-point Goertzel filter bank of the tone detectors.
#include "media/mixing/internal/goertzel.h"

namespace vantrel::mixing_internal {

namespace {

constexpr int most_filters = 9;

template <int count>
void run_bank(int32_t const* x, int n, int32_t const* c, int32_t* energy) {
  int32_t s1[count] = {}, s2[count] = {};
  for (int i = 0; i < n; i++) {
    int32_t const xi = x[i];
    for (int f = 0; f < count; f++) {
      int32_t const feedback = wrap32(int64_t{c[f]} * (s1[f] >> 8)) >> 7;
      int32_t const s = wrap32(int64_t{feedback} + xi - s2[f]);
      s2[f] = s1[f];
      s1[f] = s;
    }
  }
  for (int f = 0; f < count; f++) {
    int32_t const a = s1[f] >> 8, b = s2[f] >> 8;
    int32_t const cross = wrap32(int64_t{wrap32(int64_t{a} * b) >> 15} * c[f]) >> 15;
    energy[f] = wrap32(int64_t{wrap32(int64_t{a} * a) >> 15} + (wrap32(int64_t{b} * b) >> 15) - cross);
  }
}

}  // namespace

void goertzel_energies(int32_t const* x, int n, int32_t const* c, int count, int32_t* energy) {
  // The two banks in use get their own unrolled loop; any other size goes
  // filter by filter.
  if (count == 9) return run_bank<9>(x, n, c, energy);
  if (count == 7) return run_bank<7>(x, n, c, energy);
  for (int f = 0; f < count && f < most_filters; f++) run_bank<1>(x, n, c + f, energy + f);
}

}  // namespace vantrel::mixing_internal
