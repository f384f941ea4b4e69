// ITU-T G.726 ADPCM on uniform PCM. Values keep the Recommendation's word
// formats: two's complement words are held as signed ints and wrapped where
// the Recommendation computes modulo 2^16; the difference and reconstructed
// histories use its 11-bit floating format (sign, 4-bit exponent, 6-bit
// mantissa).
#include "media/codecs/g726.h"

namespace vantrel {

// Per-rate tables of G.726 (Tables 1 to 4: 16, 24, 32 and 40 kbit/s), by the
// magnitude |I| of the code word. Decision levels and reconstruction levels
// are log2 values times 128 (-2048 stands for minus infinity); the scale-
// factor multipliers W are times 16; F is the speed-control function.
struct g726_rate_tables {
  int levels;              // number of magnitudes |I|
  int decision[15];        // lower bounds of |I| = 1 .. levels-1
  int reconstruction[16];  // DQLN by |I|
  int w[16];               // W(|I|)
  int f[16];               // F(|I|)
};

namespace {

constexpr g726_rate_tables tables_16k = {
    2,
    {261},
    {116, 365},
    {-22, 439},
    {0, 7},
};

constexpr g726_rate_tables tables_24k = {
    4,
    {8, 218, 331},
    {-2048, 135, 273, 373},
    {-4, 30, 137, 582},
    {0, 1, 2, 7},
};

constexpr g726_rate_tables tables_32k = {
    8,
    {-124, 80, 178, 246, 300, 349, 400},
    {-2048, 4, 135, 213, 273, 323, 373, 425},
    {-12, 18, 41, 64, 112, 198, 355, 1122},
    {0, 0, 0, 1, 1, 1, 3, 7},
};

constexpr g726_rate_tables tables_40k = {
    16,
    {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553},
    {-2048, -66, 28, 104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566},
    {14, 14, 24, 39, 40, 41, 58, 100, 141, 179, 219, 280, 358, 440, 529, 696},
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6},
};

g726_rate_tables const* tables_of(int bits) {
  switch (bits) {
    case 2: return &tables_16k;
    case 3: return &tables_24k;
    case 5: return &tables_40k;
    default: return &tables_32k;
  }
}

// A value taken modulo 2^16 as a 16-bit two's complement word.
int wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// Number of significant bits of a non-negative value (0 for 0).
int bit_length(int v) { return v == 0 ? 0 : 32 - __builtin_clz(static_cast<unsigned>(v)); }

// The floating format of a magnitude with a sign bit.
int to_float(int sign, int magnitude) {
  int const exponent = bit_length(magnitude);
  int const mantissa = magnitude == 0 ? 32 : (magnitude << 6) >> exponent;
  return (sign << 10) + (exponent << 6) + mantissa;
}

// FMULT: a 16-bit coefficient times a value in floating format.
int fmult(int an, int srn) {
  int const an_sign = an < 0 ? 1 : 0;
  int const an_mag = an_sign ? (-(an >> 2)) & 8191 : an >> 2;
  int const an_exp = bit_length(an_mag);
  int const an_mant = an_mag == 0 ? 32 : (an_mag << 6) >> an_exp;
  int const sr_sign = (srn >> 10) & 1;
  int const sr_exp = (srn >> 6) & 15;
  int const sr_mant = srn & 63;
  int const w_exp = sr_exp + an_exp;
  int const w_mant = (sr_mant * an_mant + 48) >> 4;
  int const w_mag = w_exp <= 26 ? (w_mant << 7) >> (26 - w_exp) : ((w_mant << 7) << (w_exp - 26)) & 32767;
  return (sr_sign ^ an_sign) ? -w_mag : w_mag;
}

}  // namespace

g726::g726(int bits_per_code)
    : bits(bits_per_code < 2 ? 2 : bits_per_code > 5 ? 5 : bits_per_code), tables_(tables_of(bits)) {
  reset();
}

void g726::reset() {
  a1 = a2 = ap = 0;
  for (int& v : b) v = 0;
  dml = dms = 0;
  for (int& v : dq) v = 32;
  pk1 = pk2 = 0;
  sr1 = sr2 = 32;
  td = 0;
  yl = 34816;
  yu = 544;
}

// LIMA: the limited speed control from AP.
void g726::adaptation_speed_control1() { al_ = ap >= 256 ? 64 : ap >> 2; }

// MIX: Y = AL * YU + (1 - AL) * YL, the product taken in sign and magnitude.
void g726::quantizer_scale_factor_adaptation1() {
  int const dif = yu - (yl >> 6);
  int const difm = dif < 0 ? -dif : dif;
  int const prodm = (difm * al_) >> 6;
  int const prod = dif < 0 ? -prodm : prodm;
  y_ = ((yl >> 6) + prod) & 8191;
}

// FMULT and ACCUM: the signal estimate SE and its zero-section part SEZ.
void g726::adaptative_predictor_and_reconstructed_signal_calculator1() {
  int sezi = 0;
  for (int n = 0; n < 6; n++) sezi += fmult(b[n], dq[n]);
  sezi = wrap16(sezi);
  int const sei = wrap16(sezi + fmult(a1, sr1) + fmult(a2, sr2));
  sez_ = sezi >> 1;
  se_ = sei >> 1;
}

// SUBTA: D = SL - SE.
void g726::difference_signal_computation(int sl) { d_ = wrap16(sl - se_); }

// LOG, SUBTB, QUAN: the code word I of D, normalised by Y.
void g726::adaptive_quantizer() {
  int const dqm = d_ < 0 ? (-d_) & 32767 : d_;
  int const exponent = dqm < 2 ? 0 : bit_length(dqm) - 1;
  int const mant = ((dqm << 7) >> exponent) & 127;
  int const dl = (exponent << 7) + mant;
  int const dln = dl - (y_ >> 2);
  g726_rate_tables const& t = *tables_;
  int magnitude = 0;
  while (magnitude < t.levels - 1 && dln >= t.decision[magnitude]) magnitude++;
  int const top = (1 << bits) - 1;
  if (d_ < 0) {
    i_ = top - magnitude;
  } else if (magnitude == 0 && bits > 2) {
    i_ = top;  // the all-zero code word is never sent
  } else {
    i_ = magnitude;
  }
}

// RECONST, ADDA, ANTILOG: the quantised difference DQ in sign and magnitude.
void g726::inverse_adaptive_quantizer() {
  int const top = (1 << bits) - 1;
  dq_sign_ = i_ >> (bits - 1);
  magnitude_ = dq_sign_ ? top - i_ : i_;
  int const dql = tables_->reconstruction[magnitude_] + (y_ >> 2);
  if (dql < 0) {
    dq_mag_ = 0;
  } else {
    int const dex = (dql >> 7) & 15;
    int const dqt = 128 + (dql & 127);
    dq_mag_ = (dqt << 7) >> (14 - dex);
  }
}

// TRANS: a transition while a tone was seen and DQ exceeds the threshold of YL.
void g726::tone_and_transition_detector1() {
  int const ylint = yl >> 15;
  int const ylfrac = (yl >> 10) & 31;
  int const thr1 = (32 + ylfrac) << ylint;
  int const thr2 = ylint > 9 ? 31 << 10 : thr1;
  int const dqthr = (thr2 + (thr2 >> 1)) >> 1;
  tr_ = (td == 1 && dq_mag_ > dqthr) ? 1 : 0;
}

// ADDB, ADDC, FLOATA, FLOATB, UPA2, LIMC, UPA1, LIMD, UPB, TRIGB and the
// delays of the predictor.
void g726::adaptative_predictor_and_reconstructed_signal_calculator2() {
  int const dq_signed = dq_sign_ ? -dq_mag_ : dq_mag_;
  sr_ = wrap16(se_ + dq_signed);
  int const dqsez = wrap16(dq_signed + sez_);
  int const pk0 = dqsez < 0 ? 1 : 0;
  int const sigpk = dqsez == 0 ? 1 : 0;

  // UPA2 and LIMC.
  int const fa1 = 4 * (a1 < -8191 ? -8191 : a1 > 8191 ? 8191 : a1);
  int const fa = (pk0 ^ pk1) ? fa1 : -fa1;
  int const uga2 = sigpk ? 0 : (((pk0 ^ pk2) ? -16384 : 16384) + fa) >> 7;
  int a2p = a2 + uga2 - (a2 >> 7);
  a2p = a2p < -12288 ? -12288 : a2p > 12288 ? 12288 : a2p;

  // UPA1 and LIMD.
  int const uga1 = sigpk ? 0 : ((pk0 ^ pk1) ? -192 : 192);
  int a1p = a1 + uga1 - (a1 >> 8);
  int const a1ul = 15360 - a2p;
  int const a1ll = a2p - 15360;
  a1p = a1p < a1ll ? a1ll : a1p > a1ul ? a1ul : a1p;

  // UPB: sign-sign steps with leak 2^-8 (2^-9 at 40 kbit/s).
  int const leak_shift = bits == 5 ? 9 : 8;
  int bp[6];
  for (int n = 0; n < 6; n++) {
    int const dqn_sign = (dq[n] >> 10) & 1;
    int const ugb = dq_mag_ == 0 ? 0 : ((dq_sign_ ^ dqn_sign) ? -128 : 128);
    bp[n] = wrap16(b[n] + ugb - (b[n] >> leak_shift));
  }

  // TONE needs A2P before TRIGB clears it.
  tdp_ = a2p < -11776 ? 1 : 0;

  // TRIGB.
  if (tr_) {
    a1p = a2p = 0;
    for (int& v : bp) v = 0;
  }
  a1 = a1p;
  a2 = a2p;
  for (int n = 0; n < 6; n++) b[n] = bp[n];

  // Delays.
  for (int n = 5; n > 0; n--) dq[n] = dq[n - 1];
  dq[0] = to_float(dq_sign_, dq_mag_);
  sr2 = sr1;
  sr1 = to_float(sr_ < 0 ? 1 : 0, sr_ < 0 ? (-sr_) & 32767 : sr_);
  pk2 = pk1;
  pk1 = pk0;
}

// TONE and TRIGB: TD for the next step.
void g726::tone_and_transition_detector2() { td = tr_ ? 0 : tdp_; }

// FUNCTF, FILTA, FILTB, SUBTC, FILTC, TRIGA.
void g726::adaptation_speed_control2() {
  int const fi = tables_->f[magnitude_];
  dms = dms + (((fi << 9) - dms) >> 5);
  dml = dml + (((fi << 11) - dml) >> 7);
  int const dif = (dms << 2) - dml;
  int const difm = dif < 0 ? -dif : dif;
  int const ax = (y_ >= 1536 && difm < (dml >> 3) && tdp_ == 0) ? 0 : 1;
  int const app = ap + (((ax << 9) - ap) >> 4);
  ap = tr_ ? 256 : app;
}

// FUNCTW, FILTD, LIMB, FILTE.
void g726::quantizer_scale_factor_adaptation2() {
  int const wi = tables_->w[magnitude_];
  int const yut = y_ + (((wi << 5) - y_) >> 5);
  yu = yut < 544 ? 544 : yut > 5120 ? 5120 : yut;
  yl = (yl + yu + ((-yl) >> 6)) & 524287;
}

// LIMO.
int g726::output_limiting() const { return sr_ < -8192 ? -8192 : sr_ > 8191 ? 8191 : sr_; }

void g726::step_start() {
  adaptation_speed_control1();
  quantizer_scale_factor_adaptation1();
  adaptative_predictor_and_reconstructed_signal_calculator1();
}

void g726::step_end() {
  inverse_adaptive_quantizer();
  tone_and_transition_detector1();
  adaptative_predictor_and_reconstructed_signal_calculator2();
  tone_and_transition_detector2();
  adaptation_speed_control2();
  quantizer_scale_factor_adaptation2();
}

int g726::encode(int sample) {
  step_start();
  difference_signal_computation(sample >> 2);
  adaptive_quantizer();
  step_end();
  return i_;
}

int g726::decode(int code) {
  step_start();
  i_ = code & ((1 << bits) - 1);
  step_end();
  return output_limiting() * 4;
}

int g726_encode(g726& state, int sample) { return state.encode(sample); }

int g726_decode(g726& state, int code) { return state.decode(code); }

}  // namespace vantrel
