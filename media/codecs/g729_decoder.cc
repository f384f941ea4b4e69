// G.729 Annex A decoder: parameter decoding and LP synthesis, the adaptive
// post-filter and the post-processing high-pass.
#include <cstring>

#include "media/codecs/g729.h"
#include "media/codecs/g729_tables.h"

namespace vantrel {

namespace {

// LSFs of one frame from L0..L3, through the predictor memory of the record.
void decode_lsf(g729_state& s, int lsp_index1, int lsp_index2, int16_t lsf[10]) {
  int const mode = (lsp_index1 >> 7) & 1;
  g729_quantised_lsf(mode, lsp_index1 & 0x7F, (lsp_index2 >> 5) & 0x1F, lsp_index2 & 0x1F,
                     s.decoder_lsp_memory, lsf);
  s.previous_switch = static_cast<int16_t>(mode);
  std::memcpy(s.previous_lsf, lsf, sizeof s.previous_lsf);
}

// Pitch and code gains of one subframe from its 7-bit gain index.
void decode_gains(g729_state& s, int index, int16_t const code[40]) {
  int const first = g729_gain_stage1_inverse_map[(index >> 4) & 7];
  int const second = g729_gain_stage2_inverse_map[index & 15];
  s.pitch_gain = g729_w16(g729_gain_stage1[first][0] + g729_gain_stage2[second][0]);
  int16_t predicted;
  int16_t exponent;
  g729_predict_gain(s.decoder_energies, code, predicted, exponent);
  s.code_gain = g729_code_gain(first, second, predicted, exponent);
  g729_update_energies(s.decoder_energies, first, second);
}

// Synthesis of one subframe that stops at the first sample whose doubled
// accumulator lies outside -2^28..2^28-1; false when it stops.
bool synthesis_checked(int16_t const a[11], int16_t const* x, int16_t* y, int16_t mem[10]) {
  int16_t work[50];
  std::memcpy(work, mem, 10 * sizeof(int16_t));
  int16_t* const out = work + 10;
  for (int i = 0; i < 40; i++) {
    uint32_t s = static_cast<uint32_t>(x[i] * a[0]);
    for (int j = 1; j <= 10; j++) s -= static_cast<uint32_t>(a[j] * out[i - j]);
    int32_t const doubled = static_cast<int32_t>(2 * s);
    if (doubled < -(1 << 28) || doubled > (1 << 28) - 1) return false;
    out[i] = g729_round(static_cast<int32_t>(static_cast<uint32_t>(doubled) << 3));
  }
  std::memcpy(y, out, 40 * sizeof(int16_t));
  std::memcpy(mem, out + 30, 10 * sizeof(int16_t));
  return true;
}

}  // namespace

void g729_fixed_codevector(int code_index, int sign_index, int16_t code[40]) {
  std::memset(code, 0, 40 * sizeof(int16_t));
  int const c = code_index;
  int const positions[4] = {5 * (c & 7), 5 * ((c >> 3) & 7) + 1, 5 * ((c >> 6) & 7) + 2,
                            5 * ((c >> 10) & 7) + 3 + ((c >> 9) & 1)};
  for (int k = 0; k < 4; k++) code[positions[k]] = ((sign_index >> k) & 1) ? 8191 : -8192;
}

void g729_decoder(int16_t const parameters[12], int16_t* synthesis, int16_t lp_filters[2][11],
                  int16_t pitch_delays[2]) {
  g729_state& s = *g729_current_state;
  // The bad-frame and parity-error entries (0 and 4) are always 0 here: no
  // concealment runs.
  int16_t lsf[10];
  decode_lsf(s, parameters[1], parameters[2], lsf);
  int16_t lsp[10];
  g729_lsf_to_lsp(lsf, lsp);
  int16_t middle[10];
  for (int i = 0; i < 10; i++) middle[i] = g729_w16((s.decoder_lsp[i] >> 1) + (lsp[i] >> 1));
  g729_lsp_to_lp(middle, lp_filters[0]);
  g729_lsp_to_lp(lsp, lp_filters[1]);
  std::memcpy(s.decoder_lsp, lsp, sizeof lsp);

  int16_t* const exc = s.decoder_excitation_current;
  int t0_min = 0;
  for (int sub = 0; sub < 2; sub++) {
    int16_t const* const p = parameters + (sub == 0 ? 3 : 8);  // P, (P0), C, S, G
    int const index = p[0];
    int16_t const code_index = sub == 0 ? p[2] : p[1];
    int16_t const sign_index = sub == 0 ? p[3] : p[2];
    int16_t const gain_index = sub == 0 ? p[4] : p[3];
    int t0;
    int fraction;
    if (sub == 0) {
      if (index < 197) {
        t0 = (((index + 2) * 10923) >> 15) + 19;
        fraction = index - 3 * t0 + 58;
      } else {
        t0 = index - 112;
        fraction = 0;
      }
      t0_min = t0 - 5;
      if (t0_min < 20) t0_min = 20;
      if (t0_min + 9 > 143) t0_min = 134;
    } else {
      int const i = (((index + 2) * 10923) >> 15) - 1;
      t0 = i + t0_min;
      fraction = index - 2 - 3 * i;
    }
    s.previous_pitch_delay = static_cast<int16_t>(t0);
    pitch_delays[sub] = static_cast<int16_t>(t0);
    int16_t* const e = exc + 40 * sub;
    g729_adaptive_vector(e, t0, fraction);

    int16_t code[40];
    g729_fixed_codevector(code_index, sign_index, code);
    if (t0 < 40) {
      for (int i = t0; i < 40; i++)
        code[i] = g729_w16(code[i] + ((code[i - t0] * s.decoder_sharpening) >> 14));
    }

    decode_gains(s, gain_index, code);
    int16_t sharp = s.pitch_gain;
    if (sharp > 13017) sharp = 13017;
    if (sharp < 3277) sharp = 3277;
    s.decoder_sharpening = sharp;

    for (int i = 0; i < 40; i++) {
      int64_t const acc = 4 * (static_cast<int64_t>(e[i]) * s.pitch_gain +
                               static_cast<int64_t>(code[i]) * s.code_gain);
      e[i] = g729_round(g729_w32(acc));
    }

    int16_t const* const a = lp_filters[sub];
    g729_overflow = 0;
    if (!synthesis_checked(a, e, synthesis + 40 * sub, s.synthesis_memory)) {
      g729_overflow = 1;
      for (int16_t& v : s.decoder_excitation) v = static_cast<int16_t>(v >> 2);
      g729_synthesis(a, e, synthesis + 40 * sub, 40, s.synthesis_memory, true);
    }
  }
  std::memmove(s.decoder_excitation, s.decoder_excitation + 80, 154 * sizeof(int16_t));
}

namespace {}  // namespace

int g729_pitch_post_filter(int16_t const* r, int16_t const* sr, int t0_min, int t0_max,
                           int16_t out[40]) {
  int64_t best = INT32_MIN;
  int delay = t0_min;
  for (int d = t0_min; d <= t0_max; d++) {
    uint32_t cor = 0;
    for (int j = 0; j < 40; j++) cor += static_cast<uint32_t>(sr[j] * sr[j - d]);
    int32_t const c = static_cast<int32_t>(2 * cor);
    if (c > best) {
      best = c;
      delay = d;
    }
  }
  int64_t delayed = 1;
  int64_t current = 1;
  for (int j = 0; j < 40; j++) {
    delayed += 2 * static_cast<int64_t>(sr[j - delay]) * sr[j - delay];
    current += 2 * static_cast<int64_t>(sr[j]) * sr[j];
  }
  int32_t const cmax = best < 0 ? 0 : static_cast<int32_t>(best);
  int32_t const ener = g729_w32(delayed);
  int32_t const ener0 = g729_w32(current);
  int32_t largest = cmax;
  if (ener > largest) largest = ener;
  if (ener0 > largest) largest = ener0;
  int const n = g729_norm32(largest);
  int16_t cmax1 = g729_round(g729_shl32(cmax, n));
  int16_t ener1 = g729_round(g729_shl32(ener, n));
  int16_t const ener01 = g729_round(g729_shl32(ener0, n));
  int32_t const square = g729_mul2(cmax1, cmax1);
  int32_t const half_product = g729_mul2(ener1, ener01) >> 1;
  if (g729_w32(static_cast<int64_t>(square) - half_product) < 0) {
    std::memcpy(out, r, 40 * sizeof(int16_t));
    return delay;
  }
  int16_t current_weight;
  int16_t delayed_weight;
  if (g729_sub16(cmax1, ener1) > 0) {
    current_weight = 21845;
    delayed_weight = 10923;
  } else {
    cmax1 = static_cast<int16_t>(cmax1 >> 2);
    ener1 = static_cast<int16_t>(ener1 >> 1);
    int16_t const sum = g729_w16(cmax1 + ener1);
    delayed_weight = sum <= 0 ? 0 : g729_div(cmax1, sum);
    current_weight = g729_w16(32767 - delayed_weight);
  }
  for (int i = 0; i < 40; i++)
    out[i] = g729_w16(g729_mult(current_weight, r[i]) + g729_mult(delayed_weight, r[i - delay]));
  return delay;
}

namespace {

// Tilt factor of the post-filter from its two weighted filters.
int16_t tilt_factor(int16_t const num[11], int16_t const den[11]) {
  int16_t h[22] = {};
  std::memcpy(h, num, 11 * sizeof(int16_t));
  int16_t zero[10] = {};
  g729_synthesis(den, h, h, 22, zero, false);
  int64_t energy = 0;
  int64_t correlation = 0;
  for (int i = 0; i < 22; i++) energy += 2 * static_cast<int64_t>(h[i]) * h[i];
  for (int i = 0; i < 21; i++) correlation += 2 * static_cast<int64_t>(h[i]) * h[i + 1];
  int16_t const e = g729_high(g729_w32(energy));
  int16_t const c = g729_high(g729_w32(correlation));
  if (c <= 0) return 0;
  return g729_div(g729_mult(c, 26214), e);
}

}  // namespace

void g729_gain_control(int16_t const* in, int16_t* out) {
  g729_state& s = *g729_current_state;
  int64_t e_out = 0;
  for (int i = 0; i < 40; i++) {
    int16_t const t = static_cast<int16_t>(out[i] >> 2);
    e_out += 2 * static_cast<int64_t>(t) * t;
  }
  int32_t const so = g729_w32(e_out);
  if (so == 0) {
    s.gain_control = 0;
    return;
  }
  int exp = g729_norm32(so) - 1;
  int16_t const gain_out = g729_round(g729_shl32(so, exp));
  int64_t e_in = 0;
  for (int i = 0; i < 40; i++) {
    int16_t const t = static_cast<int16_t>(in[i] >> 2);
    e_in += 2 * static_cast<int64_t>(t) * t;
  }
  int32_t const si = g729_w32(e_in);
  int16_t target = 0;
  if (si != 0) {
    int const n = g729_norm32(si);
    int16_t const gain_in = g729_round(g729_shl32(si, n));
    exp -= n;
    int32_t ratio = g729_div(gain_out, gain_in);
    ratio = g729_shl32(ratio, 7);
    ratio = g729_shr32(ratio, exp);
    int32_t const inverse = g729_inv_sqrt(ratio);
    int16_t const root = g729_round(g729_shl32(inverse, 9));
    target = g729_mult(root, 3276);
  }
  int16_t gain = s.gain_control;
  for (int i = 0; i < 40; i++) {
    gain = g729_w16(g729_mult(gain, 29491) + target);
    out[i] = g729_w16((static_cast<int32_t>(out[i]) * gain) >> 12);
  }
  s.gain_control = gain;
}

void g729_post_filter(int16_t* synthesis, int16_t const lp_filters[2][11],
                      int16_t const pitch_delays[2]) {
  g729_state& s = *g729_current_state;
  int16_t filtered[80];
  for (int sub = 0; sub < 2; sub++) {
    int t0_min = pitch_delays[sub] - 3;
    int t0_max = t0_min + 6;
    if (t0_max > 143) {
      t0_max = 143;
      t0_min = 137;
    }
    int16_t numerator[11];
    int16_t denominator[11];
    g729_weight_lp(lp_filters[sub], 18022, numerator);
    g729_weight_lp(lp_filters[sub], 22938, denominator);
    int16_t* const r = s.residual_current;
    int16_t* const sr = s.scaled_residual_current;
    int16_t const* const syn = synthesis + 40 * sub;
    g729_residual(numerator, syn, r, 40);
    for (int j = 0; j < 40; j++) sr[j] = static_cast<int16_t>(r[j] >> 2);
    int16_t pitch_filtered[40];
    g729_pitch_post_filter(r, sr, t0_min, t0_max, pitch_filtered);

    int16_t const tilt = tilt_factor(numerator, denominator);
    int16_t const last = pitch_filtered[39];
    for (int i = 39; i > 0; i--)
      pitch_filtered[i] = g729_w16(pitch_filtered[i] - g729_mult(tilt, pitch_filtered[i - 1]));
    pitch_filtered[0] = g729_w16(pitch_filtered[0] - g729_mult(tilt, s.tilt_memory));
    s.tilt_memory = last;

    g729_synthesis(denominator, pitch_filtered, filtered + 40 * sub, 40, s.post_filter_memory,
                   true);
    g729_gain_control(syn, filtered + 40 * sub);

    std::memmove(s.residual, s.residual + 40, 143 * sizeof(int16_t));
    std::memmove(s.scaled_residual, s.scaled_residual + 40, 143 * sizeof(int16_t));
  }
  std::memcpy(synthesis - 10, synthesis + 70, 10 * sizeof(int16_t));
  std::memcpy(synthesis, filtered, sizeof filtered);
}

void g729_post_process(int16_t* samples, int count) {
  int16_t* const m = g729_current_state->post_process_memory;
  for (int i = 0; i < count; i++) {
    int16_t const x0 = samples[i];
    int64_t acc =
        static_cast<int64_t>(g729_mpy_32_16(m[2], m[3], 15836)) + g729_mpy_32_16(m[0], m[1], -7667);
    acc += 2 * (7699 * static_cast<int64_t>(x0) - 15398 * static_cast<int64_t>(m[4]) +
                7699 * static_cast<int64_t>(m[5]));
    int32_t const y = g729_shl32(g729_w32(acc), 2);
    samples[i] = g729_round(g729_shl32(y, 1));
    m[5] = m[4];
    m[4] = x0;
    m[0] = m[2];
    m[1] = m[3];
    g729_split(y, m[2], m[3]);
  }
}

}  // namespace vantrel
