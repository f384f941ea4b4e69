// The 16 kHz core of ITU-T G.722: quadrature mirror filters, the 6-bit
// lower-band and 2-bit higher-band ADPCM coders, and their adaptive
// predictors and scale factors. All arithmetic is integer, as in the
// Recommendation's block descriptions.
#include "media/codecs/g722_core.h"

namespace vantrel {

namespace {

// G.722 Table 11: the 24 coefficients of the quadrature mirror filters.
constexpr int qmf[24] = {3,    -11, -11,  53,   12,  -156, 32,  362, -210, -805, 951, 3876,
                         3876, 951, -805, -210, 362, 32,   -156, 12, 53,   -11,  -11, 3};

// G.722 Table 6: decision levels of the 6-bit lower-band quantiser (scaled by
// the scale factor and shifted right by 12), for intervals 1 to 29.
constexpr int q6[30] = {0,    35,   72,   110,  150,  190,  233,  276,  323,  370,
                        422,  473,  530,  587,  650,  714,  786,  858,  940,  1023,
                        1121, 1219, 1339, 1458, 1612, 1765, 1980, 2195, 2557, 2919};
// G.722 Table 6: 6-bit code word of interval 1..30 for a negative and a
// positive difference.
constexpr int iln[31] = {0,  63, 62, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                         18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4};
constexpr int ilp[31] = {0,  61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47,
                         46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32};

// G.722 Table 7: output levels of the 6-bit inverse quantiser (decoder,
// mode 1) by code word.
constexpr int qm6[64] = {
    -136,  -136,  -136,  -136,  -24808, -21904, -19008, -16704, -14984, -13512, -12280,
    -11192, -10232, -9360, -8576, -7856, -7192,  -6576,  -6000,  -5456,  -4944,  -4464,
    -4008, -3576, -3168, -2776, -2400, -2032,  -1688,  -1360,  -1040,  -728,   24808,
    21904, 19008, 16704, 14984, 13512, 12280,  11192,  10232,  9360,   8576,   7856,
    7192,  6576,  6000,  5456,  4944,  4464,   4008,   3576,   3168,   2776,   2400,
    2032,  1688,  1360,  1040,  728,   432,    136,    -432,   -136};

// G.722 Table 7: output levels of the 4-bit inverse quantiser (predictor
// loop) by the code word's upper four bits.
constexpr int qm4[16] = {0,     -20456, -12896, -8968, -6288, -4240, -2584, -1200,
                         20456, 12896,  8968,   6288,  4240,  2584,  1200,  0};

// G.722 Table 8: lower-band log scale-factor multipliers, by the magnitude
// class of the 4-bit code word.
constexpr int wl[8] = {-60, -30, 58, 172, 334, 538, 1198, 3042};
constexpr int rl42[16] = {0, 7, 6, 5, 4, 3, 2, 1, 7, 6, 5, 4, 3, 2, 1, 0};

// G.722 Table 9: higher band: code words, inverse quantiser output levels,
// log scale-factor multipliers.
constexpr int ihn[3] = {0, 1, 0};
constexpr int ihp[3] = {0, 3, 2};
constexpr int qm2[4] = {-7408, -1616, 7408, 1616};
constexpr int wh[3] = {0, -214, 798};
constexpr int rh2[4] = {2, 1, 2, 1};

// G.722 Table 10: 2^(i/32) times 2048, the mantissa of the inverse log.
constexpr int ilb[32] = {2048, 2093, 2139, 2186, 2233, 2282, 2332, 2383, 2435, 2489, 2543,
                         2599, 2656, 2714, 2774, 2834, 2896, 2960, 3025, 3091, 3158, 3228,
                         3298, 3371, 3444, 3520, 3597, 3676, 3756, 3838, 3922, 4008};

int saturate(int v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }

// SCALEL and SCALEH: the scale factor of a log scale factor; `bias` is 8 for
// the lower band and 10 for the higher band.
int scale_factor(int nb, int bias) {
  int const mantissa = ilb[(nb >> 6) & 31];
  int const shift = bias - (nb >> 11);
  int const wd3 = shift < 0 ? mantissa << -shift : mantissa >> shift;
  return wd3 << 2;
}

// LOGSCL: log scale factor of the lower band after code word `il`.
int log_scale_low(int nb, int il) {
  int v = ((nb * 127) >> 7) + wl[rl42[il >> 2]];
  return v < 0 ? 0 : v > 18432 ? 18432 : v;
}

// LOGSCH: log scale factor of the higher band after code word `ih`.
int log_scale_high(int nb, int ih) {
  int v = ((nb * 127) >> 7) + wh[rh2[ih]];
  return v < 0 ? 0 : v > 22528 ? 22528 : v;
}

int sign_bit(int v) { return v < 0 ? 1 : 0; }

}  // namespace

void g722_band::init(int initial_det) {
  *this = g722_band();
  det = initial_det;
}

void g722_band::update(int dq) {
  // RECONS and PARREC.
  int const r0 = saturate(s + dq);
  int const p0 = saturate(sz + dq);

  // UPPOL2: second pole coefficient.
  // Both the product and its negation are limited to 16 bits.
  int const wd1 = saturate(a[1] * 4);
  int wd2 = sign_bit(p0) == sign_bit(p[1]) ? saturate(-wd1) : wd1;
  wd2 >>= 7;
  int const wd3 = sign_bit(p0) == sign_bit(p[2]) ? 128 : -128;
  int apl2 = wd2 + wd3 + ((a[2] * 32512) >> 15);
  apl2 = apl2 > 12288 ? 12288 : apl2 < -12288 ? -12288 : apl2;

  // UPPOL1: first pole coefficient, bounded by the new second one.
  int apl1 = ((a[1] * 32640) >> 15) + (sign_bit(p0) == sign_bit(p[1]) ? 192 : -192);
  int const limit = 15360 - apl2;
  apl1 = apl1 > limit ? limit : apl1 < -limit ? -limit : apl1;

  // UPZERO: sign-sign steps of the zero coefficients with leak 255/256.
  int const step = dq == 0 ? 0 : 128;
  for (int i = 1; i < 7; i++) {
    int const g = sign_bit(dq) == sign_bit(d[i]) ? step : -step;
    b[i] = g + ((b[i] * 32640) >> 15);
  }
  a[1] = apl1;
  a[2] = apl2;

  // DELAYA.
  for (int i = 6; i > 1; i--) d[i] = d[i - 1];
  d[1] = dq;
  p[2] = p[1];
  p[1] = p0;
  r[2] = r[1];
  r[1] = r0;

  // FILTEP, FILTEZ, PREDIC.
  int const sp = saturate(((a[1] * (r[1] * 2)) >> 15) + ((a[2] * (r[2] * 2)) >> 15));
  int zsum = 0;
  for (int i = 1; i < 7; i++) zsum += (b[i] * (d[i] * 2)) >> 15;
  sz = saturate(zsum);
  s = saturate(sp + sz);
}

void g722_core_encoder::init() {
  low.init(32);
  high.init(8);
  for (int& v : x) v = 0;
}

uint8_t g722_core_encoder::encode(int first, int second) {
  // Transmit QMF: x[23] is the newest sample; phase A weights it by qmf[0].
  for (int i = 0; i < 22; i++) x[i] = x[i + 2];
  x[22] = first;
  x[23] = second;
  int sum_a = 0, sum_b = 0;
  for (int i = 0; i < 12; i++) {
    sum_a += x[23 - 2 * i] * qmf[2 * i];
    sum_b += x[22 - 2 * i] * qmf[2 * i + 1];
  }
  int const xl = (sum_a + sum_b) >> 13;
  int const xh = (sum_a - sum_b) >> 13;

  // Lower band: 6-bit quantiser, 4-bit prediction loop.
  int const el = saturate(xl - low.s);
  int const wd = el >= 0 ? el : -(el + 1);
  int mil = 1;
  while (mil < 30 && wd >= ((q6[mil] * low.det) >> 12)) mil++;
  int const il = el < 0 ? iln[mil] : ilp[mil];
  int const dlt = (low.det * qm4[il >> 2]) >> 15;
  low.nb = log_scale_low(low.nb, il);
  low.det = scale_factor(low.nb, 8);
  low.update(dlt);

  // Higher band: 2-bit quantiser.
  int const eh = saturate(xh - high.s);
  int const wdh = eh >= 0 ? eh : -(eh + 1);
  int const mih = wdh >= ((564 * high.det) >> 12) ? 2 : 1;
  int const ih = eh < 0 ? ihn[mih] : ihp[mih];
  int const dh = (high.det * qm2[ih]) >> 15;
  high.nb = log_scale_high(high.nb, ih);
  high.det = scale_factor(high.nb, 10);
  high.update(dh);

  return static_cast<uint8_t>((ih << 6) | il);
}

void g722_core_decoder::init() {
  low.init(32);
  high.init(8);
  for (int& v : xd) v = 0;
  for (int& v : xs) v = 0;
}

void g722_core_decoder::decode(uint8_t octet, int out[2]) {
  int const il = octet & 63;
  int const ih = octet >> 6;

  // Lower band: the 6-bit levels give the output, the 4-bit ones adapt.
  int const dl = (low.det * qm6[il]) >> 15;
  int const rl = saturate(low.s + dl);
  int const dlt = (low.det * qm4[il >> 2]) >> 15;
  low.nb = log_scale_low(low.nb, il);
  low.det = scale_factor(low.nb, 8);
  low.update(dlt);

  int const dh = (high.det * qm2[ih]) >> 15;
  int const rh = saturate(high.s + dh);
  high.nb = log_scale_high(high.nb, ih);
  high.det = scale_factor(high.nb, 10);
  high.update(dh);

  // Receive QMF.
  for (int i = 11; i > 0; i--) {
    xd[i] = xd[i - 1];
    xs[i] = xs[i - 1];
  }
  xd[0] = rl - rh;
  xs[0] = rl + rh;
  int sum1 = 0, sum2 = 0;
  for (int i = 0; i < 12; i++) {
    sum1 += xd[i] * qmf[2 * i];
    sum2 += xs[i] * qmf[2 * i + 1];
  }
  out[0] = sum1 >> 12;
  out[1] = sum2 >> 12;
}

}  // namespace vantrel
