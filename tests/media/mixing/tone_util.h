#pragma once
// Helpers of the tone tests: tones made by sox at a given level, silence,
// seeded white noise, and feeding a detector in pieces.

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/media/audio_test_util.h"

namespace vantrel::test {

using samples = std::vector<int16_t>;

// The peak of a 0 dBm0 sine, in dB below full scale (G.711 reference).
constexpr double dbm0_below_full_scale = 3.14;

// `seconds` of the sum of sines at `freqs`, made by sox at 8 kHz, with each
// tone at `dbm0` (the peak of the sum normalised to that of equal tones in
// phase). sox -D: no dither, so the samples are always the same.
inline samples sox_tones(double seconds, std::vector<int> const& freqs, double dbm0) {
  std::string command = "sox -D -n -r 8000 -c 1 -e signed -b 16 -t raw - synth " + std::to_string(seconds);
  for (int f : freqs) command += " sine " + std::to_string(f);
  double const peak = dbm0 - dbm0_below_full_scale + 20 * std::log10(static_cast<double>(freqs.size()));
  command += " gain -n " + std::to_string(peak) + " 2>/dev/null";
  return samples_of(run(command));
}

// A sine of `freq` Hz at `dbm0`, computed here (any phase, any length).
inline samples sine_dbm0(int n, double freq, double dbm0, double phase = 0) {
  double const amp = 32768 * std::pow(10, (dbm0 - dbm0_below_full_scale) / 20);
  samples s(n);
  for (int i = 0; i < n; i++) s[i] = static_cast<int16_t>(std::lrint(amp * std::sin(2 * M_PI * freq * i / 8000 + phase)));
  return s;
}

inline samples silence(int n) { return samples(n, 0); }

// Gaussian white noise of the given level (its power in dBm0), seeded.
inline samples noise_dbm0(int n, double dbm0, unsigned seed) {
  double const rms = 32768 * std::pow(10, (dbm0 - dbm0_below_full_scale) / 20) / std::sqrt(2.0);
  std::mt19937 generator(seed);
  std::normal_distribution<double> d(0, rms);
  samples s(n);
  for (int i = 0; i < n; i++) {
    double const v = d(generator);
    s[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : std::lrint(v));
  }
  return s;
}

inline samples mixed(samples a, samples const& b) {
  if (a.size() < b.size()) a.resize(b.size(), 0);
  for (size_t i = 0; i < b.size(); i++) {
    int const v = a[i] + b[i];
    a[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }
  return a;
}

inline samples& operator+=(samples& a, samples const& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Feeds `s` to a detector's `feed`-like member in pieces of `piece` samples.
template <class feed_function>
void feed_in_pieces(samples const& s, int piece, feed_function feed) {
  for (size_t at = 0; at < s.size(); at += piece) {
    size_t const n = std::min(s.size() - at, static_cast<size_t>(piece));
    feed(str(s.data() + at, static_cast<int>(n * 2)));
  }
}

}  // namespace vantrel::test
