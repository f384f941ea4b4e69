#pragma once
// GSM 06.10 full-rate speech coder: 160 samples (20 ms at 8 kHz, 16-bit
// linear) to 76 parameters (260 bits) and back, with the fixed-point
// arithmetic of the standard. Two frame layouts: the 33-byte RTP frame (a
// 0xD signature nibble, then the bits most significant first) and the 65-byte
// WAV49 block of two frames (bits least significant first, as in
// Microsoft GSM 6.10 WAV files).
// Thread-safety: a coder state belongs to one stream and one thread at a time.

#include <cstdint>

namespace vantrel {

inline constexpr int gsm_frame_samples = 160;
inline constexpr int gsm_frame_bytes = 33;
inline constexpr int gsm_wav49_block_bytes = 65;

// The parameters of one frame, in transmission order.
struct gsm_parameters {
  int16_t larc[8] = {};    // log-area ratios (6, 6, 5, 5, 4, 4, 3, 3 bits)
  int16_t nc[4] = {};      // LTP lags (7 bits)
  int16_t bc[4] = {};      // LTP gains (2 bits)
  int16_t mc[4] = {};      // RPE grid positions (2 bits)
  int16_t xmaxc[4] = {};   // block amplitudes (6 bits)
  int16_t xmc[4][13] = {};  // RPE pulses (3 bits)
};

class gsm_encoder {
 public:
  gsm_encoder() = default;
  // The state of a new coder.
  void reset();
  void encode(int16_t const samples[gsm_frame_samples], gsm_parameters& out);
  // One 33-byte frame.
  void encode_frame(int16_t const samples[gsm_frame_samples], uint8_t frame[gsm_frame_bytes]);
  // Two frames (320 samples) as one 65-byte WAV49 block.
  void encode_wav49(int16_t const samples[2 * gsm_frame_samples], uint8_t block[gsm_wav49_block_bytes]);

 private:
  // Pre-processing: offset compensation and pre-emphasis.
  int z1_ = 0;
  int32_t l_z2_ = 0;
  int mp_ = 0;
  // Short-term analysis filter and the previous frame's decoded LARs.
  int u_[8] = {};
  int larpp_prev_[8] = {};
  // Reconstructed short-term residual: 120 past samples, then this frame.
  int dp_[120 + 160] = {};
};

class gsm_decoder {
 public:
  gsm_decoder() = default;
  void reset();
  void decode(gsm_parameters const& in, int16_t samples[gsm_frame_samples]);
  // One 33-byte frame; false (samples untouched) when the signature nibble
  // is not 0xD.
  [[nodiscard]] bool decode_frame(uint8_t const frame[gsm_frame_bytes], int16_t samples[gsm_frame_samples]);
  // One 65-byte WAV49 block to 320 samples.
  void decode_wav49(uint8_t const block[gsm_wav49_block_bytes], int16_t samples[2 * gsm_frame_samples]);

 private:
  int nrp_ = 40;  // last valid LTP lag
  int drp_[120 + 160] = {};
  int larpp_prev_[8] = {};
  int v_[9] = {};  // short-term synthesis filter
  int msr_ = 0;    // de-emphasis
};

// Frame layouts.
void gsm_pack(gsm_parameters const& p, uint8_t frame[gsm_frame_bytes]);
[[nodiscard]] bool gsm_unpack(uint8_t const frame[gsm_frame_bytes], gsm_parameters& p);
void gsm_pack_wav49(gsm_parameters const& first, gsm_parameters const& second,
                    uint8_t block[gsm_wav49_block_bytes]);
void gsm_unpack_wav49(uint8_t const block[gsm_wav49_block_bytes], gsm_parameters& first,
                      gsm_parameters& second);

}  // namespace vantrel
