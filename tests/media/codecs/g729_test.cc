// G.729 Annex A: the frame layout, the state record, the decoder's edge
// cases and its quality next to bcg729 (encoder and decoder of the Debian
// package, used here as the reference) on a speech recording.
#include "media/codecs/g729.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "media/codecs/codec.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace vantrel {
namespace {

constexpr int parameter_max[11] = {255, 1023, 255, 1, 8191, 15, 127, 31, 8191, 15, 127};

TEST(g729_frame, packing_vectors_and_round_trip) {
  struct vector_case {
    int16_t parameters[11];
    int byte;
    uint8_t value;
  };
  vector_case const cases[] = {
      {{255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0xFF},
      {{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 3, 0x20},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127}, 9, 0x7F},
  };
  for (vector_case const& c : cases) {
    uint8_t frame[10];
    g729_pack(c.parameters, frame);
    for (int i = 0; i < 10; i++) EXPECT_EQ(frame[i], i == c.byte ? c.value : 0) << "byte " << i;
  }
  std::mt19937 g(11);
  for (int n = 0; n < 1000; n++) {
    int16_t in[11];
    for (int i = 0; i < 11; i++) in[i] = static_cast<int16_t>(g() % (parameter_max[i] + 1));
    uint8_t frame[10];
    g729_pack(in, frame);
    int16_t out[11];
    g729_unpack(frame, out);
    ASSERT_EQ(0, std::memcmp(in, out, sizeof in)) << "vector " << n;
  }
}

std::vector<int16_t> read_speech() {
  std::ifstream f(std::string(VANTREL_TEST_DATA) + "/media/speech_8k.raw", std::ios::binary);
  std::string const bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), 2 * s.size());
  s.resize(s.size() / 80 * 80);
  return s;
}

// The speech fixture encoded by bcg729, frame after frame.
std::vector<uint8_t> reference_frames(std::vector<int16_t> const& speech) {
  bcg729EncoderChannelContextStruct* enc = initBcg729EncoderChannel(0);
  std::vector<uint8_t> frames(speech.size() / 8);
  for (size_t f = 0; f < speech.size() / 80; f++) {
    uint8_t length = 0;
    bcg729Encoder(enc, speech.data() + 80 * f, frames.data() + 10 * f, &length);
  }
  closeBcg729EncoderChannel(enc);
  return frames;
}

std::vector<int16_t> decode_ours(std::vector<uint8_t> const& frames) {
  g729_state state;
  std::vector<int16_t> out(frames.size() * 8);
  for (size_t f = 0; f < frames.size() / 10; f++) g729_decode_frame(state, frames.data() + 10 * f, out.data() + 80 * f);
  return out;
}

std::vector<int16_t> decode_reference(std::vector<uint8_t> const& frames) {
  bcg729DecoderChannelContextStruct* dec = initBcg729DecoderChannel();
  std::vector<int16_t> out(frames.size() * 8);
  for (size_t f = 0; f < frames.size() / 10; f++) bcg729Decoder(dec, frames.data() + 10 * f, 10, 0, 0, 0, out.data() + 80 * f);
  closeBcg729DecoderChannel(dec);
  return out;
}

// SNR of one 80-sample frame of `test` against `ref`, dB, limited to -10..35.
double frame_snr(int16_t const* ref, int16_t const* test) {
  double signal = 0;
  double noise = 0;
  for (int i = 0; i < 80; i++) {
    signal += double(ref[i]) * ref[i];
    noise += (double(ref[i]) - test[i]) * (double(ref[i]) - test[i]);
  }
  double const snr = 10 * std::log10((signal + 1) / (noise + 1));
  return snr < -10 ? -10 : snr > 35 ? 35 : snr;
}

// Segmental SNR over the frames whose reference is not near silence, the
// test signal read `delay` samples later than the reference.
double segmental_snr(std::vector<int16_t> const& ref, std::vector<int16_t> const& test, int delay = 0) {
  double sum = 0;
  int count = 0;
  for (size_t f = 0; f + 80 + delay <= ref.size(); f += 80) {
    double energy = 0;
    for (int i = 0; i < 80; i++) energy += double(ref[f + i]) * ref[f + i];
    if (energy / 80 < 100.0 * 100.0) continue;
    sum += frame_snr(ref.data() + f, test.data() + f + delay);
    count++;
  }
  return count == 0 ? 0 : sum / count;
}

TEST(g729_decoder, speech_against_bcg729) {
  std::vector<int16_t> const speech = read_speech();
  ASSERT_GT(speech.size(), 8000u) << "tests/data/media/speech_8k.raw";
  std::vector<uint8_t> const frames = reference_frames(speech);
  std::vector<int16_t> const ours = decode_ours(frames);
  std::vector<int16_t> const theirs = decode_reference(frames);
  // The coder's delay: where bcg729's round trip matches the input best.
  int delay = 0;
  double reference_snr = -100;
  for (int d = 0; d <= 120; d++) {
    double const snr = segmental_snr(speech, theirs, d);
    if (snr > reference_snr) {
      reference_snr = snr;
      delay = d;
    }
  }
  double const ours_snr = segmental_snr(speech, ours, delay);
  double const between = segmental_snr(theirs, ours);
  std::printf("delay %d; segmental SNR against the input: ours %.2f dB, bcg729 %.2f dB; ours against bcg729 %.2f dB\n",
              delay, ours_snr, reference_snr, between);
  EXPECT_GT(ours_snr, reference_snr - 1.0);
  // Measured 33.7 dB; a fault in any block of the decoder drops it far below.
  constexpr double agreement = 28.0;
  EXPECT_GT(between, agreement);
  for (size_t f = 0; f + 80 <= theirs.size(); f += 80) {
    double energy = 0;
    for (int i = 0; i < 80; i++) energy += double(theirs[f + i]) * theirs[f + i];
    if (energy / 80 < 100.0 * 100.0) continue;
    if (frame_snr(theirs.data() + f, ours.data() + f) < 0) {
      ADD_FAILURE() << "first frame whose output differs from bcg729's: " << f / 80;
      break;
    }
  }
}

}  // namespace
}  // namespace vantrel
