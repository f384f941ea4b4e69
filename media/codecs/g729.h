#pragma once
// G.729 Annex A speech coder: 10 ms frames of 80 samples (8 kHz, 16-bit
// linear) to 10-byte frames of 80 bits (RTP payload type 18) and back.
// The routines work on the record named by `g729_current_state`; the record
// holds every value kept from frame to frame and the frame work areas, so a
// frame allocates nothing. No Annex B: a frame shorter than 10 bytes is not
// decoded; no concealment of lost frames (the decoder is always given a good
// frame and ignores the pitch parity bit).
// Thread-safety: `g729_current_state`, the overflow flag and the random seed
// are process-wide, so one thread at a time may run any of these routines
// (in the server: the media thread and call set-up, under srv_run_mutex).

#include <cstdint>

#include "media/codecs/g729_arith.h"

namespace vantrel {

inline constexpr int g729_frame_samples = 80;
inline constexpr int g729_frame_bytes = 10;

// The frame-to-frame state of one direction of one stream. Both halves
// (encoder and decoder) are set by `g729_init`; each record serves one
// direction only. The references point into the record itself, so a record
// is never copied.
struct g729_state {
  g729_state();
  g729_state(g729_state const&) = delete;
  g729_state& operator=(g729_state const&) = delete;

  int16_t lp_filters[2][11];       // decoded LP filters of both subframes, Q12
  int16_t decoder_parameters[12];  // bad-frame flag, then the 11 parameters
  int16_t pitch_delays[2];         // integer pitch delay of each subframe
  int16_t synthesis[90];           // 10 samples of history, then the frame
  int16_t bad_lsf;
  int16_t encoder_parameters[11];
  int16_t speech[240];                  // analysis window; new samples at 160
  int16_t* speech_frame;                // -> speech + 120
  int16_t* speech_window;               // -> speech
  int16_t* speech_new;                  // -> speech + 160
  int16_t weighted_speech[223];         // 143 past, 80 current
  int16_t* weighted_current;            // -> weighted_speech + 143
  int16_t encoder_excitation[234];      // 154 past, 80 current
  int16_t* encoder_excitation_current;  // -> encoder_excitation + 154
  int16_t encoder_lsp[10];              // Q15
  int16_t encoder_lsp_quantised[10];
  int16_t target_memory[10];
  int16_t weighting_memory[10];
  int16_t zero_memory[10];
  int16_t encoder_sharpening;           // Q14
  int16_t decoder_excitation[234];      // 154 past, 80 current
  int16_t* decoder_excitation_current;  // -> decoder_excitation + 154
  int16_t decoder_lsp[10];              // Q15
  int16_t synthesis_memory[10];
  int16_t decoder_sharpening;  // Q14
  int16_t previous_pitch_delay;
  int16_t code_gain;        // Q1
  int16_t pitch_gain;       // Q14
  int16_t previous_lp[11];  // Q12
  int16_t previous_reflection[2];
  int16_t decoder_lsp_memory[4][10];  // last four first/second-stage outputs, Q13
  int16_t previous_switch;
  int16_t previous_lsf[10];
  int16_t post_process_memory[6];  // y2 hi, y2 lo, y1 hi, y1 lo, x1, x2
  int16_t residual[183];           // 143 past, 40 current
  int16_t* residual_current;       // -> residual + 143
  int16_t scaled_residual[183];
  int16_t* scaled_residual_current;  // -> scaled_residual + 143
  int16_t post_filter_memory[10];
  int16_t tilt_memory;
  int16_t gain_control;           // Q12
  int16_t pre_process_memory[6];  // as post_process_memory
  int16_t decoder_energies[4];    // past quantised code energies, Q10 dB
  int16_t encoder_energies[4];
  int16_t encoder_lsp_memory[4][10];
  int32_t taming_energies[4];
};

// The record every routine works on, and the seed of `g729_random`.
extern g729_state* g729_current_state;
extern int16_t g729_seed;

// Makes `state` current and gives it its values after reset (the LP
// filters, parameters, pitch delays and frame samples stay as they are).
void g729_init(g729_state& state);
// seed := seed x 31821 + 13849 (16 bits); returns it.
int16_t g729_random();

// The 11 parameters of a frame to its 10 bytes and back.
void g729_pack(int16_t const parameters[11], uint8_t frame[g729_frame_bytes]);
void g729_unpack(uint8_t const frame[g729_frame_bytes], int16_t parameters[11]);

// Decoder steps on the current record: the 12-entry parameter vector to 80
// samples of synthesis (with `synthesis[-10..-1]` as history), the LP
// filters and the pitch delays; the post-filter and the post-processing
// high-pass in place.
void g729_decoder(int16_t const parameters[12], int16_t* synthesis, int16_t lp_filters[2][11],
                  int16_t pitch_delays[2]);
void g729_post_filter(int16_t* synthesis, int16_t const lp_filters[2][11],
                      int16_t const pitch_delays[2]);
void g729_post_process(int16_t* samples, int count);

// Encoder steps on the current record: the 140 Hz high-pass (halving) in
// place, then the analysis of the frame now complete in the speech history
// into the 11 parameters.
void g729_pre_process(int16_t* samples, int count);
void g729_coder(int16_t parameters[11]);
// The parity of an 8-bit first-subframe pitch index (bits 2 to 7, from 1).
int16_t g729_pitch_parity(int index);
// Encoder steps on their own (the coder calls them).
// Autocorrelations 0..10 of the 240 windowed samples, normalised, lag
// window on 1..10; returns how often the windowed samples were divided by 4
// because their energy overflowed.
int g729_autocorrelation(int16_t const* speech, int32_t r[11]);
// Levinson-Durbin recursion to a[0..10] (Q12) and the first two reflection
// coefficients; false, with a and rc untouched, when a reflection
// coefficient exceeds 32750 in magnitude.
bool g729_levinson(int32_t const r[11], int16_t a[11], int16_t rc[2]);
// Pitch gain (Q14, 0 to 1.2) of the filtered adaptive vector y for the
// target xn.
int16_t g729_pitch_gain(int16_t const xn[40], int16_t const y[40]);

// 80 samples through `state`: pre-process, analyse, pack.
void g729_encode_frame(g729_state& state, int16_t const samples[g729_frame_samples],
                       uint8_t frame[g729_frame_bytes]);
// One whole frame through `state`: unpack, decode, post-filter, post-process.
void g729_decode_frame(g729_state& state, uint8_t const frame[g729_frame_bytes],
                       int16_t samples[g729_frame_samples]);

// Decoder steps on their own (the decoder and post-filter call them).
// The fixed codevector of pulse positions C and signs S: four pulses of
// 8191 or -8192 in 40 samples.
void g729_fixed_codevector(int code_index, int sign_index, int16_t code[40]);
// Long-term post-filter of 40 residual samples r (scaled copy sr, both with
// 143 samples of history before them) over delays t0_min..t0_max; returns
// the delay whose correlation is largest (the smallest among equals).
int g729_pitch_post_filter(int16_t const* r, int16_t const* sr, int t0_min, int t0_max,
                           int16_t out[40]);
// Gain control of 40 post-filtered samples toward the energy of the
// synthesis, with the smoothed gain of the current record.
void g729_gain_control(int16_t const* synthesis, int16_t* filtered);

// Steps shared by the encoder and the decoder.
// Neighbouring LSFs closer than `gap` (Q13) pushed apart, over j = first..last.
void g729_spread_lsf(int16_t buf[10], int gap, int first, int last);
// The quantised LSFs of codebook entries: the two stages, both
// rearrangements, the MA prediction of `mode` from `memory` (which then
// takes the new vector) and the stability step.
void g729_quantised_lsf(int mode, int stage1, int lower, int upper, int16_t memory[4][10],
                        int16_t lsf[10]);
// The MA-predicted gain of a codevector (Q13) from the past quantised
// energies: `gain` in Q(exponent).
void g729_predict_gain(int16_t const energies[4], int16_t const code[40], int16_t& gain,
                       int16_t& exponent);
// The code gain (Q1) of gain-codebook entries `first` and `second`.
int16_t g729_code_gain(int first, int second, int16_t predicted, int16_t exponent);
// Adaptive-codebook vector at integer delay t0 and fraction -1, 0 or 1
// (thirds), written in place at exc[0..39] from the history before it.
void g729_adaptive_vector(int16_t* exc, int t0, int fraction);
// Shifts the past quantised energies and adds 20 log10 of the entries'
// gain factor (Q10).
void g729_update_energies(int16_t energies[4], int first, int second);

// LP helpers shared by the encoder and the decoder.
// LSFs (Q13, radians) to LSPs (cosines, Q15).
void g729_lsf_to_lsp(int16_t const lsf[10], int16_t lsp[10]);
// LSPs (Q15) to the LP filter a[0..10] (Q12, a[0] = 4096).
void g729_lsp_to_lp(int16_t const lsp[10], int16_t a[11]);
// a[i] x gamma^i, rounded.
void g729_weight_lp(int16_t const a[11], int16_t gamma, int16_t out[11]);
// Residual of x[0..n-1] through A(z) (x[-10..-1] read as history).
void g729_residual(int16_t const a[11], int16_t const* x, int16_t* y, int n);
// Synthesis through 1/A(z) with memory `mem` (the 10 previous outputs);
// wrapping arithmetic. `update` keeps the last 10 outputs as the memory.
void g729_synthesis(int16_t const a[11], int16_t const* x, int16_t* y, int n, int16_t mem[10],
                    bool update);

}  // namespace vantrel
