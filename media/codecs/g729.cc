#include "media/codecs/g729.h"

#include <cstring>

#include "media/codecs/g729_tables.h"

namespace vantrel {

g729_state* g729_current_state = nullptr;
int16_t g729_seed = 21845;

namespace {

// Widths of the 11 parameters in the frame, in order.
constexpr int parameter_bits[11] = {8, 10, 8, 1, 13, 4, 7, 5, 13, 4, 7};

constexpr int16_t initial_lsp[10] = {30000, 26000, 21000,  15000,  8000,
                                     0,     -8000, -15000, -21000, -26000};
constexpr int16_t initial_lsf[10] = {2339,  4679,  7018,  9358,  11698,
                                     14037, 16377, 18717, 21056, 23396};

}  // namespace

g729_state::g729_state() {
  std::memset(lp_filters, 0, sizeof lp_filters);
  std::memset(decoder_parameters, 0, sizeof decoder_parameters);
  std::memset(pitch_delays, 0, sizeof pitch_delays);
  std::memset(synthesis, 0, sizeof synthesis);
  g729_init(*this);
}

void g729_init(g729_state& s) {
  g729_current_state = &s;
  std::memset(s.synthesis, 0, 10 * sizeof(int16_t));
  s.bad_lsf = 0;
  std::memset(s.encoder_parameters, 0, sizeof s.encoder_parameters);
  std::memset(s.speech, 0, sizeof s.speech);
  s.speech_frame = s.speech + 120;
  s.speech_window = s.speech;
  s.speech_new = s.speech + 160;
  std::memset(s.weighted_speech, 0, 143 * sizeof(int16_t));
  s.weighted_current = s.weighted_speech + 143;
  std::memset(s.encoder_excitation, 0, 154 * sizeof(int16_t));
  s.encoder_excitation_current = s.encoder_excitation + 154;
  std::memcpy(s.encoder_lsp, initial_lsp, sizeof initial_lsp);
  std::memcpy(s.encoder_lsp_quantised, initial_lsp, sizeof initial_lsp);
  std::memset(s.target_memory, 0, sizeof s.target_memory);
  std::memset(s.weighting_memory, 0, sizeof s.weighting_memory);
  std::memset(s.zero_memory, 0, sizeof s.zero_memory);
  s.encoder_sharpening = 3277;
  std::memset(s.decoder_excitation, 0, 154 * sizeof(int16_t));
  s.decoder_excitation_current = s.decoder_excitation + 154;
  std::memcpy(s.decoder_lsp, initial_lsp, sizeof initial_lsp);
  std::memset(s.synthesis_memory, 0, sizeof s.synthesis_memory);
  s.decoder_sharpening = 3277;
  s.previous_pitch_delay = 60;
  s.code_gain = 0;
  s.pitch_gain = 0;
  s.previous_lp[0] = 4096;
  std::memset(s.previous_lp + 1, 0, 10 * sizeof(int16_t));
  s.previous_reflection[0] = 0;
  s.previous_reflection[1] = 0;
  for (auto& row : s.decoder_lsp_memory) std::memcpy(row, initial_lsf, sizeof initial_lsf);
  s.previous_switch = 0;
  std::memcpy(s.previous_lsf, initial_lsf, sizeof initial_lsf);
  std::memset(s.post_process_memory, 0, sizeof s.post_process_memory);
  std::memset(s.residual, 0, sizeof s.residual);
  s.residual_current = s.residual + 143;
  std::memset(s.scaled_residual, 0, sizeof s.scaled_residual);
  s.scaled_residual_current = s.scaled_residual + 143;
  std::memset(s.post_filter_memory, 0, sizeof s.post_filter_memory);
  s.tilt_memory = 0;
  s.gain_control = 4096;
  std::memset(s.pre_process_memory, 0, sizeof s.pre_process_memory);
  for (int i = 0; i < 4; i++) {
    s.decoder_energies[i] = -14336;
    s.encoder_energies[i] = -14336;
    s.taming_energies[i] = 16384;
  }
  for (auto& row : s.encoder_lsp_memory) std::memcpy(row, initial_lsf, sizeof initial_lsf);
}

int16_t g729_random() {
  g729_seed = g729_w16(static_cast<int32_t>(g729_seed) * 31821 + 13849);
  return g729_seed;
}

void g729_pack(int16_t const parameters[11], uint8_t frame[g729_frame_bytes]) {
  std::memset(frame, 0, g729_frame_bytes);
  int bit = 0;
  for (int p = 0; p < 11; p++) {
    for (int b = parameter_bits[p] - 1; b >= 0; b--, bit++) {
      if ((parameters[p] >> b) & 1) frame[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
    }
  }
}

void g729_unpack(uint8_t const frame[g729_frame_bytes], int16_t parameters[11]) {
  int bit = 0;
  for (int p = 0; p < 11; p++) {
    int v = 0;
    for (int b = 0; b < parameter_bits[p]; b++, bit++)
      v = (v << 1) | ((frame[bit >> 3] >> (7 - (bit & 7))) & 1);
    parameters[p] = static_cast<int16_t>(v);
  }
}

void g729_decode_frame(g729_state& state, uint8_t const frame[g729_frame_bytes],
                       int16_t samples[g729_frame_samples]) {
  g729_unpack(frame, state.decoder_parameters + 1);
  state.decoder_parameters[0] = 0;  // bad-frame indicator
  state.decoder_parameters[4] = 0;  // parity-error indicator (the parity bit is ignored)
  g729_current_state = &state;
  int16_t* const synthesis = state.synthesis + 10;
  g729_decoder(state.decoder_parameters, synthesis, state.lp_filters, state.pitch_delays);
  g729_post_filter(synthesis, state.lp_filters, state.pitch_delays);
  g729_post_process(synthesis, g729_frame_samples);
  std::memcpy(samples, synthesis, g729_frame_samples * sizeof(int16_t));
}

void g729_spread_lsf(int16_t buf[10], int gap, int first, int last) {
  for (int j = first; j <= last; j++) {
    int const spread = (buf[j - 1] - buf[j] + gap) >> 1;
    if (spread > 0) {
      buf[j - 1] = g729_w16(buf[j - 1] - spread);
      buf[j] = g729_w16(buf[j] + spread);
    }
  }
}

void g729_quantised_lsf(int mode, int stage1, int lower, int upper, int16_t memory[4][10],
                        int16_t lsf[10]) {
  int16_t buf[10];
  for (int j = 0; j < 5; j++)
    buf[j] = g729_w16(g729_lsp_stage1[stage1][j] + g729_lsp_stage2[lower][j]);
  for (int j = 5; j < 10; j++)
    buf[j] = g729_w16(g729_lsp_stage1[stage1][j] + g729_lsp_stage2[upper][j]);
  g729_spread_lsf(buf, 10, 1, 9);
  g729_spread_lsf(buf, 5, 1, 9);
  // MA prediction from the last four vectors.
  for (int j = 0; j < 10; j++) {
    int64_t acc = 2 * static_cast<int64_t>(buf[j]) * g729_lsp_predictor_sum[mode][j];
    for (int k = 0; k < 4; k++)
      acc += 2 * static_cast<int64_t>(memory[k][j]) * g729_lsp_predictor[mode][k][j];
    lsf[j] = g729_high(g729_w32(acc));
  }
  std::memmove(memory[1], memory[0], 3 * sizeof memory[0]);
  std::memcpy(memory[0], buf, sizeof buf);
  // Stability: ordered, at least 40 and at most 25681, 321 apart.
  for (int j = 0; j < 9; j++) {
    if (lsf[j + 1] < lsf[j]) {
      int16_t const t = lsf[j + 1];
      lsf[j + 1] = lsf[j];
      lsf[j] = t;
    }
  }
  if (lsf[0] < 40) lsf[0] = 40;
  for (int j = 0; j < 9; j++) {
    if (lsf[j + 1] - lsf[j] < 321) lsf[j + 1] = g729_w16(lsf[j] + 321);
  }
  if (lsf[9] > 25681) lsf[9] = 25681;
}

void g729_predict_gain(int16_t const energies[4], int16_t const code[40], int16_t& gain,
                       int16_t& exponent) {
  int64_t e = 0;
  for (int i = 0; i < 40; i++) e += 2 * static_cast<int64_t>(code[i]) * code[i];
  int16_t exp;
  int16_t frac;
  g729_log2(g729_w32(e), exp, frac);
  // 127.298 - 3.0103 x log2(energy), Q14.
  int32_t acc = g729_mpy_32_16(exp, frac, -24660);
  acc = g729_w32(static_cast<int64_t>(acc) + 2 * 32588 * 32);
  int64_t sum = static_cast<int64_t>(acc) << 10;  // Q24
  for (int i = 0; i < 4; i++) sum += static_cast<int64_t>(g729_gain_predictor[i]) * energies[i];
  int16_t const predicted = g729_high(g729_w32(sum));  // dB, Q8
  // 10^(dB/20) = 2^(0.166 x dB).
  int32_t const power = g729_w32((2 * static_cast<int64_t>(predicted) * 5439) >> 8);  // Q16
  int16_t const whole = static_cast<int16_t>(power >> 16);
  int16_t const part = static_cast<int16_t>((power >> 1) & 0x7FFF);
  gain = g729_w16(g729_pow2(14, part));
  exponent = static_cast<int16_t>(14 - whole);
}

int16_t g729_code_gain(int first, int second, int16_t predicted, int16_t exponent) {
  int16_t const factor = g729_w16(g729_gain_stage1[first][1] + g729_gain_stage2[second][1]);  // Q12
  int32_t const product = g729_mul2(factor, predicted);  // Q(exponent + 13)
  return g729_high(g729_shr32(product, exponent - 4));   // Q1
}

void g729_update_energies(int16_t energies[4], int first, int second) {
  int16_t const factor = g729_w16(g729_gain_stage1[first][1] + g729_gain_stage2[second][1]);  // Q12
  std::memmove(energies + 1, energies, 3 * sizeof(int16_t));
  int16_t exp;
  int16_t frac;
  g729_log2(factor, exp, frac);
  int32_t const log_factor = g729_join(exp - 12, frac);  // log2, Q16
  int16_t const log13 = g729_high(g729_shl32(log_factor, 13));
  energies[0] = g729_mult(log13, 24660);  // x 20 log10(2), Q10
}

void g729_adaptive_vector(int16_t* exc, int t0, int fraction) {
  int16_t const* x0 = exc - t0;
  int frac = -fraction;
  if (frac < 0) {
    frac += 3;
    x0--;
  }
  int16_t const* const c1 = g729_interpolation_filter + frac;
  int16_t const* const c2 = g729_interpolation_filter + 3 - frac;
  for (int j = 0; j < 40; j++, x0++) {
    uint32_t s = 0;
    for (int i = 0, k = 0; i < 10; i++, k += 3)
      s += static_cast<uint32_t>(x0[-i] * c1[k]) + static_cast<uint32_t>(x0[1 + i] * c2[k]);
    exc[j] = g729_round(static_cast<int32_t>(2 * s));
  }
}

void g729_lsf_to_lsp(int16_t const lsf[10], int16_t lsp[10]) {
  for (int i = 0; i < 10; i++) {
    // Position on the 64-step cosine grid over 0..pi, Q8.
    int const position = (lsf[i] * 20861) >> 15;
    int index = position >> 8;
    int const offset = position & 0xFF;
    if (index > 63) index = 63;
    if (index < 0) index = 0;
    int const step = g729_cosine[index + 1] - g729_cosine[index];
    lsp[i] = g729_w16(g729_cosine[index] + ((step * offset) >> 8));
  }
}

namespace {

// The sum or difference polynomial of one set of LSPs (every second entry),
// coefficients 0..5 in Q24.
void lsp_polynomial(int16_t const* lsp, int32_t f[6]) {
  f[0] = 1 << 24;
  f[1] = -lsp[0] * 1024;
  for (int i = 2; i <= 5; i++) {
    int16_t const x = lsp[2 * (i - 1)];
    f[i] = f[i - 2];
    for (int j = i; j >= 2; j--) {
      int64_t const product = (static_cast<int64_t>(f[j - 1]) * x) >> 14;
      f[j] = g729_w32(static_cast<int64_t>(f[j]) + f[j - 2] - product);
    }
    f[1] = g729_w32(static_cast<int64_t>(f[1]) - x * 1024);
  }
}

}  // namespace

void g729_lsp_to_lp(int16_t const lsp[10], int16_t a[11]) {
  int32_t f1[6];
  int32_t f2[6];
  lsp_polynomial(lsp, f1);
  lsp_polynomial(lsp + 1, f2);
  for (int i = 5; i > 0; i--) {
    f1[i] = g729_w32(static_cast<int64_t>(f1[i]) + f1[i - 1]);
    f2[i] = g729_w32(static_cast<int64_t>(f2[i]) - f2[i - 1]);
  }
  a[0] = 4096;
  for (int i = 1, j = 10; i <= 5; i++, j--) {
    a[i] = g729_w16((static_cast<int64_t>(f1[i]) + f2[i] + 4096) >> 13);
    a[j] = g729_w16((static_cast<int64_t>(f1[i]) - f2[i] + 4096) >> 13);
  }
}

void g729_weight_lp(int16_t const a[11], int16_t gamma, int16_t out[11]) {
  out[0] = a[0];
  int16_t factor = gamma;
  for (int i = 1; i <= 10; i++) {
    out[i] = g729_round(g729_mul2(a[i], factor));
    factor = g729_round(g729_mul2(factor, gamma));
  }
}

void g729_residual(int16_t const a[11], int16_t const* x, int16_t* y, int n) {
  for (int i = 0; i < n; i++) {
    uint32_t s = 0;  // modulo 2^32, as the wrapped 32-bit sum
    for (int j = 0; j <= 10; j++) s += static_cast<uint32_t>(a[j] * x[i - j]);
    y[i] = g729_round(static_cast<int32_t>(s << 4));  // doubled, then shifted left by 3
  }
}

void g729_synthesis(int16_t const a[11], int16_t const* x, int16_t* y, int n, int16_t mem[10],
                    bool update) {
  int16_t work[10 + 80];
  std::memcpy(work, mem, 10 * sizeof(int16_t));
  int16_t* const out = work + 10;
  for (int i = 0; i < n; i++) {
    uint32_t s = static_cast<uint32_t>(x[i] * a[0]);
    for (int j = 1; j <= 10; j++) s -= static_cast<uint32_t>(a[j] * out[i - j]);
    out[i] = g729_round(static_cast<int32_t>(s << 4));
  }
  std::memcpy(y, out, n * sizeof(int16_t));
  if (update) std::memcpy(mem, out + n - 10, 10 * sizeof(int16_t));
}

}  // namespace vantrel
