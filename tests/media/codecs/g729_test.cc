// G.729 Annex A: the frame layout, the state record, the edge cases of the
// encoder and the decoder, and their quality next to bcg729 (encoder and
// decoder of the Debian package, used here as the reference) on a speech
// recording and on tones.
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
#include "tests/media/audio_test_util.h"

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
  for (size_t f = 0; f < frames.size() / 10; f++)
    g729_decode_frame(state, frames.data() + 10 * f, out.data() + 80 * f);
  return out;
}

std::vector<int16_t> decode_reference(std::vector<uint8_t> const& frames) {
  bcg729DecoderChannelContextStruct* dec = initBcg729DecoderChannel();
  std::vector<int16_t> out(frames.size() * 8);
  for (size_t f = 0; f < frames.size() / 10; f++)
    bcg729Decoder(dec, frames.data() + 10 * f, 10, 0, 0, 0, out.data() + 80 * f);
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
double segmental_snr(std::vector<int16_t> const& ref, std::vector<int16_t> const& test,
                     int delay = 0) {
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
  std::printf(
      "delay %d; segmental SNR against the input: ours %.2f dB, bcg729 %.2f dB; ours against "
      "bcg729 %.2f dB\n",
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

namespace vantrel {
namespace {

// Fills every field with a pattern, so that a field that reset leaves alone
// shows.
void scribble(g729_state& s) {
  auto fill = [](auto& field) { std::memset(&field, 0x5A, sizeof field); };
  fill(s.bad_lsf), fill(s.encoder_parameters), fill(s.speech), fill(s.weighted_speech);
  fill(s.encoder_excitation), fill(s.encoder_lsp), fill(s.encoder_lsp_quantised),
      fill(s.target_memory);
  fill(s.weighting_memory), fill(s.zero_memory), fill(s.encoder_sharpening),
      fill(s.decoder_excitation);
  fill(s.decoder_lsp), fill(s.synthesis_memory), fill(s.decoder_sharpening),
      fill(s.previous_pitch_delay);
  fill(s.code_gain), fill(s.pitch_gain), fill(s.previous_lp), fill(s.previous_reflection);
  fill(s.decoder_lsp_memory), fill(s.previous_switch), fill(s.previous_lsf),
      fill(s.post_process_memory);
  fill(s.residual), fill(s.scaled_residual), fill(s.post_filter_memory), fill(s.tilt_memory);
  fill(s.gain_control), fill(s.pre_process_memory), fill(s.decoder_energies),
      fill(s.encoder_energies);
  fill(s.encoder_lsp_memory), fill(s.taming_energies), fill(s.synthesis);
  s.speech_frame = s.speech_window = s.speech_new = nullptr;
  s.weighted_current = s.encoder_excitation_current = s.decoder_excitation_current = nullptr;
  s.residual_current = s.scaled_residual_current = nullptr;
}

template <size_t n>
std::vector<int> values(int16_t const (&a)[n], size_t count = n) {
  return std::vector<int>(a, a + count);
}
std::vector<int> repeat(int v, size_t n) { return std::vector<int>(n, v); }
std::vector<int> join(std::vector<int> a, std::vector<int> const& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(g729_state, reset_values_of_every_field) {
  g729_state s;
  scribble(s);
  g729_init(s);
  EXPECT_EQ(g729_current_state, &s);
  std::vector<int> const lsp = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};
  std::vector<int> const lsf = {2339, 4679, 7018, 9358, 11698, 14037, 16377, 18717, 21056, 23396};
  std::vector<int> const lsf4 = join(join(lsf, lsf), join(lsf, lsf));
  struct field_case {
    char const* name;
    std::vector<int> got;
    std::vector<int> want;
  };
  auto flat = [](int16_t const(&rows)[4][10]) {
    return std::vector<int>(&rows[0][0], &rows[0][0] + 40);
  };
  field_case const cases[] = {
      {"synthesis history", values(s.synthesis, 10), repeat(0, 10)},
      {"bad LSF", {s.bad_lsf}, {0}},
      {"encoder parameters", values(s.encoder_parameters), repeat(0, 11)},
      {"speech", values(s.speech), repeat(0, 240)},
      {"speech references",
       {int(s.speech_frame - s.speech), int(s.speech_window - s.speech),
        int(s.speech_new - s.speech)},
       {120, 0, 160}},
      {"weighted speech", values(s.weighted_speech, 143), repeat(0, 143)},
      {"weighted reference", {int(s.weighted_current - s.weighted_speech)}, {143}},
      {"encoder excitation", values(s.encoder_excitation, 154), repeat(0, 154)},
      {"encoder excitation reference",
       {int(s.encoder_excitation_current - s.encoder_excitation)},
       {154}},
      {"encoder LSPs", values(s.encoder_lsp), lsp},
      {"encoder quantised LSPs", values(s.encoder_lsp_quantised), lsp},
      {"target memory", values(s.target_memory), repeat(0, 10)},
      {"weighting memory", values(s.weighting_memory), repeat(0, 10)},
      {"zero memory", values(s.zero_memory), repeat(0, 10)},
      {"encoder sharpening", {s.encoder_sharpening}, {3277}},
      {"decoder excitation", values(s.decoder_excitation, 154), repeat(0, 154)},
      {"decoder excitation reference",
       {int(s.decoder_excitation_current - s.decoder_excitation)},
       {154}},
      {"decoder LSPs", values(s.decoder_lsp), lsp},
      {"synthesis memory", values(s.synthesis_memory), repeat(0, 10)},
      {"decoder sharpening", {s.decoder_sharpening}, {3277}},
      {"previous pitch delay", {s.previous_pitch_delay}, {60}},
      {"decoded gains", {s.code_gain, s.pitch_gain}, {0, 0}},
      {"previous LP filter", values(s.previous_lp), join({4096}, repeat(0, 10))},
      {"previous reflection coefficients", values(s.previous_reflection), {0, 0}},
      {"decoder LSP predictor memory", flat(s.decoder_lsp_memory), lsf4},
      {"previous switch", {s.previous_switch}, {0}},
      {"previous LSF", values(s.previous_lsf), lsf},
      {"post-processing memory", values(s.post_process_memory), repeat(0, 6)},
      {"residual", values(s.residual), repeat(0, 183)},
      {"residual reference", {int(s.residual_current - s.residual)}, {143}},
      {"scaled residual", values(s.scaled_residual), repeat(0, 183)},
      {"scaled residual reference", {int(s.scaled_residual_current - s.scaled_residual)}, {143}},
      {"post-filter memory", values(s.post_filter_memory), repeat(0, 10)},
      {"tilt memory", {s.tilt_memory}, {0}},
      {"gain-control gain", {s.gain_control}, {4096}},
      {"pre-processing memory", values(s.pre_process_memory), repeat(0, 6)},
      {"decoder energies", values(s.decoder_energies), repeat(-14336, 4)},
      {"encoder energies", values(s.encoder_energies), repeat(-14336, 4)},
      {"encoder LSP predictor memory", flat(s.encoder_lsp_memory), lsf4},
      {"taming energies", std::vector<int>(s.taming_energies, s.taming_energies + 4),
       repeat(16384, 4)},
  };
  for (field_case const& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

std::vector<int16_t> decode_all(g729_state& s, std::vector<uint8_t> const& frames) {
  std::vector<int16_t> out(frames.size() * 8);
  for (size_t f = 0; f < frames.size() / 10; f++)
    g729_decode_frame(s, frames.data() + 10 * f, out.data() + 80 * f);
  return out;
}

TEST(g729_decoder, reset_repeats_and_state_carries_on) {
  std::vector<uint8_t> frames(200);
  std::mt19937 g(3);
  for (auto& b : frames) b = g() & 0xFF;
  g729_state s;
  std::vector<int16_t> const first = decode_all(s, frames);
  std::vector<int16_t> const carried = decode_all(s, frames);
  EXPECT_NE(first, carried);
  g729_init(s);
  EXPECT_EQ(decode_all(s, frames), first);
  // The parity bit (byte 3, bit 5) is ignored; ten zero bytes are a frame.
  std::vector<uint8_t> flipped = frames;
  for (size_t f = 0; f < flipped.size(); f += 10) flipped[f + 3] ^= 0x20;
  g729_state t;
  EXPECT_EQ(decode_all(t, flipped), first);
  g729_state z;
  int16_t silence[80];
  uint8_t const zeros[10] = {};
  g729_decode_frame(z, zeros, silence);
  EXPECT_EQ(z.pitch_delays[0], 19 + (2 * 10923 >> 15));  // P1 = 0: delay 19, fraction 1
  EXPECT_NE(z.decoder_lsp[0], 30000);  // the LSPs of the frame, not kept from before
}

TEST(g729_decoder, synthesis_overflow_rescales_the_excitation_history) {
  // Found by search: the fourth time this frame is decoded its synthesis
  // overflows in the second subframe.
  uint8_t const loud[10] = {0x0B, 0xEB, 0x43, 0x7C, 0xC1, 0xBB, 0xA3, 0x5B, 0x4E, 0xE1};
  g729_state a;
  g729_state b;
  int16_t out[80];
  for (int k = 0; k < 3; k++) {
    g729_decode_frame(a, loud, out);
    EXPECT_EQ(g729_overflow, 0) << k;
    g729_decode_frame(b, loud, out);
  }
  int16_t before[154];
  std::memcpy(before, a.decoder_excitation, sizeof before);
  g729_decode_frame(a, loud, out);
  EXPECT_EQ(g729_overflow, 1);
  // The past that stays in the history was scaled by 1/4 (arithmetic shift).
  for (int i = 0; i < 74; i++) ASSERT_EQ(a.decoder_excitation[i], before[80 + i] >> 2) << i;
  // The next (quiet) frame starts from the scaled history: undoing the
  // scaling on a second decoder changes what it gives.
  g729_decode_frame(b, loud, out);
  for (int16_t& v : b.decoder_excitation) v = static_cast<int16_t>(v * 4);
  uint8_t const quiet[10] = {};
  int16_t next_a[80];
  int16_t next_b[80];
  g729_decode_frame(a, quiet, next_a);
  EXPECT_EQ(g729_overflow, 0);
  g729_decode_frame(b, quiet, next_b);
  EXPECT_EQ(g729_overflow, 0);
  EXPECT_NE(0, std::memcmp(next_a, next_b, sizeof next_a));
}

TEST(g729_decoder, fixed_codevector) {
  struct {
    int c;
    int s;
    std::vector<std::pair<int, int>> pulses;
  } const cases[] = {
      {0, 0, {{0, -8192}, {1, -8192}, {2, -8192}, {3, -8192}}},
      {0, 15, {{0, 8191}, {1, 8191}, {2, 8191}, {3, 8191}}},
      // positions 5x7, 5x7+1, 5x7+2, 5x7+3+1 and signs + - + -
      {0x1FFF, 5, {{35, 8191}, {36, -8192}, {37, 8191}, {39, -8192}}},
      // track 4 without its extra bit: 5x2+3
      {2 << 10, 8, {{0, -8192}, {1, -8192}, {2, -8192}, {13, 8191}}},
  };
  for (auto const& v : cases) {
    int16_t code[40];
    g729_fixed_codevector(v.c, v.s, code);
    std::vector<int16_t> want(40, 0);
    for (auto const& p : v.pulses) want[p.first] = static_cast<int16_t>(p.second);
    EXPECT_EQ(std::vector<int16_t>(code, code + 40), want) << v.c << " " << v.s;
  }
}

TEST(g729_post_filter, equal_correlations_take_the_smallest_delay) {
  // The scaled residual is constant over its history, so every delay
  // correlates equally; the residual marks each delay's sample.
  int16_t r[183];
  int16_t sr[183];
  for (int i = 0; i < 183; i++) {
    sr[i] = 1000;
    r[i] = static_cast<int16_t>(i * 100 - 9000);
  }
  int16_t out[40];
  EXPECT_EQ(g729_pitch_post_filter(r + 143, sr + 143, 57, 63, out), 57);
  // Strong periodicity: the output mixes in the sample 57 back.
  int16_t const g0 = 21845;
  int16_t const g1 = 10923;
  EXPECT_EQ(out[0], g729_w16(g729_mult(g0, r[143]) + g729_mult(g1, r[143 - 57])));
  // A larger correlation at a later delay wins.
  sr[143 - 60] = 3000;
  EXPECT_EQ(g729_pitch_post_filter(r + 143, sr + 143, 57, 63, out), 60);
}

TEST(g729_post_filter, quiet_output_zeroes_the_gain_control) {
  g729_state s;
  int16_t synthesis[40];
  int16_t filtered[40];
  for (int i = 0; i < 40; i++) {
    synthesis[i] = static_cast<int16_t>(500 * (i % 3) - 500);
    filtered[i] = static_cast<int16_t>(i % 4);
  }
  int16_t kept[40];
  std::memcpy(kept, filtered, sizeof filtered);
  g729_gain_control(synthesis, filtered);
  EXPECT_EQ(s.gain_control, 0);
  EXPECT_EQ(0, std::memcmp(filtered, kept, sizeof filtered));
  // The next subframe starts from gain 0: its first sample is scaled by the
  // target gain alone, 0.1 of the square root of the energy ratio.
  for (int i = 0; i < 40; i++) filtered[i] = 1000;
  for (int i = 0; i < 40; i++) synthesis[i] = 1000;
  g729_gain_control(synthesis, filtered);
  EXPECT_NEAR(filtered[0], 100, 2);
  EXPECT_GT(filtered[39], 900);
}

std::vector<uint8_t> encode_ours(std::vector<int16_t> const& speech) {
  g729_state state;
  std::vector<uint8_t> frames(speech.size() / 8);
  for (size_t f = 0; f < speech.size() / 80; f++)
    g729_encode_frame(state, speech.data() + 80 * f, frames.data() + 10 * f);
  return frames;
}

TEST(g729_encoder, round_trips_against_bcg729) {
  std::vector<int16_t> const speech = read_speech();
  ASSERT_GT(speech.size(), 8000u) << "tests/data/media/speech_8k.raw";
  std::vector<uint8_t> const ours = encode_ours(speech);
  std::vector<uint8_t> const theirs = reference_frames(speech);
  int constexpr delay = 40;  // the coder's look-ahead
  double const ours_ours = segmental_snr(speech, decode_ours(ours), delay);
  double const ours_theirs = segmental_snr(speech, decode_reference(ours), delay);
  double const theirs_ours = segmental_snr(speech, decode_ours(theirs), delay);
  double const reference = segmental_snr(speech, decode_reference(theirs), delay);
  std::printf(
      "segmental SNR: ours->ours %.2f, ours->bcg729 %.2f, bcg729->ours %.2f, bcg729->bcg729 %.2f "
      "dB\n",
      ours_ours, ours_theirs, theirs_ours, reference);
  EXPECT_GT(ours_ours, reference - 1.0);
  EXPECT_GT(ours_theirs, reference - 1.0);
  EXPECT_GT(theirs_ours, reference - 1.0);
  // Every frame carries the parity of its first pitch index in byte 3 bit 5.
  for (size_t f = 0; f < ours.size() / 10; f++) {
    int16_t p[11];
    g729_unpack(ours.data() + 10 * f, p);
    ASSERT_EQ((ours[10 * f + 3] >> 5) & 1, g729_pitch_parity(p[2])) << "frame " << f;
  }
}

// Power of `s` at `freq` (Goertzel) as a share of its whole power.
double share_at(std::vector<int16_t> const& s, double freq, size_t from) {
  double const w = 2 * M_PI * freq / 8000;
  double q1 = 0;
  double q2 = 0;
  double total = 0;
  size_t const n = s.size() - from;
  for (size_t i = from; i < s.size(); i++) {
    double const q0 = 2 * std::cos(w) * q1 - q2 + s[i];
    q2 = q1;
    q1 = q0;
    total += double(s[i]) * s[i];
  }
  double const power = q1 * q1 + q2 * q2 - 2 * std::cos(w) * q1 * q2;
  return total == 0 ? 0 : 2 * power / (n * total);
}

double level_db(std::vector<int16_t> const& s, size_t from) {
  double e = 0;
  for (size_t i = from; i < s.size(); i++) e += double(s[i]) * s[i];
  return 10 * std::log10(e / double(s.size() - from) + 1);
}

std::vector<int16_t> sox_signal(std::string const& effect) {
  std::vector<int16_t> s = test::samples_of(test::run(
      "sox -n -r 8000 -c 1 -b 16 -e signed-integer -L -t raw - " + effect + " 2>/dev/null"));
  s.resize(s.size() / 80 * 80);
  return s;
}

TEST(g729_encoder, tones_made_by_sox) {
  struct {
    char const* effect;
    bool tone;
  } const cases[] = {
      {"synth 1 sine 1000 vol 0.5", true},
      {"synth 1 sine 300:3400 vol 0.5", false},
  };
  for (auto const& c : cases) {
    std::vector<int16_t> const in = sox_signal(c.effect);
    ASSERT_EQ(in.size(), 8000u) << c.effect;
    std::vector<int16_t> const ours = decode_ours(encode_ours(in));
    std::vector<int16_t> const theirs = decode_reference(reference_frames(in));
    size_t const settle = 800;
    double const difference = level_db(ours, settle) - level_db(theirs, settle);
    std::printf("%s: level %.2f dB against bcg729's round trip", c.effect, difference);
    EXPECT_LT(std::fabs(difference), 3.0) << c.effect;
    if (c.tone) {
      double const share = share_at(ours, 1000, settle);
      std::printf(", share at 1 kHz %.3f (bcg729 %.3f)", share, share_at(theirs, 1000, settle));
      EXPECT_GE(share, 0.8);
    }
    std::printf("\n");
  }
}

TEST(g729_encoder, edge_cases) {
  // Silence: the energy sums start at 1, so an ordinary frame comes out.
  {
    std::vector<int16_t> const silence(800, 0);
    std::vector<uint8_t> const frames = encode_ours(silence);
    std::vector<int16_t> const out = decode_ours(frames);
    for (int16_t v : out) ASSERT_LT(std::abs(v), 64);
    int32_t r[11];
    int16_t zero[240] = {};
    EXPECT_EQ(g729_autocorrelation(zero, r), 0);
    EXPECT_EQ(r[0], 1 << 30);
  }
  // A full-scale square wave overflows the windowed energy: the samples are
  // divided by 4 until it fits.
  {
    int16_t square[240];
    for (int i = 0; i < 240; i++) square[i] = (i / 4) % 2 ? -32768 : 32767;
    int32_t r[11];
    EXPECT_GE(g729_autocorrelation(square, r), 1);
    EXPECT_GE(r[0], 1 << 30);
  }
  // A reflection coefficient beyond 32750: the previous filter stays.
  {
    int32_t r[11];
    for (int32_t& v : r) v = 1 << 30;  // a constant signal: k1 = -1
    int16_t a[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    int16_t rc[2] = {7, 8};
    EXPECT_FALSE(g729_levinson(r, a, rc));
    EXPECT_EQ(a[10], 11);
    EXPECT_EQ(rc[0], 7);
    int32_t falling[11];
    for (int k = 0; k <= 10; k++) falling[k] = (1 << 30) >> k;
    EXPECT_TRUE(g729_levinson(falling, a, rc));
    EXPECT_EQ(a[0], 4096);
    EXPECT_LT(rc[0], 0);  // a positive first correlation gives a negative k1
  }
  // A target that correlates negatively with the filtered adaptive vector.
  {
    int16_t xn[40];
    int16_t y[40];
    for (int i = 0; i < 40; i++) {
      y[i] = static_cast<int16_t>(1000 * std::sin(i * 0.3));
      xn[i] = static_cast<int16_t>(-y[i] / 2);
    }
    EXPECT_EQ(g729_pitch_gain(xn, y), 0);
    for (int i = 0; i < 40; i++) xn[i] = y[i];
    EXPECT_NEAR(g729_pitch_gain(xn, y), 16384, 16);
  }
  // Parity of the first pitch index: from 1, bits 2 to 7.
  struct {
    int index;
    int parity;
  } const parities[] = {{0, 1}, {4, 0}, {3, 1}, {0xFC, 1}, {0x80, 0}};
  for (auto const& p : parities) EXPECT_EQ(g729_pitch_parity(p.index), p.parity) << p.index;
}

}  // namespace
}  // namespace vantrel
