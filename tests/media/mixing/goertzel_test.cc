// The filter bank of both tone detectors against a plain one-filter loop
// written with unsigned 32-bit arithmetic: equal energies for ordinary and
// for full-scale input (where the products wrap), for both bank sizes.
#include "media/mixing/internal/goertzel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace vantrel {
namespace {

int32_t as_signed(uint32_t v) { return static_cast<int32_t>(v); }

// The recurrence with every product and sum taken modulo 2^32.
int32_t reference_energy(std::vector<int32_t> const& x, int32_t c) {
  int32_t s1 = 0, s2 = 0;
  for (int32_t xi : x) {
    int32_t const feedback = as_signed(static_cast<uint32_t>(c) * static_cast<uint32_t>(s1 >> 8)) >> 7;
    int32_t const s = as_signed(static_cast<uint32_t>(feedback) + static_cast<uint32_t>(xi) - static_cast<uint32_t>(s2));
    s2 = s1;
    s1 = s;
  }
  int32_t const a = s1 >> 8, b = s2 >> 8;
  auto sq = [](int32_t u, int32_t v) { return as_signed(static_cast<uint32_t>(u) * static_cast<uint32_t>(v)) >> 15; };
  int32_t const cross = as_signed(static_cast<uint32_t>(sq(a, b)) * static_cast<uint32_t>(c)) >> 15;
  return as_signed(static_cast<uint32_t>(sq(a, a)) + static_cast<uint32_t>(sq(b, b)) - static_cast<uint32_t>(cross));
}

// The same in 64 bits without any wrap, to show that a row did wrap.
int64_t wide_energy(std::vector<int32_t> const& x, int64_t c) {
  int64_t s1 = 0, s2 = 0;
  for (int32_t xi : x) {
    int64_t const s = ((c * (s1 >> 8)) >> 7) + xi - s2;
    s2 = s1;
    s1 = s;
  }
  int64_t const a = s1 >> 8, b = s2 >> 8;
  return ((a * a) >> 15) + ((b * b) >> 15) - ((((a * b) >> 15) * c) >> 15);
}

TEST(goertzel, bank_equals_the_single_filter_with_32_bit_wrap) {
  int32_t const dtmf[9] = {55959, 53913, 51403, 48438, 42562, 38145, 32649, 26169, 18630};
  int32_t const progress[7] = {63075, 62328, 61919, 61662, 61485, 60934, 57918};
  struct signal {
    char const* name;
    double freq;
    double amp;  // after the gain
    int n;
  };
  signal const signals[] = {{"quiet 770 Hz", 770, 3000, 160},   {"full scale 697 Hz x2", 697, 65534, 160},
                            {"full scale 425 Hz", 425, 32767, 640}, {"noise", 0, 40000, 640},
                            {"full scale 1633 Hz x4", 1633, 131068, 160},
                            {"full scale 697 Hz x8", 697, 262136, 160}};
  std::mt19937 generator(5);
  std::normal_distribution<double> noise(0, 1);
  bool wrapped = false;
  for (signal const& s : signals) {
    std::vector<int32_t> x(s.n);
    for (int i = 0; i < s.n; i++)
      x[i] = static_cast<int32_t>(s.amp * (s.freq > 0 ? std::sin(2 * M_PI * s.freq * i / 8000) : noise(generator)));
    for (auto [c, count] : {std::pair{dtmf, 9}, std::pair{progress, 7}}) {
      int32_t energy[9];
      mixing_internal::goertzel_energies(x.data(), s.n, c, count, energy);
      for (int f = 0; f < count; f++) {
        EXPECT_EQ(energy[f], reference_energy(x, c[f])) << s.name << ", coefficient " << c[f];
        if (energy[f] != wide_energy(x, c[f])) wrapped = true;
      }
    }
  }
  // The loud rows do reach the wrap-around.
  EXPECT_TRUE(wrapped);
}

}  // namespace
}  // namespace vantrel
