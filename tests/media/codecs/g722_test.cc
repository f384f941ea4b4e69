// G.722: the 16 kHz core against spandsp's 64 kbit/s coder, the 8 kHz
// adaptation decoded by spandsp, counts, wrapping and the scale-factor
// logarithms.
#include "media/codecs/g722.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/media/audio_test_util.h"

extern "C" {
#include <spandsp.h>
}

namespace vantrel {
namespace {

TEST(g722, core_encoder_equals_spandsp) {
  // Input scaling: our core takes 14-bit samples v; spandsp's encoder takes
  // 16-bit samples and computes its filter on 15 bits, so it is given 2v.
  std::vector<int16_t> const signal = test::codec_test_signal(16000);
  std::vector<int> v(signal.size());
  std::vector<int16_t> doubled(signal.size());
  for (size_t i = 0; i < signal.size(); i++) {
    v[i] = signal[i] / 4;
    doubled[i] = static_cast<int16_t>(2 * v[i]);
  }
  g722_encode_state_t* ref = g722_encode_init(nullptr, 64000, 0);
  std::vector<uint8_t> expected(signal.size() / 2);
  int const n = ::g722_encode(ref, expected.data(), doubled.data(), static_cast<int>(doubled.size()));
  g722_encode_free(ref);
  ASSERT_EQ(n, static_cast<int>(expected.size()));

  g722_core_encoder encoder;
  int low_min = 1 << 30, low_max = -1, high_min = 1 << 30, high_max = -1;
  for (int i = 0; i < n; i++) {
    int const octet = encoder.encode(v[2 * i], v[2 * i + 1]);
    ASSERT_EQ(octet, expected[i]) << "first differing octet " << i << " (16 kHz samples " << 2 * i << " and "
                                  << 2 * i + 1 << ")";
    low_min = std::min(low_min, encoder.low.nb);
    low_max = std::max(low_max, encoder.low.nb);
    high_min = std::min(high_min, encoder.high.nb);
    high_max = std::max(high_max, encoder.high.nb);
  }
  EXPECT_GE(low_min, 0);
  EXPECT_LE(low_max, 18432);
  EXPECT_GE(high_min, 0);
  EXPECT_LE(high_max, 22528);
  // The full-scale square drives both logarithms to their upper limits.
  EXPECT_EQ(low_max, 18432);

  // Our core decoder gives spandsp's decoder output (computed on one more
  // bit) for the same octets.
  g722_decode_state_t* ref_decoder = g722_decode_init(nullptr, 64000, 0);
  std::vector<int16_t> ref_out(2 * expected.size());
  int const m = ::g722_decode(ref_decoder, ref_out.data(), expected.data(), n);
  g722_decode_free(ref_decoder);
  ASSERT_EQ(m, 2 * n);
  g722_core_decoder decoder;
  for (int i = 0; i < n; i++) {
    int out[2];
    decoder.decode(expected[i], out);
    for (int k = 0; k < 2; k++) {
      int const r = ref_out[2 * i + k];
      if (r == 32767 || r == -32768) continue;  // spandsp limits, ours does not
      ASSERT_EQ(out[k], r >> 1) << "octet " << i << " output " << k;
    }
  }
}

TEST(g722, spandsp_decodes_our_octets) {
  // A 1 kHz tone through the 8 kHz adaptation; spandsp's 16 kHz decoder
  // output, every second sample, tracks the input at its own level.
  std::vector<int16_t> const input = test::tone(8000, 1000, 12000);
  g722_state state;
  g722_init(state);
  std::vector<uint8_t> octets(input.size());
  g722_encode(state, static_cast<int>(input.size()), input.data(), octets.data());
  g722_decode_state_t* ref = g722_decode_init(nullptr, 64000, 0);
  std::vector<int16_t> wide(2 * octets.size());
  ASSERT_EQ(::g722_decode(ref, wide.data(), octets.data(), static_cast<int>(octets.size())),
            static_cast<int>(wide.size()));
  g722_decode_free(ref);
  std::vector<int16_t> narrow(octets.size());
  for (size_t i = 0; i < narrow.size(); i++) narrow[i] = wide[2 * i + 1];
  int const delay = test::best_delay(input, narrow, 40);
  // Measured: 45 dB.
  double const snr = test::snr_db(input, narrow, delay, 800);
  EXPECT_GE(snr, 30.0) << "delay " << delay;
  RecordProperty("snr_db", std::to_string(snr));

  // Our own decoder: measured 14 dB, since the mean of each decoded pair lies
  // half a 16 kHz sample away from the input's sampling instants.
  std::vector<int16_t> ours(octets.size());
  g722_decode(state, static_cast<int>(octets.size()), octets.data(), ours.data());
  double const own = test::snr_db(input, ours, test::best_delay(input, ours, 40), 800);
  EXPECT_GE(own, 10.0);
  RecordProperty("own_snr_db", std::to_string(own));
}

// RMS level in dB relative to full scale, from sample `skip` on.
double level_dbfs(std::vector<int16_t> const& s, size_t skip) {
  double sum = 0;
  for (size_t i = skip; i < s.size(); i++) sum += static_cast<double>(s[i]) * s[i];
  return 10 * std::log10(sum / static_cast<double>(s.size() - skip) / (32768.0 * 32768.0));
}

TEST(g722, a_tone_keeps_its_level_both_ways) {
  // A transcoded call once came out 6 dB too quiet toward a G.722 phone and
  // 6 dB too loud from it: our 8 kHz side and a standard 16 kHz G.722 peer
  // (spandsp) must hear a tone at the level it was sent.
  struct row {
    double freq;
    double dbfs;
  };
  for (row const r : {row{400, -9}, row{1000, -9}, row{1000, -20}, row{1000, -6}}) {
    SCOPED_TRACE(std::to_string(r.freq) + " Hz at " + std::to_string(r.dbfs) + " dBFS");
    double const amp = 32768 * std::sqrt(2.0) * std::pow(10, r.dbfs / 20);
    // Ours to the peer: 8 kHz in, 16 kHz out of spandsp.
    std::vector<int16_t> const narrow_in = test::tone(8000, r.freq, amp);
    g722_state state;
    g722_init(state);
    std::vector<uint8_t> octets(narrow_in.size());
    g722_encode(state, static_cast<int>(narrow_in.size()), narrow_in.data(), octets.data());
    g722_decode_state_t* decoder = g722_decode_init(nullptr, 64000, 0);
    std::vector<int16_t> wide_out(2 * octets.size());
    ::g722_decode(decoder, wide_out.data(), octets.data(), static_cast<int>(octets.size()));
    g722_decode_free(decoder);
    EXPECT_NEAR(level_dbfs(wide_out, 1600), level_dbfs(narrow_in, 800), 0.5) << "toward the peer";

    // The peer to ours: 16 kHz into spandsp, 8 kHz out of our decoder.
    std::vector<int16_t> const wide_in = test::tone(16000, r.freq, amp, 16000);
    g722_encode_state_t* encoder = g722_encode_init(nullptr, 64000, 0);
    std::vector<uint8_t> from_peer(wide_in.size() / 2);
    ::g722_encode(encoder, from_peer.data(), wide_in.data(), static_cast<int>(wide_in.size()));
    g722_encode_free(encoder);
    g722_state receiver;
    g722_init(receiver);
    std::vector<int16_t> narrow_out(from_peer.size());
    g722_decode(receiver, static_cast<int>(from_peer.size()), from_peer.data(), narrow_out.data());
    EXPECT_NEAR(level_dbfs(narrow_out, 800), level_dbfs(wide_in, 1600), 0.5) << "from the peer";
  }
}

TEST(g722, counts_and_interpolation) {
  g722_state state;
  g722_init(state);
  int16_t const samples[4] = {4000, 4000, -4000, 0};
  uint8_t octets[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  g722_encode(state, 0, samples, octets);
  EXPECT_EQ(octets[0], 0xAA);
  EXPECT_EQ(state.previous, 0);
  EXPECT_EQ(state.encoder.x[23], 0);

  // Stepping from 0 to v feeds v/2 and then v (v = s / 2, the core's level).
  g722_encode(state, 1, samples, octets);
  EXPECT_EQ(state.encoder.x[22], 1000);
  EXPECT_EQ(state.encoder.x[23], 2000);
  g722_encode(state, 3, samples + 1, octets + 1);
  EXPECT_EQ(state.previous, 0);
  EXPECT_EQ(state.encoder.x[22], -1000);

  int16_t out[5] = {7, 7, 7, 7, 7};
  g722_decode(state, 0, octets, out);
  EXPECT_EQ(out[0], 7);
  g722_decode(state, 4, octets, out);
  EXPECT_EQ(out[4], 7);  // four octets give four samples, no more
}

TEST(g722, decoded_values_wrap) {
  // Alternating runs of the largest negative and positive lower-band code
  // words drive the decoder beyond 16 bits; the sample is stored modulo 2^16,
  // not clipped. The core gives the unwrapped value to compare with.
  g722_core_decoder core;
  g722_state state;
  g722_init(state);
  int beyond = 0;
  for (int i = 0; i < 2000; i++) {
    uint8_t const octet = (i / 40) % 2 ? 0x20 : 0x04;
    int out[2];
    core.decode(octet, out);
    int const wide = out[0] + out[1];
    int16_t s;
    g722_decode(state, 1, &octet, &s);
    ASSERT_EQ(s, static_cast<int16_t>(static_cast<uint16_t>(wide & 0xFFFF))) << i;
    if (wide > 32767 || wide < -32768) beyond++;
  }
  EXPECT_GT(beyond, 0) << "the pulses never left 16 bits";
}

}  // namespace
}  // namespace vantrel
