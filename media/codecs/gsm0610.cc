// GSM 06.10 full-rate encoder and decoder in the standard's fixed-point
// arithmetic: 16-bit words with saturating addition, Q15 products with and
// without rounding, and 32-bit accumulators.
#include "media/codecs/gsm0610.h"

#include <cstdint>

namespace vantrel {

namespace {

// ---- arithmetic of the standard ------------------------------------------------

int sat16(int v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }
int add(int a, int b) { return sat16(a + b); }
int sub(int a, int b) { return sat16(a - b); }
// Q15 product, truncated; -1 x -1 saturates.
int mult(int a, int b) { return (a == -32768 && b == -32768) ? 32767 : (a * b) >> 15; }
// Q15 product, rounded.
int mult_r(int a, int b) { return (a == -32768 && b == -32768) ? 32767 : (a * b + 16384) >> 15; }
int abs_s(int a) { return a < 0 ? (a == -32768 ? 32767 : -a) : a; }
int32_t l_add(int64_t a, int64_t b) {
  int64_t const s = a + b;
  return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : static_cast<int32_t>(s);
}
// Left shifts that normalise a non-zero 32-bit value (bit 30 differs from
// the sign bit afterwards); 0 for 0.
int norm(int32_t v) {
  if (v == 0) return 0;
  uint32_t const u = static_cast<uint32_t>(v < 0 ? ~v : v);
  return u == 0 ? 31 : __builtin_clz(u) - 1;
}
// 15-bit fraction num / denum for 0 <= num <= denum.
int divide(int num, int denum) {
  int32_t rest = num;
  int q = 0;
  for (int k = 0; k < 15; k++) {
    q <<= 1;
    rest <<= 1;
    if (rest >= denum) {
      rest -= denum;
      q++;
    }
  }
  return q;
}
// A 16-bit word shifted left, kept to 16 bits as a word of the standard.
int word_shl(int v, int n) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) << n)); }

// ---- tables of the standard -----------------------------------------------------

// Table 5.1: LAR quantiser scale A, offset B, range MIC..MAC, and 1/A (INVA).
constexpr int lar_a[8] = {20480, 20480, 20480, 20480, 13964, 15360, 8534, 9036};
constexpr int lar_b[8] = {0, 0, 2048, -2560, 94, -1792, -341, -1144};
constexpr int lar_mic[8] = {-32, -32, -16, -16, -8, -8, -4, -4};
constexpr int lar_mac[8] = {31, 31, 15, 15, 7, 7, 3, 3};
constexpr int lar_inva[8] = {13107, 13107, 13107, 13107, 19223, 17476, 31454, 29708};
// Table 5.3: LTP gain decision levels DLB and quantised gains QLB.
constexpr int dlb[4] = {6554, 16384, 26214, 32767};
constexpr int qlb[4] = {3277, 11469, 21299, 32767};
// Table 5.4: impulse response of the RPE weighting filter.
constexpr int weight_h[11] = {-134, -374, 0, 2054, 5741, 8192, 5741, 2054, 0, -374, -134};
// Table 5.5: normalised inverse mantissa NRFAC and mantissa FAC of xmax.
constexpr int nrfac[8] = {29128, 26215, 23832, 21846, 20165, 18725, 17476, 16384};
constexpr int fac[8] = {18431, 20479, 22527, 24575, 26623, 28671, 30719, 32767};

// ---- shared steps -----------------------------------------------------------------

// Decoding of the coded log-area ratios.
void decode_lars(int16_t const larc[8], int larpp[8]) {
  for (int i = 0; i < 8; i++) {
    int t = add(larc[i], lar_mic[i]) << 10;
    t = sub(t, lar_b[i] << 1);
    t = mult_r(lar_inva[i], t);
    larpp[i] = add(t, t);
  }
}

// Interpolated LARs of segment `seg` (samples 0-12, 13-26, 27-39, 40-159),
// turned into reflection coefficients.
void segment_coefficients(int seg, int const prev[8], int const cur[8], int rp[8]) {
  for (int i = 0; i < 8; i++) {
    int larp;
    switch (seg) {
      case 0: larp = add(add(prev[i] >> 2, cur[i] >> 2), prev[i] >> 1); break;
      case 1: larp = add(prev[i] >> 1, cur[i] >> 1); break;
      case 2: larp = add(add(prev[i] >> 2, cur[i] >> 2), cur[i] >> 1); break;
      default: larp = cur[i]; break;
    }
    int t = abs_s(larp);
    if (t < 11059) {
      t <<= 1;
    } else if (t < 20070) {
      t += 11059;
    } else {
      t = add(t >> 2, 26112);
    }
    rp[i] = larp < 0 ? -t : t;
  }
}

constexpr int segment_start[5] = {0, 13, 27, 40, 160};

// Exponent and mantissa (0..7) of a coded block amplitude.
void xmax_exponent(int xmaxc, int& exp, int& mant) {
  exp = 0;
  if (xmaxc > 15) exp = (xmaxc >> 3) - 1;
  mant = xmaxc - (exp << 3);
  if (mant == 0) {
    exp = -4;
    mant = 7;
  } else {
    while (mant <= 7) {
      mant = (mant << 1) | 1;
      exp--;
    }
    mant -= 8;
  }
}

// APCM inverse quantisation and RPE grid positioning: the 40-sample excitation.
void rpe_decode(int xmaxc, int mc, int16_t const xmc[13], int ep[40]) {
  int exp, mant;
  xmax_exponent(xmaxc, exp, mant);
  int const temp1 = fac[mant];
  int const temp2 = sub(6, exp);
  int const temp3 = temp2 >= 1 ? 1 << (temp2 - 1) : 0;
  for (int k = 0; k < 40; k++) ep[k] = 0;
  for (int i = 0; i < 13; i++) {
    int t = ((xmc[i] << 1) - 7) << 12;
    t = mult_r(temp1, t);
    t = add(t, temp3);
    ep[mc + 3 * i] = t >> temp2;
  }
}

// ---- encoder steps ------------------------------------------------------------------

// Autocorrelation with scaling; the samples are scaled down and up again in
// place, which drops their low bits as the standard does.
void autocorrelation(int s[160], int32_t acf[9]) {
  int smax = 0;
  for (int k = 0; k < 160; k++) {
    int const t = abs_s(s[k]);
    if (t > smax) smax = t;
  }
  int const scalauto = smax == 0 ? 0 : 4 - norm(static_cast<int32_t>(smax) << 16);
  if (scalauto > 0) {
    int const factor = 16384 >> (scalauto - 1);
    for (int k = 0; k < 160; k++) s[k] = mult_r(s[k], factor);
  }
  for (int k = 0; k < 9; k++) {
    int64_t sum = 0;
    for (int i = k; i < 160; i++) sum += s[i] * s[i - k];
    acf[k] = static_cast<int32_t>(sum << 1);
  }
  if (scalauto > 0) {
    for (int k = 0; k < 160; k++) s[k] = word_shl(s[k], scalauto);
  }
}

// Schur recursion: reflection coefficients r[0..7] from the autocorrelation.
void reflection_coefficients(int32_t const l_acf[9], int r[8]) {
  for (int i = 0; i < 8; i++) r[i] = 0;
  if (l_acf[0] == 0) return;
  int const shift = norm(l_acf[0]);
  int acf[9];
  for (int k = 0; k < 9; k++) acf[k] = static_cast<int32_t>(static_cast<uint32_t>(l_acf[k]) << shift) >> 16;
  int p[9], kk[9];
  for (int i = 0; i < 9; i++) p[i] = acf[i];
  for (int i = 1; i < 8; i++) kk[i] = acf[i];
  for (int n = 0; n < 8; n++) {
    if (p[0] < abs_s(p[1])) return;  // the rest stay 0
    int rn = divide(abs_s(p[1]), p[0]);
    if (p[1] > 0) rn = -rn;
    r[n] = rn;
    if (n == 7) return;
    p[0] = add(p[0], mult_r(p[1], rn));
    for (int m = 1; m < 8 - n; m++) {
      int const pm1 = p[m + 1];
      p[m] = add(pm1, mult_r(kk[m], rn));
      kk[m] = add(kk[m], mult_r(pm1, rn));
    }
  }
}

// Reflection coefficients to log-area ratios, quantised and coded.
void code_lars(int const r[8], int16_t larc[8]) {
  for (int i = 0; i < 8; i++) {
    int t = abs_s(r[i]);
    if (t < 22118) {
      t >>= 1;
    } else if (t < 31130) {
      t -= 11059;
    } else {
      t = (t - 26112) << 2;
    }
    int const lar = r[i] < 0 ? -t : t;
    int c = add(add(mult(lar_a[i], lar), lar_b[i]), 256) >> 9;
    c = c > lar_mac[i] ? lar_mac[i] : c < lar_mic[i] ? lar_mic[i] : c;
    larc[i] = static_cast<int16_t>(c - lar_mic[i]);
  }
}

// LTP lag and gain of one sub-segment d[0..39] against the past residual dp.
void ltp_parameters(int const d[40], int const* dp, int16_t& bc_out, int16_t& nc_out) {
  int dmax = 0;
  for (int k = 0; k < 40; k++) {
    int const t = abs_s(d[k]);
    if (t > dmax) dmax = t;
  }
  int const t = dmax == 0 ? 0 : norm(static_cast<int32_t>(dmax) << 16);
  int const scal = t > 6 ? 0 : 6 - t;
  int wt[40];
  for (int k = 0; k < 40; k++) wt[k] = d[k] >> scal;

  int64_t l_max = 0;
  int nc = 40;
  for (int lambda = 40; lambda <= 120; lambda++) {
    int64_t sum = 0;
    for (int k = 0; k < 40; k++) sum += wt[k] * dp[k - lambda];
    if (sum > l_max) {
      nc = lambda;
      l_max = sum;
    }
  }
  nc_out = static_cast<int16_t>(nc);
  l_max = (l_max << 1) >> (6 - scal);

  int64_t l_power = 0;
  for (int k = 0; k < 40; k++) {
    int const v = dp[k - nc] >> 3;
    l_power += v * v;
  }
  l_power <<= 1;

  if (l_max <= 0) {
    bc_out = 0;
    return;
  }
  if (l_max >= l_power) {
    bc_out = 3;
    return;
  }
  int const shift = norm(static_cast<int32_t>(l_power));
  int const r = static_cast<int32_t>(static_cast<uint32_t>(l_max) << shift) >> 16;
  int const s = static_cast<int32_t>(static_cast<uint32_t>(l_power) << shift) >> 16;
  int bc = 0;
  while (bc < 3 && r > mult(s, dlb[bc])) bc++;
  bc_out = static_cast<int16_t>(bc);
}

// RPE encoding of the LTP residual e[0..39]: weighting filter, grid
// selection, APCM quantisation; also returns the decoded excitation ep.
void rpe_encode(int const e[40], int16_t& xmaxc_out, int16_t& mc_out, int16_t xmc[13], int ep[40]) {
  int x[40];
  for (int k = 0; k < 40; k++) {
    int32_t sum = 4096;
    for (int i = 0; i < 11; i++) {
      int const j = k + i - 5;
      if (j >= 0 && j < 40) sum += e[j] * weight_h[i];
    }
    x[k] = sat16(sum >> 13);
  }

  int32_t em = 0;
  int mc = 0;
  for (int m = 0; m < 4; m++) {
    int32_t sum = 0;
    for (int i = 0; i < 13; i++) {
      int const v = x[m + 3 * i] >> 2;
      sum += v * v;
    }
    sum <<= 1;
    if (sum > em) {
      mc = m;
      em = sum;
    }
  }
  int xm[13];
  int xmax = 0;
  for (int i = 0; i < 13; i++) {
    xm[i] = x[mc + 3 * i];
    int const t = abs_s(xm[i]);
    if (t > xmax) xmax = t;
  }

  int exp = 0;
  int t = xmax >> 9;
  bool stop = false;
  for (int i = 0; i < 6; i++) {
    stop = stop || t <= 0;
    t >>= 1;
    if (!stop) exp++;
  }
  int const xmaxc = add(xmax >> (exp + 5), exp << 3);

  int mant;
  xmax_exponent(xmaxc, exp, mant);
  int const temp1 = 6 - exp;
  int const temp2 = nrfac[mant];
  for (int i = 0; i < 13; i++) {
    int v = word_shl(xm[i], temp1);
    v = mult(v, temp2) >> 12;
    xmc[i] = static_cast<int16_t>(v + 4);
  }
  xmaxc_out = static_cast<int16_t>(xmaxc);
  mc_out = static_cast<int16_t>(mc);
  rpe_decode(xmaxc, mc, xmc, ep);
}

}  // namespace

// ---- encoder ---------------------------------------------------------------------------

void gsm_encoder::reset() { *this = gsm_encoder(); }

void gsm_encoder::encode(int16_t const samples[gsm_frame_samples], gsm_parameters& out) {
  int s[160];
  // Down-scaling to 13 bits, offset compensation (a high-pass of the 31-bit
  // state L_z2) and pre-emphasis.
  for (int k = 0; k < 160; k++) {
    int const so = (samples[k] >> 3) << 2;
    int const s1 = so - z1_;
    z1_ = so;
    int64_t l_s2 = static_cast<int64_t>(s1) << 15;
    int const msp = l_z2_ >> 15;
    int const lsp = static_cast<int>(l_z2_ - (static_cast<int32_t>(msp) << 15));
    l_s2 += mult_r(lsp, 32735);
    l_z2_ = l_add(static_cast<int64_t>(msp) * 32735, l_s2);
    int32_t const rounded = l_add(l_z2_, 16384);
    int const emphasis = mult_r(mp_, -28180);
    mp_ = rounded >> 15;
    s[k] = add(mp_, emphasis);
  }

  // LPC analysis.
  int32_t acf[9];
  autocorrelation(s, acf);
  int r[8];
  reflection_coefficients(acf, r);
  code_lars(r, out.larc);

  // Short-term analysis filtering with the interpolated coefficients.
  int larpp[8];
  decode_lars(out.larc, larpp);
  for (int seg = 0; seg < 4; seg++) {
    int rp[8];
    segment_coefficients(seg, larpp_prev_, larpp, rp);
    for (int k = segment_start[seg]; k < segment_start[seg + 1]; k++) {
      int di = s[k];
      int sav = di;
      for (int i = 0; i < 8; i++) {
        int const ui = u_[i];
        u_[i] = sav;
        sav = add(ui, mult_r(rp[i], di));
        di = add(di, mult_r(rp[i], ui));
      }
      s[k] = di;
    }
  }
  for (int i = 0; i < 8; i++) larpp_prev_[i] = larpp[i];

  // Long-term prediction and RPE coding per sub-segment of 40 samples.
  for (int j = 0; j < 4; j++) {
    int const* d = s + 40 * j;
    int* dp = dp_ + 120 + 40 * j;
    ltp_parameters(d, dp, out.bc[j], out.nc[j]);
    int const bp = qlb[out.bc[j]];
    int dpp[40], e[40], ep[40];
    for (int k = 0; k < 40; k++) {
      dpp[k] = mult_r(bp, dp[k - out.nc[j]]);
      e[k] = sub(d[k], dpp[k]);
    }
    rpe_encode(e, out.xmaxc[j], out.mc[j], out.xmc[j], ep);
    for (int k = 0; k < 40; k++) dp[k] = add(ep[k], dpp[k]);
  }
  for (int k = 0; k < 120; k++) dp_[k] = dp_[k + 160];
}

void gsm_encoder::encode_frame(int16_t const samples[gsm_frame_samples], uint8_t frame[gsm_frame_bytes]) {
  gsm_parameters p;
  encode(samples, p);
  gsm_pack(p, frame);
}

void gsm_encoder::encode_wav49(int16_t const samples[2 * gsm_frame_samples],
                               uint8_t block[gsm_wav49_block_bytes]) {
  gsm_parameters first, second;
  encode(samples, first);
  encode(samples + gsm_frame_samples, second);
  gsm_pack_wav49(first, second, block);
}

// ---- decoder ---------------------------------------------------------------------------

void gsm_decoder::reset() { *this = gsm_decoder(); }

void gsm_decoder::decode(gsm_parameters const& in, int16_t samples[gsm_frame_samples]) {
  // RPE decoding and long-term synthesis per sub-segment.
  for (int j = 0; j < 4; j++) {
    int erp[40];
    rpe_decode(in.xmaxc[j] & 63, in.mc[j] & 3, in.xmc[j], erp);
    int const nr = (in.nc[j] < 40 || in.nc[j] > 120) ? nrp_ : in.nc[j];
    nrp_ = nr;
    int const brp = qlb[in.bc[j] & 3];
    int* drp = drp_ + 120 + 40 * j;
    for (int k = 0; k < 40; k++) drp[k] = add(erp[k], mult_r(brp, drp[k - nr]));
  }

  // Short-term synthesis filtering with the interpolated coefficients.
  int larpp[8];
  decode_lars(in.larc, larpp);
  int const* wt = drp_ + 120;
  int sr[160];
  for (int seg = 0; seg < 4; seg++) {
    int rp[8];
    segment_coefficients(seg, larpp_prev_, larpp, rp);
    for (int k = segment_start[seg]; k < segment_start[seg + 1]; k++) {
      int sri = wt[k];
      for (int i = 7; i >= 0; i--) {
        sri = sub(sri, mult_r(rp[i], v_[i]));
        v_[i + 1] = add(v_[i], mult_r(rp[i], sri));
      }
      v_[0] = sri;
      sr[k] = sri;
    }
  }
  for (int i = 0; i < 8; i++) larpp_prev_[i] = larpp[i];
  for (int k = 0; k < 120; k++) drp_[k] = drp_[k + 160];

  // De-emphasis, up-scaling and truncation to 13 bits.
  for (int k = 0; k < 160; k++) {
    msr_ = add(sr[k], mult_r(msr_, 28180));
    samples[k] = static_cast<int16_t>(add(msr_, msr_) & 0xFFF8);
  }
}

bool gsm_decoder::decode_frame(uint8_t const frame[gsm_frame_bytes], int16_t samples[gsm_frame_samples]) {
  gsm_parameters p;
  if (!gsm_unpack(frame, p)) return false;
  decode(p, samples);
  return true;
}

void gsm_decoder::decode_wav49(uint8_t const block[gsm_wav49_block_bytes], int16_t samples[2 * gsm_frame_samples]) {
  gsm_parameters first, second;
  gsm_unpack_wav49(block, first, second);
  decode(first, samples);
  decode(second, samples + gsm_frame_samples);
}

}  // namespace vantrel
