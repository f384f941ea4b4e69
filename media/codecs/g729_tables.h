#pragma once
// Constant tables of the G.729 Annex A coder (written by a generator; edit the
// generator, not this file). Scalings are given beside each table.

#include <cstdint>

namespace vantrel {

// LSP quantiser, first stage (Recommendation table "L1"): 128 vectors of 10
// LSFs, Q13 (radians).
extern int16_t const g729_lsp_stage1[128][10];
// LSP quantiser, second stage (table "L2/L3"): 32 vectors of 10, Q13; the
// lower five come from L2, the upper five from L3.
extern int16_t const g729_lsp_stage2[32][10];
// Switched MA predictors of the LSP quantiser: 2 modes x 4 orders x 10, Q15.
extern int16_t const g729_lsp_predictor[2][4][10];
// 1 - sum of each mode's predictor coefficients, Q15.
extern int16_t const g729_lsp_predictor_sum[2][10];
// 1 / (1 - sum of the predictor coefficients), Q12.
extern int16_t const g729_lsp_predictor_sum_inverse[2][10];
// Interpolation filter of the adaptive codebook (table "b30"), 31 taps, Q15.
extern int16_t const g729_interpolation_filter[31];
// Gain codebooks, stage 1 ("GA", 8 entries) and stage 2 ("GB", 16 entries):
// pitch gain Q14, fixed-codebook gain factor Q12.
extern int16_t const g729_gain_stage1[8][2];
extern int16_t const g729_gain_stage2[16][2];
// Gray-code maps of the gain indexes: the sent index of a codebook entry and
// the codebook entry of a received index.
extern int16_t const g729_gain_stage1_map[8];
extern int16_t const g729_gain_stage2_map[16];
extern int16_t const g729_gain_stage1_inverse_map[8];
extern int16_t const g729_gain_stage2_inverse_map[16];
// MA prediction of the fixed-codebook energy, 4 coefficients, Q14.
extern int16_t const g729_gain_predictor[4];
// LP analysis window, 240 samples, Q15.
extern int16_t const g729_lp_window[240];
// Lag window of the autocorrelation, lags 0 to 12 (lag 0 unused), Q15.
extern int16_t const g729_lag_window[13];
// Grid of the LSP root search, cos(pi x i / 50) for i = 0..50, Q15.
extern int16_t const g729_lsp_grid[51];
// cos(pi x i / 64) for i = 0..64, Q15 (LSF to LSP conversion).
extern int16_t const g729_cosine[65];
// log2(1 + i/32), i = 0..32, Q15.
extern int16_t const g729_log2_table[33];
// 2^(i/32), i = 0..32, Q14.
extern int16_t const g729_pow2_table[33];
// 1/sqrt((16 + i)/64), i = 0..48, Q14.
extern int16_t const g729_inv_sqrt_table[49];

}  // namespace vantrel
