#pragma once
// `g726`: one encoder or decoder state of ITU-T G.726 adaptive differential
// PCM on uniform (linear) PCM, at 2, 3, 4 or 5 bits per code word (16, 24, 32
// and 40 kbit/s). The codec object uses 4 bits. The processing blocks are
// named after the blocks of the Recommendation.
// Thread-safety: a state belongs to one stream and one thread at a time.

#include <cstdint>

namespace vantrel {

struct g726_rate_tables;

class g726 {
 public:
  // Reset state at `bits` per code word (clamped to 2..5).
  explicit g726(int bits = 4);
  // Every value to its reset value; the number of bits stays.
  void reset();

  // One sample (16-bit linear) to its code word.
  int encode(int sample);
  // One code word (low `bits` bits used) to its 16-bit linear sample.
  int decode(int code);

  int bits;            // bits per code word
  int a1 = 0, a2 = 0;  // second-order predictor coefficients [A1, A2]
  int ap = 0;          // adaptation speed control [AP]
  int b[6] = {};       // sixth-order predictor coefficients [B1 .. B6]
  int dml = 0, dms = 0;  // long- and short-term averages [DML, DMS]
  int dq[6] = {};      // quantised difference history [DQ1 .. DQ6], floating format
  int pk1 = 0, pk2 = 0;  // signs of the partial reconstructed signal [PK1, PK2]
  int sr1 = 0, sr2 = 0;  // reconstructed signal history [SR1, SR2], floating format
  int td = 0;          // tone detect [TD]
  int yl = 0, yu = 0;  // slow and fast scale factors [YL, YU]

  // ---- the blocks of one step (values of the step being processed) ----
  void adaptation_speed_control1();                 // LIMA: AL
  void quantizer_scale_factor_adaptation1();        // MIX: Y
  void adaptative_predictor_and_reconstructed_signal_calculator1();  // FMULT, ACCUM: SE, SEZ
  void difference_signal_computation(int sl);       // SUBTA: D
  void adaptive_quantizer();                        // LOG, SUBTB, QUAN: I
  void inverse_adaptive_quantizer();                // RECONST, ADDA, ANTILOG: DQ
  void tone_and_transition_detector1();             // TRANS: TR
  void adaptative_predictor_and_reconstructed_signal_calculator2();  // ADDB, ADDC, FLOAT, UPA, UPB, LIM, TRIGB
  void tone_and_transition_detector2();             // TONE, TRIGB: TD
  void adaptation_speed_control2();                 // FUNCTF, FILTA, FILTB, SUBTC, FILTC, TRIGA: AP
  void quantizer_scale_factor_adaptation2();        // FUNCTW, FILTD, LIMB, FILTE: YU, YL
  int output_limiting() const;                      // LIMO: SR limited to 14 bits

 private:
  void step_start();
  void step_end();

  // Values of the current step.
  int al_ = 0, y_ = 0, se_ = 0, sez_ = 0, d_ = 0, i_ = 0;
  int dq_sign_ = 0, dq_mag_ = 0, magnitude_ = 0, sr_ = 0, tr_ = 0, tdp_ = 0;
  g726_rate_tables const* tables_;  // of `bits`
};

// The codec object's entry points: the sample shifted right by two bits (14-
// bit input) and coded; the code word decoded, limited to -8192..8191 and
// multiplied by 4.
int g726_encode(g726& state, int sample);
int g726_decode(g726& state, int code);

}  // namespace vantrel
