#include "media/codecs/g729.h"

#include <cstring>

#include "media/codecs/g729_tables.h"

namespace vantrel {

g729_state* g729_current_state = nullptr;
int16_t g729_seed = 21845;

namespace {

// Widths of the 11 parameters in the frame, in order.
constexpr int parameter_bits[11] = {8, 10, 8, 1, 13, 4, 7, 5, 13, 4, 7};

constexpr int16_t initial_lsp[10] = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};
constexpr int16_t initial_lsf[10] = {2339, 4679, 7018, 9358, 11698, 14037, 16377, 18717, 21056, 23396};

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
    for (int b = 0; b < parameter_bits[p]; b++, bit++) v = (v << 1) | ((frame[bit >> 3] >> (7 - (bit & 7))) & 1);
    parameters[p] = static_cast<int16_t>(v);
  }
}

void g729_decode_frame(g729_state& state, uint8_t const frame[g729_frame_bytes], int16_t samples[g729_frame_samples]) {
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

void g729_synthesis(int16_t const a[11], int16_t const* x, int16_t* y, int n, int16_t mem[10], bool update) {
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
