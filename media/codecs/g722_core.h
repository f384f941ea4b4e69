#pragma once
// The 16 kHz core of ITU-T G.722 at 64 kbit/s (mode 1): the transmit and
// receive quadrature mirror filters and the two sub-band ADPCM coders. Input
// and output are uniform samples at 16 kHz at half the 16-bit level (a
// standard peer's 16-bit sample s is s / 2 here); one octet (higher-band
// code word in bits 7-6, lower-band code word in bits 5-0) stands for each
// pair of samples.
// Thread-safety: a state belongs to one stream and one thread at a time.

#include <cstdint>

namespace vantrel {

// The adaptive predictor and scale factor of one sub-band.
struct g722_band {
  int det = 0;     // scale factor
  int nb = 0;      // its logarithm
  int s = 0;       // signal estimate
  int sz = 0;      // partial signal estimate (zero section)
  int a[3] = {};   // pole coefficients a1, a2 (a[0] unused)
  int b[7] = {};   // zero coefficients b1..b6 (b[0] unused)
  int d[7] = {};   // quantised difference history d1..d6 (d[0] unused)
  int p[3] = {};   // partially reconstructed signal history
  int r[3] = {};   // reconstructed signal history

  void init(int initial_det);
  // Adapts the predictor to a new quantised difference and computes the
  // next estimate; returns the reconstructed signal estimate + difference.
  void update(int dq);
};

struct g722_core_encoder {
  g722_band low, high;
  int x[24] = {};  // transmit filter history, x[0] oldest

  g722_core_encoder() { init(); }
  void init();
  // Two consecutive samples (`first` older) to one octet.
  uint8_t encode(int first, int second);
};

struct g722_core_decoder {
  g722_band low, high;
  int xd[12] = {};  // receive filter histories of difference and sum, [0] newest
  int xs[12] = {};

  g722_core_decoder() { init(); }
  void init();
  // One octet to two consecutive 16 kHz outputs (filter sums >> 12, not
  // limited): out[0] first.
  void decode(uint8_t octet, int out[2]);
};

}  // namespace vantrel
