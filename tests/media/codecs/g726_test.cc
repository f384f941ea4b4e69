// G.726: code words and decoded samples against spandsp's coder on linear
// samples at all four rates, and the bounds of the state.
#include "media/codecs/g726.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/media/audio_test_util.h"

extern "C" {
#include <spandsp.h>
}

namespace vantrel {
namespace {

// Code words unpacked, one per byte, as spandsp gives them without packing.
std::vector<uint8_t> reference_codes(int bits, std::vector<int16_t> const& signal) {
  g726_state_t* s = g726_init(nullptr, bits * 8000, G726_ENCODING_LINEAR, G726_PACKING_NONE);
  std::vector<uint8_t> codes(signal.size());
  int const n = ::g726_encode(s, codes.data(), signal.data(), static_cast<int>(signal.size()));
  codes.resize(static_cast<size_t>(n));
  g726_free(s);
  return codes;
}

std::vector<int16_t> reference_decode(int bits, std::vector<uint8_t> const& codes) {
  g726_state_t* s = g726_init(nullptr, bits * 8000, G726_ENCODING_LINEAR, G726_PACKING_NONE);
  std::vector<int16_t> out(codes.size());
  int const n = ::g726_decode(s, out.data(), codes.data(), static_cast<int>(codes.size()));
  out.resize(static_cast<size_t>(n));
  g726_free(s);
  return out;
}

TEST(g726, equals_spandsp_at_every_rate) {
  // 10 s: sweep, noise, silence and a full-scale square.
  std::vector<int16_t> const signal = test::codec_test_signal();
  for (int bits = 2; bits <= 5; bits++) {
    std::vector<uint8_t> const codes = reference_codes(bits, signal);
    ASSERT_EQ(codes.size(), signal.size());
    std::vector<int16_t> const decoded = reference_decode(bits, codes);
    ASSERT_EQ(decoded.size(), signal.size());

    g726 encoder(bits), decoder(bits);
    int yu_min = 1 << 30, yu_max = 0, limited = 0;
    for (size_t i = 0; i < signal.size(); i++) {
      int const code = g726_encode(encoder, signal[i]);
      ASSERT_EQ(code, codes[i]) << bits << " bits, sample " << i;
      int const out = g726_decode(decoder, codes[i]);
      if (out != decoded[i]) {
        // Where the reconstructed signal leaves 14 bits ours is limited
        // while spandsp's output has wrapped around to the other sign.
        ASSERT_TRUE((out == 32764 && decoded[i] < 0) || (out == -32768 && decoded[i] >= 0))
            << bits << " bits, sample " << i << ": " << out << " != " << decoded[i];
        limited++;
      }
      yu_min = std::min({yu_min, encoder.yu, decoder.yu});
      yu_max = std::max({yu_max, encoder.yu, decoder.yu});
    }
    EXPECT_GE(yu_min, 544) << bits;
    EXPECT_LE(yu_max, 5120) << bits;
    // Only the full-scale square (the last 3 s) goes beyond 14 bits.
    EXPECT_LT(limited, 3 * 8000) << bits;
    EXPECT_EQ(encoder.bits, bits);
  }
}

TEST(g726, fresh_decoder_and_code_width) {
  g726 fresh;
  EXPECT_EQ(fresh.bits, 4);
  EXPECT_EQ(fresh.yl, 34816);
  EXPECT_EQ(fresh.yu, 544);
  EXPECT_EQ(g726_decode(fresh, 0), 0);

  // Only the low four bits of a code word count.
  g726 a, b;
  for (int code : {7, 3, 12, 15, 0, 9, 1, 14}) {
    EXPECT_EQ(g726_decode(a, code), g726_decode(b, code | 0x70)) << code;
  }
  g726 clamped(9);
  EXPECT_EQ(clamped.bits, 5);
}

}  // namespace
}  // namespace vantrel
