// G.729 Annex A encoder: pre-processing, LP analysis and LSP quantisation,
// perceptual weighting, open-loop and closed-loop pitch, the algebraic
// codebook and the gain quantiser.
#include <cstring>
#include <initializer_list>

#include "media/codecs/g729.h"
#include "media/codecs/g729_tables.h"

namespace vantrel {

void g729_pre_process(int16_t* samples, int count) {
  int16_t* const m = g729_current_state->pre_process_memory;  // y2 hi, y2 lo, y1 hi, y1 lo, x1, x2
  for (int i = 0; i < count; i++) {
    int16_t const x0 = samples[i];
    int64_t acc =
        static_cast<int64_t>(g729_mpy_32_16(m[2], m[3], 7807)) + g729_mpy_32_16(m[0], m[1], -3733);
    acc += 2 * (1899 * static_cast<int64_t>(x0) - 3798 * static_cast<int64_t>(m[4]) +
                1899 * static_cast<int64_t>(m[5]));
    int32_t const y = g729_shl32(g729_w32(acc), 3);
    samples[i] = g729_round(y);
    m[5] = m[4];
    m[4] = x0;
    m[0] = m[2];
    m[1] = m[3];
    g729_split(y, m[2], m[3]);
  }
}

int16_t g729_pitch_parity(int index) {
  int sum = 1;
  for (int bit = 2; bit <= 7; bit++) sum += (index >> bit) & 1;
  return static_cast<int16_t>(sum & 1);
}

namespace {}  // namespace

int g729_autocorrelation(int16_t const* speech, int32_t r[11]) {
  int divisions = 0;
  int16_t y[240];
  for (int i = 0; i < 240; i++) y[i] = g729_mult_r(speech[i], g729_lp_window[i]);
  int64_t sum;
  for (;;) {
    sum = 1;
    bool overflow = false;
    for (int i = 0; i < 240 && !overflow; i++) {
      sum += 2 * static_cast<int64_t>(y[i]) * y[i];
      overflow = sum > INT32_MAX;
    }
    if (!overflow) break;
    g729_overflow = 1;
    divisions++;
    for (int16_t& v : y) v = static_cast<int16_t>(v / 4);  // toward zero
  }
  int const norm = g729_norm32(static_cast<int32_t>(sum));
  r[0] = static_cast<int32_t>(sum) << norm;
  for (int k = 1; k <= 10; k++) {
    uint32_t c = 0;
    for (int j = 0; j < 240 - k; j++) c += static_cast<uint32_t>(y[j] * y[j + k]);
    int32_t const doubled = static_cast<int32_t>(2 * c);
    int32_t const shifted = g729_shl32(doubled, norm);
    int16_t hi;
    int16_t lo;
    g729_split(shifted, hi, lo);
    r[k] = g729_mpy_32_16(hi, lo, g729_lag_window[k]);
  }
  return divisions;
}

namespace {

// |num| / den in Q31 for den > 0, limited to 2^31 - 1.
int32_t divide_q31(int64_t num, int32_t den) {
  int64_t const q = (num << 31) / den;
  return q > INT32_MAX ? INT32_MAX : static_cast<int32_t>(q);
}

int32_t q31_product(int32_t a, int32_t b) {
  return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 31);
}

}  // namespace

bool g729_levinson(int32_t const r[11], int16_t a[11], int16_t rc[2]) {
  int32_t coef[11] = {};  // Q27
  int32_t next[11];
  int16_t first[2] = {};
  int32_t k = divide_q31(r[1] < 0 ? -static_cast<int64_t>(r[1]) : r[1], r[0]);
  if (r[1] > 0) k = -k;
  first[0] = static_cast<int16_t>(k >> 16);
  coef[1] = k >> 4;
  int32_t k2 = q31_product(k, k);
  if (k2 < 0) k2 = -k2;
  int32_t alpha = q31_product(r[0], INT32_MAX - k2);
  int alpha_exp = g729_norm32(alpha);
  alpha <<= alpha_exp;
  for (int i = 2; i <= 10; i++) {
    int64_t t = 0;
    for (int j = 1; j < i; j++) t += (static_cast<int64_t>(r[j]) * coef[i - j]) >> 31;
    t = t * 16 + r[i];
    int64_t const magnitude = t < 0 ? -t : t;
    int64_t kk = alpha > 0 ? (magnitude << 31) / alpha : INT64_MAX / 4;
    if (t > 0) kk = -kk;
    kk = alpha_exp >= 0 && alpha_exp < 32 ? kk << alpha_exp : kk;
    if (kk > INT32_MAX) kk = INT32_MAX;
    if (kk < INT32_MIN) kk = INT32_MIN;
    k = static_cast<int32_t>(kk);
    int16_t const high = static_cast<int16_t>(k >> 16);
    if (high > 32750 || high < -32750) return false;
    if (i == 2) first[1] = high;
    for (int j = 1; j < i; j++)
      next[j] = g729_w32(static_cast<int64_t>(coef[j]) + q31_product(k, coef[i - j]));
    next[i] = k >> 4;
    k2 = q31_product(k, k);
    if (k2 < 0) k2 = -k2;
    alpha = q31_product(alpha, INT32_MAX - k2);
    int const n = g729_norm32(alpha);
    alpha <<= n;
    alpha_exp += n;
    for (int j = 1; j <= i; j++) coef[j] = next[j];
  }
  a[0] = 4096;
  for (int i = 1; i <= 10; i++) a[i] = g729_w16((static_cast<int64_t>(coef[i]) + (1 << 14)) >> 15);
  rc[0] = first[0];
  rc[1] = first[1];
  return true;
}

namespace {

// Chebyshev evaluation of a 5th-order sum or difference polynomial (Q11) at
// x (Q15); Q14, saturating (and setting the overflow flag).
int16_t chebyshev(int16_t x, int16_t const f[6]) {
  int64_t b2 = int64_t{1} << 24;
  int64_t b1 = (static_cast<int64_t>(x) << 10) + (static_cast<int64_t>(f[1]) << 13);
  for (int i = 2; i < 5; i++) {
    int64_t const b0 = ((b1 * x) >> 14) - b2 + (static_cast<int64_t>(f[i]) << 13);
    b2 = b1;
    b1 = b0;
  }
  int64_t v = (((b1 * x) >> 15) - b2 + (static_cast<int64_t>(f[5]) << 12)) * 64;
  if (v > INT32_MAX) {
    g729_overflow = 1;
    v = INT32_MAX;
  } else if (v < INT32_MIN) {
    g729_overflow = 1;
    v = INT32_MIN;
  }
  return static_cast<int16_t>(v >> 16);
}

// LP filter to LSPs by the root search on the cosine grid; false when fewer
// than 10 roots are found.
bool lp_to_lsp(int16_t const a[11], int16_t lsp[10]) {
  int16_t f1[6];
  int16_t f2[6];
  f1[0] = 2048;
  f2[0] = 2048;
  for (int i = 0; i < 5; i++) {
    f1[i + 1] = g729_w16(((a[i + 1] + a[10 - i]) >> 1) - f1[i]);
    f2[i + 1] = g729_w16(((a[i + 1] - a[10 - i]) >> 1) + f2[i]);
  }
  int found = 0;
  bool odd = false;
  int16_t xlow = g729_lsp_grid[0];
  int16_t ylow = chebyshev(xlow, f1);
  int j = 0;
  while (found < 10 && j < 50) {
    j++;
    int16_t xhigh = xlow;
    int16_t yhigh = ylow;
    xlow = g729_lsp_grid[j];
    ylow = chebyshev(xlow, odd ? f2 : f1);
    if (static_cast<int64_t>(ylow) * yhigh > 0) continue;
    for (int b = 0; b < 2; b++) {
      int16_t const xmid = static_cast<int16_t>((xlow >> 1) + (xhigh >> 1));
      int16_t const ymid = chebyshev(xmid, odd ? f2 : f1);
      if (static_cast<int64_t>(ylow) * ymid <= 0) {
        yhigh = ymid;
        xhigh = xmid;
      } else {
        ylow = ymid;
        xlow = xmid;
      }
    }
    int16_t xint = xlow;
    if (yhigh != ylow)
      xint = g729_w16(xlow - static_cast<int64_t>(ylow) * (xhigh - xlow) / (yhigh - ylow));
    lsp[found++] = xint;
    xlow = xint;
    odd = !odd;
    ylow = chebyshev(xlow, odd ? f2 : f1);
  }
  return found == 10;
}

// LSPs (Q15 cosines) to LSFs (Q13 radians), the inverse of g729_lsf_to_lsp.
void lsp_to_lsf(int16_t const lsp[10], int16_t lsf[10]) {
  for (int i = 0; i < 10; i++) {
    int index = 0;
    while (index < 63 && g729_cosine[index + 1] >= lsp[i]) index++;
    int const step = g729_cosine[index] - g729_cosine[index + 1];
    int position = index * 256 + ((g729_cosine[index] - lsp[i]) * 256) / step;
    if (position < 0) position = 0;
    if (position > 16384) position = 16384;
    lsf[i] = static_cast<int16_t>((position * 25736) >> 14);
  }
}

// Weights of the LSF quantiser error, normalised.
void lsf_weights(int16_t const lsf[10], int16_t w[10]) {
  int16_t d[10];
  d[0] = g729_w16(lsf[1] - (1029 + 8192));
  for (int i = 1; i < 9; i++) d[i] = g729_w16(lsf[i + 1] - lsf[i - 1] - 8192);
  d[9] = g729_w16((23677 - 8192) - lsf[8]);
  for (int i = 0; i < 10; i++) {
    if (d[i] > 0) {
      w[i] = 2048;
    } else {
      int16_t const sq = g729_high(g729_shl32(g729_mul2(d[i], d[i]), 2));     // Q13
      int16_t const scaled = g729_high(g729_shl32(g729_mul2(sq, 20480), 2));  // x 10, Q11
      w[i] = g729_w16(scaled + 2048);
    }
  }
  w[4] = g729_high(g729_shl32(g729_mul2(w[4], 19661), 1));  // x 1.2
  w[5] = g729_high(g729_shl32(g729_mul2(w[5], 19661), 1));
  int16_t largest = 0;
  for (int i = 0; i < 10; i++) {
    if (w[i] > largest) largest = w[i];
  }
  int const shift = g729_norm16(largest);
  for (int i = 0; i < 10; i++) w[i] = g729_w16(w[i] << shift);
}

// The switched-MA two-stage quantiser: parameters 1 and 2 and the quantised
// LSFs; the predictor memory takes the chosen vector.
void quantise_lsf(g729_state& s, int16_t const lsf[10], int16_t lsf_q[10], int16_t& p1,
                  int16_t& p2) {
  int16_t w[10];
  lsf_weights(lsf, w);
  int first[2];
  int lower[2];
  int upper[2];
  int64_t distortion[2];
  for (int mode = 0; mode < 2; mode++) {
    // Target of the codebooks: the prediction taken out.
    int16_t target[10];
    for (int j = 0; j < 10; j++) {
      int64_t acc = static_cast<int64_t>(lsf[j]) << 16;
      for (int k = 0; k < 4; k++)
        acc -=
            2 * static_cast<int64_t>(s.encoder_lsp_memory[k][j]) * g729_lsp_predictor[mode][k][j];
      int16_t const t = g729_high(g729_w32(acc));
      target[j] = g729_high(g729_shl32(g729_mul2(t, g729_lsp_predictor_sum_inverse[mode][j]), 3));
    }
    // First stage: nearest vector.
    int64_t best = INT64_MAX;
    int choice = 0;
    for (int c = 0; c < 128; c++) {
      int64_t d = 0;
      for (int j = 0; j < 10; j++) {
        int const diff = target[j] - g729_lsp_stage1[c][j];
        d += static_cast<int64_t>(diff) * diff;
      }
      if (d < best) {
        best = d;
        choice = c;
      }
    }
    first[mode] = choice;
    // Second stage, lower and upper halves, weighted.
    int picks[2] = {0, 0};
    for (int half = 0; half < 2; half++) {
      int64_t best_half = INT64_MAX;
      for (int c = 0; c < 32; c++) {
        int64_t d = 0;
        for (int j = 5 * half; j < 5 * half + 5; j++) {
          int16_t const diff =
              g729_w16(target[j] - g729_lsp_stage1[choice][j] - g729_lsp_stage2[c][j]);
          d += 2 * static_cast<int64_t>(g729_mult(w[j], diff)) * diff;
        }
        if (d < best_half) {
          best_half = d;
          picks[half] = c;
        }
      }
    }
    lower[mode] = picks[0];
    upper[mode] = picks[1];
    int16_t buf[10];
    for (int j = 0; j < 5; j++)
      buf[j] = g729_w16(g729_lsp_stage1[choice][j] + g729_lsp_stage2[picks[0]][j]);
    g729_spread_lsf(buf, 10, 1, 4);
    for (int j = 5; j < 10; j++)
      buf[j] = g729_w16(g729_lsp_stage1[choice][j] + g729_lsp_stage2[picks[1]][j]);
    g729_spread_lsf(buf, 10, 5, 9);
    g729_spread_lsf(buf, 5, 1, 9);
    // Weighted error after prediction.
    int64_t total = 0;
    for (int j = 0; j < 10; j++) {
      int16_t const diff = g729_mult(g729_w16(buf[j] - target[j]), g729_lsp_predictor_sum[mode][j]);
      int16_t const weighted = g729_high(g729_shl32(g729_mul2(w[j], diff), 4));
      total += 2 * static_cast<int64_t>(weighted) * diff;
    }
    distortion[mode] = total;
  }
  int const mode = distortion[1] < distortion[0] ? 1 : 0;
  p1 = static_cast<int16_t>((mode << 7) | first[mode]);
  p2 = static_cast<int16_t>((lower[mode] << 5) | upper[mode]);
  g729_quantised_lsf(mode, first[mode], lower[mode], upper[mode], s.encoder_lsp_memory, lsf_q);
}

// Open-loop pitch delay of the frame from the weighted speech (143 past
// samples before w[0]).
int open_loop_pitch(int16_t const* w) {
  int16_t buffer[223];
  int16_t* const x = buffer + 143;
  int64_t sum = 0;
  bool overflow = false;
  for (int i = -143; i < 80; i += 2) {
    sum += 2 * static_cast<int64_t>(w[i]) * w[i];
    if (sum > INT32_MAX) overflow = true;
  }
  if (overflow) {
    g729_overflow = 1;
    for (int i = -143; i < 80; i++) x[i] = static_cast<int16_t>(w[i] >> 3);
  } else if (sum < (1 << 20)) {
    for (int i = -143; i < 80; i++) x[i] = g729_w16(w[i] * 8);
  } else {
    for (int i = -143; i < 80; i++) x[i] = w[i];
  }
  auto correlation = [x](int delay) {
    uint32_t c = 0;
    for (int j = 0; j < 80; j += 2) c += static_cast<uint32_t>(x[j] * x[j - delay]);
    return static_cast<int32_t>(2 * c);
  };
  // Best delay of a range and its correlation normalised by the energy.
  auto section = [&](int from, int to, int step, int& best_delay) {
    int32_t best = INT32_MIN;
    best_delay = from;
    for (int d = from; d < to; d += step) {
      int32_t const c = correlation(d);
      if (c > best) {
        best = c;
        best_delay = d;
      }
    }
    if (step == 2) {
      int const centre = best_delay;
      for (int d : {centre + 1, centre - 1}) {
        int32_t const c = correlation(d);
        if (c > best) {
          best = c;
          best_delay = d;
        }
      }
    }
    int64_t energy = 1;
    for (int j = 0; j < 80; j += 2)
      energy += 2 * static_cast<int64_t>(x[j - best_delay]) * x[j - best_delay];
    int32_t const inverse = g729_inv_sqrt(g729_w32(energy));
    return g729_w16((static_cast<int64_t>(best) * inverse) >> 31);
  };
  int t1;
  int t2;
  int t3;
  int16_t max1 = section(20, 40, 1, t1);
  int16_t max2 = section(40, 80, 1, t2);
  int16_t const max3 = section(80, 143, 2, t3);
  // Favour submultiples.
  int diff = 2 * t2 - t3;
  if ((diff < 0 ? -diff : diff) < 5) max2 = g729_w16(max2 + (max3 >> 2));
  diff += t2;
  if ((diff < 0 ? -diff : diff) < 7) max2 = g729_w16(max2 + (max3 >> 2));
  diff = 2 * t1 - t2;
  if ((diff < 0 ? -diff : diff) < 5) max1 = g729_w16(max1 + g729_mult(max2, 6554));
  diff += t1;
  if ((diff < 0 ? -diff : diff) < 7) max1 = g729_w16(max1 + g729_mult(max2, 6554));
  if (max1 < max2) {
    max1 = max2;
    t1 = t2;
  }
  if (max1 < max3) t1 = t3;
  return t1;
}

// Correlation of the target with the impulse response, scaled to 13 bits.
void correlate_target(int16_t const h[40], int16_t const x[40], int16_t d[40]) {
  int32_t y[40];
  int32_t largest = 0;
  for (int i = 0; i < 40; i++) {
    uint32_t c = 0;
    for (int j = i; j < 40; j++) c += static_cast<uint32_t>(x[j] * h[j - i]);
    y[i] = static_cast<int32_t>(2 * c);
    int32_t const magnitude = y[i] == INT32_MIN ? INT32_MAX : (y[i] < 0 ? -y[i] : y[i]);
    if (magnitude > largest) largest = magnitude;
  }
  int n = g729_norm32(largest);
  if (n > 16) n = 16;
  int const shift = 18 - n;
  for (int i = 0; i < 40; i++) d[i] = g729_w16(y[i] >> shift);
}

int64_t dot(int16_t const* a, int16_t const* b) {
  int64_t s = 0;
  for (int i = 0; i < 40; i++) s += static_cast<int64_t>(a[i]) * b[i];
  return s;
}

// Closed-loop pitch: integer delay in t0_min..t0_max, then thirds around
// it; the chosen adaptive vector is left in exc[0..39].
int closed_loop_pitch(int16_t* exc, int16_t const xn[40], int16_t const h[40], int t0_min,
                      int t0_max, bool first, int& fraction) {
  int16_t d[40];
  correlate_target(h, xn, d);
  int64_t best = INT64_MIN;
  int t0 = t0_min;
  for (int t = t0_min; t <= t0_max; t++) {
    int64_t const c = g729_w32(2 * dot(d, exc - t));
    if (c > best) {
      best = c;
      t0 = t;
    }
  }
  g729_adaptive_vector(exc, t0, 0);
  fraction = 0;
  if (first && t0 > 84) return t0;
  best = g729_w32(2 * dot(d, exc));
  int16_t kept[40];
  std::memcpy(kept, exc, sizeof kept);
  for (int f : {-1, 1}) {
    g729_adaptive_vector(exc, t0, f);
    int64_t const c = g729_w32(2 * dot(d, exc));
    if (c > best) {
      best = c;
      fraction = f;
      std::memcpy(kept, exc, sizeof kept);
    }
  }
  std::memcpy(exc, kept, sizeof kept);
  return t0;
}

}  // namespace

int16_t g729_pitch_gain(int16_t const xn[40], int16_t const y[40]) {
  uint32_t energy_sum = 1;
  for (int i = 0; i < 40; i++) energy_sum += 2 * static_cast<uint32_t>(y[i] * y[i]);
  int32_t const energy = static_cast<int32_t>(energy_sum);
  int exp_yy = g729_norm32(energy);
  int16_t const yy = g729_round(g729_shl32(energy, exp_yy));
  int64_t c = 0;
  bool overflow = false;
  for (int i = 0; i < 40 && !overflow; i++) {
    c += 2 * static_cast<int64_t>(xn[i]) * y[i];
    overflow = c > INT32_MAX || c < INT32_MIN;
  }
  int exp_xy;
  int16_t xy;
  if (!overflow) {
    exp_xy = g729_norm32(static_cast<int32_t>(c));
    xy = g729_round(g729_shl32(static_cast<int32_t>(c), exp_xy));
  } else {
    g729_overflow = 1;
    int64_t c2 = 0;
    for (int i = 0; i < 40; i++) c2 += 2 * static_cast<int64_t>(xn[i]) * (y[i] >> 2);
    int32_t const v = g729_w32(c2);
    exp_xy = g729_norm32(v) - 2;
    xy = g729_round(g729_shl32(v, exp_xy + 2));
  }
  if (xy <= 0) return 0;
  int16_t gain = g729_div(static_cast<int16_t>(xy >> 1), yy);
  gain = g729_shr16(gain, exp_xy - exp_yy);
  if (gain > 19661) gain = 19661;
  return gain;
}

namespace {

// Whether the stored excitation error energies call for taming at this delay.
bool taming_needed(g729_state const& s, int t0, int fraction) {
  int const t1 = fraction > 0 ? t0 + 1 : t0;
  int i = t1 - 50;
  if (i < 0) i = 0;
  int const zone1 = i / 40;
  int const zone2 = (t1 + 8) / 40;
  int32_t worst = -1;
  for (int z = zone2; z >= zone1; z--) {
    if (s.taming_energies[z] > worst) worst = s.taming_energies[z];
  }
  return worst > 983040000;
}

void update_taming(g729_state& s, int16_t gain, int t0) {
  int32_t worst = -1;
  auto grow = [gain](int32_t e) {
    int16_t hi;
    int16_t lo;
    g729_split(e, hi, lo);
    return g729_w32(static_cast<int64_t>(g729_shl32(g729_mpy_32_16(hi, lo, gain), 1)) + 0x4000);
  };
  int const n = t0 - 40;
  if (n < 0) {
    int32_t const once = grow(s.taming_energies[0]);
    if (once > worst) worst = once;
    int32_t const twice = grow(once);
    if (twice > worst) worst = twice;
  } else {
    for (int z = n / 40; z <= (t0 - 1) / 40; z++) {
      int32_t const e = grow(s.taming_energies[z]);
      if (e > worst) worst = e;
    }
  }
  std::memmove(s.taming_energies + 1, s.taming_energies, 3 * sizeof(int32_t));
  s.taming_energies[0] = worst;
}

// Four-pulse algebraic codebook by depth-first search. h is the impulse
// response already sharpened; gives the parameters, the codevector (not yet
// sharpened) and its filtered version.
void fixed_codebook(int16_t const xn2[40], int16_t const h[40], int16_t code[40], int16_t y[40],
                    int16_t& c_index, int16_t& s_index) {
  int16_t d[40];
  correlate_target(h, xn2, d);
  // Correlation matrix of the scaled impulse response.
  int64_t energy = 0;
  for (int i = 0; i < 40; i++) energy += 2 * static_cast<int64_t>(h[i]) * h[i];
  int16_t hs[40];
  int32_t const e32 = g729_w32(energy);
  if (g729_high(e32) > 32000) {
    for (int i = 0; i < 40; i++) hs[i] = static_cast<int16_t>(h[i] >> 1);
  } else {
    int const k = g729_norm32(e32) >> 1;
    for (int i = 0; i < 40; i++) hs[i] = g729_w16(h[i] * (1 << k));
  }
  int sign[40];
  int64_t magnitude[40];
  for (int i = 0; i < 40; i++) {
    sign[i] = d[i] >= 0 ? 1 : -1;
    magnitude[i] = d[i] >= 0 ? d[i] : -static_cast<int64_t>(d[i]);
  }
  // rr holds the correlations with the signs of both pulses applied (the
  // diagonal is unsigned).
  int64_t rr[40][40];
  for (int lag = 0; lag < 40; lag++) {
    int64_t acc = 0;
    for (int m = 0; m + lag < 40; m++) {
      acc += static_cast<int64_t>(hs[m]) * hs[m + lag];
      // rr(i, i + lag) sums over n = i + lag .. 39, that is m = 0 .. 39 - i - lag.
      int const i = 39 - lag - m;
      int64_t const signed_acc = sign[i] == sign[i + lag] ? acc : -acc;
      rr[i][i + lag] = signed_acc;
      rr[i + lag][i] = signed_acc;
    }
  }
  auto cross = [&](int a, int b) { return rr[a][b]; };
  // The best set so far: numerator (sum of |d|)^2 over the energy.
  __int128 best_num = -1;
  __int128 best_den = 1;
  int best[4] = {0, 1, 2, 3};
  auto better = [](__int128 num, __int128 den, __int128 bnum, __int128 bden) {
    return num * bden > bnum * den;
  };
  // Two positions of a track with the largest |d|.
  auto two_largest = [&](int track, int out[2]) {
    out[0] = -1;
    out[1] = -1;
    for (int p = track; p < 40; p += 5) {
      if (out[0] < 0 || magnitude[p] > magnitude[out[0]]) {
        out[1] = out[0];
        out[0] = p;
      } else if (out[1] < 0 || magnitude[p] > magnitude[out[1]]) {
        out[1] = p;
      }
    }
  };
  // pulses[k] for track order; first the pair (ta, tb) with ta from its two
  // largest, then the pair (tc, td) over all positions.
  auto search = [&](int ta, int tb, int tc, int td, int ka, int kb, int kc, int kd) {
    int starts[2];
    two_largest(ta, starts);
    __int128 pnum = -1;
    __int128 pden = 1;
    int pa = starts[0];
    int pb = tb;
    for (int a : starts) {
      for (int b = tb; b < 40; b += 5) {
        int64_t const s = magnitude[a] + magnitude[b];
        int64_t const e = rr[a][a] + rr[b][b] + 2 * cross(a, b);
        if (e > 0 && better(static_cast<__int128>(s) * s, e, pnum, pden)) {
          pnum = static_cast<__int128>(s) * s;
          pden = e;
          pa = a;
          pb = b;
        }
      }
    }
    int64_t const s0 = magnitude[pa] + magnitude[pb];
    int64_t const e0 = rr[pa][pa] + rr[pb][pb] + 2 * cross(pa, pb);
    for (int c = tc; c < 40; c += 5) {
      int64_t const s1 = s0 + magnitude[c];
      int64_t const e1 = e0 + rr[c][c] + 2 * (cross(c, pa) + cross(c, pb));
      for (int dd = td; dd < 40; dd += 5) {
        int64_t const s2 = s1 + magnitude[dd];
        int64_t const e2 = e1 + rr[dd][dd] + 2 * (cross(dd, pa) + cross(dd, pb) + cross(dd, c));
        if (e2 > 0 && better(static_cast<__int128>(s2) * s2, e2, best_num, best_den)) {
          best_num = static_cast<__int128>(s2) * s2;
          best_den = e2;
          best[ka] = pa;
          best[kb] = pb;
          best[kc] = c;
          best[kd] = dd;
        }
      }
    }
  };
  for (int t = 3; t <= 4; t++) {
    search(2, t, 0, 1, 2, 3, 0, 1);
    search(t, 0, 1, 2, 3, 0, 1, 2);
  }
  std::memset(code, 0, 40 * sizeof(int16_t));
  std::memset(y, 0, 40 * sizeof(int16_t));
  int signs = 0;
  for (int k = 0; k < 4; k++) {
    int const p = best[k];
    bool const positive = sign[p] > 0;
    if (positive) signs |= 1 << k;
    code[p] = positive ? 8191 : -8192;
    for (int n = p; n < 40; n++) y[n] = g729_w16(positive ? y[n] + h[n - p] : y[n] - h[n - p]);
  }
  int const track4 = best[3] % 5 == 4 ? 1 : 0;
  c_index = static_cast<int16_t>((best[0] / 5) | ((best[1] / 5) << 3) | ((best[2] / 5) << 6) |
                                 (track4 << 9) | ((best[3] / 5) << 10));
  s_index = static_cast<int16_t>(signs);
}

// Gain quantiser: the pair of codebook entries whose gains rebuild the target
// best; returns the 7-bit parameter and the quantised gains.
int16_t quantise_gains(g729_state& s, int16_t const code[40], int16_t const xn[40],
                       int16_t const y1[40], int16_t const y2[40], bool tamed, int16_t& gp,
                       int16_t& gc) {
  int16_t predicted;
  int16_t exponent;
  g729_predict_gain(s.encoder_energies, code, predicted, exponent);
  int64_t const e1 = dot(y1, y1);
  int64_t const c1 = dot(xn, y1);
  int64_t const e2 = dot(y2, y2);
  int64_t const c2 = dot(xn, y2);
  int64_t const c12 = dot(y1, y2);
  __int128 best = 0;
  bool any = false;
  int first = 0;
  int second = 0;
  for (int a = 0; a < 8; a++) {
    for (int b = 0; b < 16; b++) {
      int64_t const p = g729_gain_stage1[a][0] + g729_gain_stage2[b][0];  // Q14
      if (tamed && p >= 16383) continue;
      int64_t const q = g729_code_gain(a, b, predicted, exponent);  // Q1
      // |16384 xn - p y1 - 2 q y2|^2 without the constant term.
      __int128 const d = -static_cast<__int128>(32768) * p * c1 -
                         static_cast<__int128>(65536) * q * c2 + static_cast<__int128>(p * p) * e1 +
                         static_cast<__int128>(4 * q * q) * e2 +
                         static_cast<__int128>(4 * p * q) * c12;
      if (!any || d < best) {
        any = true;
        best = d;
        first = a;
        second = b;
      }
    }
  }
  gp = g729_w16(g729_gain_stage1[first][0] + g729_gain_stage2[second][0]);
  gc = g729_code_gain(first, second, predicted, exponent);
  g729_update_energies(s.encoder_energies, first, second);
  return static_cast<int16_t>(g729_gain_stage1_map[first] * 16 + g729_gain_stage2_map[second]);
}

}  // namespace

void g729_coder(int16_t parameters[11]) {
  g729_state& s = *g729_current_state;
  // LP analysis and LSPs.
  int32_t r[11];
  (void)g729_autocorrelation(s.speech_window, r);
  int16_t a[11];
  int16_t rc[2];
  if (g729_levinson(r, a, rc)) {
    std::memcpy(s.previous_lp, a, sizeof a);
    s.previous_reflection[0] = rc[0];
    s.previous_reflection[1] = rc[1];
  } else {
    std::memcpy(a, s.previous_lp, sizeof a);
  }
  int16_t lsp[10];
  if (!lp_to_lsp(a, lsp)) std::memcpy(lsp, s.encoder_lsp, sizeof lsp);
  int16_t lsf[10];
  lsp_to_lsf(lsp, lsf);
  int16_t lsf_q[10];
  quantise_lsf(s, lsf, lsf_q, parameters[0], parameters[1]);
  int16_t lsp_q[10];
  g729_lsf_to_lsp(lsf_q, lsp_q);
  int16_t middle[10];
  for (int i = 0; i < 10; i++)
    middle[i] = g729_w16((s.encoder_lsp_quantised[i] >> 1) + (lsp_q[i] >> 1));
  int16_t aq[2][11];
  g729_lsp_to_lp(middle, aq[0]);
  g729_lsp_to_lp(lsp_q, aq[1]);
  int16_t ap[2][11];
  g729_weight_lp(aq[0], 24576, ap[0]);
  g729_weight_lp(aq[1], 24576, ap[1]);
  std::memcpy(s.encoder_lsp, lsp, sizeof lsp);
  std::memcpy(s.encoder_lsp_quantised, lsp_q, sizeof lsp_q);

  // Residual into the excitation, weighted speech of the frame.
  int16_t* const exc = s.encoder_excitation_current;
  int16_t* const wsp = s.weighted_current;
  for (int sub = 0; sub < 2; sub++) {
    g729_residual(aq[sub], s.speech_frame + 40 * sub, exc + 40 * sub, 40);
    int16_t cascaded[11];
    cascaded[0] = 4096;
    for (int i = 1; i <= 10; i++)
      cascaded[i] = g729_w16(ap[sub][i] - g729_mult(ap[sub][i - 1], 22938));
    g729_synthesis(cascaded, exc + 40 * sub, wsp + 40 * sub, 40, s.weighting_memory, true);
  }
  int const open_loop = open_loop_pitch(wsp);
  int t0_min = open_loop - 3;
  if (t0_min < 20) t0_min = 20;
  int t0_max = t0_min + 6;
  if (t0_max > 143) {
    t0_max = 143;
    t0_min = 137;
  }

  int16_t* p = parameters + 2;
  for (int sub = 0; sub < 2; sub++) {
    int16_t* const e = exc + 40 * sub;
    int16_t h[40] = {4096};
    g729_synthesis(ap[sub], h, h, 40, s.zero_memory, false);
    int16_t xn[40];
    g729_synthesis(ap[sub], e, xn, 40, s.target_memory, false);
    int fraction;
    int const t0 = closed_loop_pitch(e, xn, h, t0_min, t0_max, sub == 0, fraction);
    int index;
    if (sub == 0) {
      index = t0 <= 85 ? 3 * t0 - 58 + fraction : t0 + 112;
      t0_min = t0 - 5;
      if (t0_min < 20) t0_min = 20;
      t0_max = t0_min + 9;
      if (t0_max > 143) {
        t0_max = 143;
        t0_min = 134;
      }
      *p++ = static_cast<int16_t>(index);
      *p++ = g729_pitch_parity(index);
    } else {
      index = 3 * (t0 - t0_min) + fraction + 2;
      *p++ = static_cast<int16_t>(index);
    }
    int16_t y1[40];
    g729_synthesis(ap[sub], e, y1, 40, s.zero_memory, false);
    int16_t gain = g729_pitch_gain(xn, y1);
    bool const tamed = taming_needed(s, t0, fraction);
    if (tamed && gain > 15564) gain = 15564;
    int16_t xn2[40];
    for (int i = 0; i < 40; i++) xn2[i] = g729_w16(xn[i] - ((y1[i] * gain) >> 14));
    if (t0 < 40) {
      for (int i = t0; i < 40; i++)
        h[i] = g729_w16(h[i] + ((h[i - t0] * s.encoder_sharpening) >> 14));
    }
    int16_t code[40];
    int16_t y2[40];
    int16_t c_index;
    int16_t s_index;
    fixed_codebook(xn2, h, code, y2, c_index, s_index);
    if (t0 < 40) {
      for (int i = t0; i < 40; i++)
        code[i] = g729_w16(code[i] + ((code[i - t0] * s.encoder_sharpening) >> 14));
    }
    *p++ = c_index;
    *p++ = s_index;
    int16_t gp;
    int16_t gc;
    *p++ = quantise_gains(s, code, xn, y1, y2, tamed, gp, gc);
    int16_t sharp = gp;
    if (sharp > 13017) sharp = 13017;
    if (sharp < 3277) sharp = 3277;
    s.encoder_sharpening = sharp;
    for (int i = 0; i < 40; i++) {
      int64_t const acc =
          4 * (static_cast<int64_t>(e[i]) * gp + static_cast<int64_t>(code[i]) * gc);
      e[i] = g729_round(g729_w32(acc));
    }
    update_taming(s, gp, t0);
    for (int i = 30, j = 0; i < 40; i++, j++) {
      s.target_memory[j] = g729_w16(xn[i] - ((y1[i] * gp) >> 14) - ((y2[i] * gc) >> 13));
    }
  }
  std::memmove(s.speech, s.speech + 80, 160 * sizeof(int16_t));
  std::memmove(s.weighted_speech, s.weighted_speech + 80, 143 * sizeof(int16_t));
  std::memmove(s.encoder_excitation, s.encoder_excitation + 80, 154 * sizeof(int16_t));
}

void g729_encode_frame(g729_state& state, int16_t const samples[g729_frame_samples],
                       uint8_t frame[g729_frame_bytes]) {
  g729_current_state = &state;
  std::memcpy(state.speech_new, samples, g729_frame_samples * sizeof(int16_t));
  g729_pre_process(state.speech_new, g729_frame_samples);
  g729_coder(state.encoder_parameters);
  g729_pack(state.encoder_parameters, frame);
}

}  // namespace vantrel
