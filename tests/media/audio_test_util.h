#pragma once
// Helpers of the media tests: test signals, signal-to-noise ratios, running
// the reference tools (python3, sox) and reading and writing files.

#include <stdio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "foundation/str.h"

namespace vantrel::test {

// 10 s at `rate`: 3 s sweep from 100 Hz to 3.9 kHz (scaled with the rate) at
// about -3 dBFS, 3 s of Gaussian noise, 1 s of silence, 3 s of a full-scale
// 500 Hz square.
inline std::vector<int16_t> codec_test_signal(int rate = 8000) {
  std::vector<int16_t> s;
  double phase = 0;
  for (int i = 0; i < 3 * rate; i++) {
    double const f = 100 + 3800.0 * i / (3 * rate) * (rate / 8000.0);
    phase += 2 * M_PI * f / rate;
    s.push_back(static_cast<int16_t>(std::lrint(23000 * std::sin(phase))));
  }
  std::mt19937 generator(1);
  std::normal_distribution<double> noise(0, 6000);
  for (int i = 0; i < 3 * rate; i++) {
    double v = noise(generator);
    v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
    s.push_back(static_cast<int16_t>(std::lrint(v)));
  }
  for (int i = 0; i < rate; i++) s.push_back(0);
  for (int i = 0; i < 3 * rate; i++) s.push_back(((i * 1000 / rate) & 1) ? -32768 : 32767);
  return s;
}

// A tone of `freq` Hz at amplitude `amp`, n samples at 8 kHz.
inline std::vector<int16_t> tone(int n, double freq, double amp, int rate = 8000) {
  std::vector<int16_t> s(n);
  for (int i = 0; i < n; i++) s[i] = static_cast<int16_t>(std::lrint(amp * std::sin(2 * M_PI * freq * i / rate)));
  return s;
}

// SNR in dB of `out` against `ref`, comparing ref[i] with out[i + delay]
// over the overlap from `skip` on.
inline double snr_db(std::vector<int16_t> const& ref, std::vector<int16_t> const& out, int delay = 0,
                     int skip = 0) {
  double signal = 0, noise = 0;
  for (size_t i = skip; i < ref.size() && i + delay < out.size(); i++) {
    double const r = ref[i], o = out[i + delay];
    signal += r * r;
    noise += (r - o) * (r - o);
  }
  return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

// The delay (0..max) at which `out` matches `ref` best.
inline int best_delay(std::vector<int16_t> const& ref, std::vector<int16_t> const& out, int max) {
  int best = 0;
  double best_snr = -1e9;
  for (int d = 0; d <= max; d++) {
    double const v = snr_db(ref, out, d, 800);
    if (v > best_snr) {
      best_snr = v;
      best = d;
    }
  }
  return best;
}

// Standard output of a shell command, and its exit status.
inline std::string run(std::string const& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  int const rc = pclose(p);
  if (status) *status = rc;
  return out;
}

inline std::string read_bytes(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(std::string const& path, void const* data, size_t n) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<char const*>(data), static_cast<std::streamsize>(n));
}

inline std::vector<int16_t> samples_of(std::string const& bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

inline std::vector<int16_t> samples_of(str const& text) {
  std::vector<int16_t> s(text.length() / 2);
  if (!s.empty()) std::memcpy(s.data(), text.get_bytes(), s.size() * 2);
  return s;
}

inline str text_of(std::vector<int16_t> const& s) { return str(s.data(), static_cast<int>(s.size() * 2)); }

}  // namespace vantrel::test
