// GSM 06.10: frames and WAV49 blocks bit for bit against libgsm, in both
// directions, and our frames and WAV files read by sox.
#include "media/codecs/gsm0610.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/foundation/temp_folder.h"
#include "tests/media/audio_test_util.h"

extern "C" {
#include <gsm.h>
}

namespace vantrel {
namespace {

// Signals: the codec test signal, then frames of full-range noise, extreme
// squares and quiet noise (the scaling paths of the analysis).
std::vector<int16_t> gsm_test_signal() {
  std::vector<int16_t> s = test::codec_test_signal();
  std::mt19937 g(7);
  for (int f = 0; f < 400; f++) {
    for (int i = 0; i < 160; i++) {
      int v;
      switch (f % 4) {
        case 0: v = static_cast<int>(g() & 0xFFFF) - 32768; break;
        case 1: v = ((i / (1 + f % 37)) & 1) ? 32767 : -32768; break;
        case 2: v = static_cast<int>(g() % 200) - 100; break;
        default: v = (i & 1) ? 32767 : -32768; break;
      }
      s.push_back(static_cast<int16_t>(v));
    }
  }
  return s;
}

// libgsm's frames and decoded samples for a signal (plain or WAV49).
struct reference {
  std::vector<uint8_t> bytes;
  std::vector<int16_t> decoded;
};

reference libgsm_code(std::vector<int16_t> const& signal, bool wav49) {
  reference r;
  gsm encoder = gsm_create();
  gsm decoder = gsm_create();
  int one = 1;
  if (wav49) {
    gsm_option(encoder, GSM_OPT_WAV49, &one);
    gsm_option(decoder, GSM_OPT_WAV49, &one);
  }
  int const frames = static_cast<int>(signal.size() / 160) & (wav49 ? ~1 : ~0);
  for (int f = 0; f < frames; f++) {
    gsm_byte frame[33];
    gsm_encode(encoder, const_cast<gsm_signal*>(signal.data() + 160 * f), frame);
    // With WAV49 the first frame of a pair takes 32 bytes, the second 33.
    int const n = wav49 && f % 2 == 0 ? 32 : 33;
    r.bytes.insert(r.bytes.end(), frame, frame + n);
  }
  size_t pos = 0;
  for (int f = 0; f < frames; f++) {
    gsm_signal out[160];
    EXPECT_EQ(gsm_decode(decoder, r.bytes.data() + pos, out), 0);
    pos += wav49 && f % 2 == 1 ? 32 : 33;
    r.decoded.insert(r.decoded.end(), out, out + 160);
  }
  gsm_destroy(encoder);
  gsm_destroy(decoder);
  return r;
}

TEST(gsm0610, frames_equal_libgsm) {
  std::vector<int16_t> const signal = gsm_test_signal();
  reference const ref = libgsm_code(signal, false);
  int const frames = static_cast<int>(signal.size() / 160);
  ASSERT_EQ(ref.bytes.size(), static_cast<size_t>(frames) * 33);
  gsm_encoder encoder;
  gsm_decoder decoder;
  for (int f = 0; f < frames; f++) {
    uint8_t frame[33];
    encoder.encode_frame(signal.data() + 160 * f, frame);
    ASSERT_EQ(std::memcmp(frame, ref.bytes.data() + 33 * f, 33), 0) << "frame " << f;
    int16_t out[160];
    ASSERT_TRUE(decoder.decode_frame(ref.bytes.data() + 33 * f, out));
    ASSERT_EQ(std::memcmp(out, ref.decoded.data() + 160 * f, sizeof out), 0) << "frame " << f;
  }
}

TEST(gsm0610, wav49_blocks_equal_libgsm) {
  std::vector<int16_t> const signal = gsm_test_signal();
  reference const ref = libgsm_code(signal, true);
  int const blocks = static_cast<int>(signal.size() / 320);
  ASSERT_EQ(ref.bytes.size(), static_cast<size_t>(blocks) * 65);
  gsm_encoder encoder;
  gsm_decoder decoder;
  for (int b = 0; b < blocks; b++) {
    uint8_t block[65];
    encoder.encode_wav49(signal.data() + 320 * b, block);
    ASSERT_EQ(std::memcmp(block, ref.bytes.data() + 65 * b, 65), 0) << "block " << b;
    int16_t out[320];
    decoder.decode_wav49(ref.bytes.data() + 65 * b, out);
    ASSERT_EQ(std::memcmp(out, ref.decoded.data() + 320 * b, sizeof out), 0) << "block " << b;
  }
}

TEST(gsm0610, decoder_of_random_frames_equals_libgsm) {
  std::mt19937 g(3);
  gsm ref = gsm_create();
  gsm_decoder decoder;
  for (int f = 0; f < 2000; f++) {
    uint8_t frame[33];
    for (auto& b : frame) b = static_cast<uint8_t>(g());
    frame[0] = static_cast<uint8_t>(0xD0 | (frame[0] & 0x0F));
    gsm_signal expected[160];
    ASSERT_EQ(gsm_decode(ref, frame, expected), 0);
    int16_t out[160];
    ASSERT_TRUE(decoder.decode_frame(frame, out));
    ASSERT_EQ(std::memcmp(out, expected, sizeof out), 0) << "frame " << f;
  }
  gsm_destroy(ref);
}

TEST(gsm0610, frames_without_the_signature_are_refused) {
  gsm_encoder encoder;
  gsm_decoder decoder;
  int16_t silence[160] = {};
  uint8_t frame[33];
  encoder.encode_frame(silence, frame);
  EXPECT_EQ(frame[0] >> 4, 0xD);
  gsm_parameters p;
  EXPECT_TRUE(gsm_unpack(frame, p));
  for (int nibble : {0x0, 0xC, 0xE, 0xF}) {
    frame[0] = static_cast<uint8_t>((nibble << 4) | (frame[0] & 0x0F));
    int16_t out[160];
    out[0] = 1234;
    EXPECT_FALSE(decoder.decode_frame(frame, out)) << nibble;
    EXPECT_EQ(out[0], 1234);
  }
}

// The 60-byte WAV header of GSM 6.10 (format 49) for `data` bytes.
std::string wav49_header(uint32_t data) {
  std::string h;
  auto le16 = [&](uint32_t v) { h += static_cast<char>(v & 0xFF); h += static_cast<char>((v >> 8) & 0xFF); };
  auto le32 = [&](uint32_t v) { le16(v & 0xFFFF); le16(v >> 16); };
  h += "RIFF";
  le32(data + 52);
  h += "WAVEfmt ";
  le32(20);
  le16(49);
  le16(1);
  le32(8000);
  le32(1625);
  le16(65);
  le16(0);
  le16(2);
  le16(320);
  h += "fact";
  le32(4);
  le32(data / 65 * 320);
  h += "data";
  le32(data);
  return h;
}

TEST(gsm0610, sox_reads_our_frames_and_wav49_files) {
  temp_folder dir;
  ASSERT_TRUE(dir.ok());
  std::vector<int16_t> signal = test::codec_test_signal();
  signal.resize(8000 * 4);  // sweep and some noise
  reference const plain = libgsm_code(signal, false);
  reference const wav49 = libgsm_code(signal, true);

  gsm_encoder encoder;
  std::string frames;
  for (size_t f = 0; f < signal.size() / 160; f++) {
    uint8_t frame[33];
    encoder.encode_frame(signal.data() + 160 * f, frame);
    frames.append(reinterpret_cast<char*>(frame), 33);
  }
  gsm_encoder block_encoder;
  std::string blocks;
  for (size_t b = 0; b < signal.size() / 320; b++) {
    uint8_t block[65];
    block_encoder.encode_wav49(signal.data() + 320 * b, block);
    blocks.append(reinterpret_cast<char*>(block), 65);
  }
  test::write_bytes(dir.path + "/ours.gsm", frames.data(), frames.size());
  std::string const wav = wav49_header(static_cast<uint32_t>(blocks.size())) + blocks;
  test::write_bytes(dir.path + "/ours.wav", wav.data(), wav.size());

  struct file_case {
    std::string input;
    std::vector<int16_t> const& expected;
  };
  for (auto const& c : {file_case{"-t gsm -r 8000 -c 1 " + dir.path + "/ours.gsm", plain.decoded},
                        file_case{dir.path + "/ours.wav", wav49.decoded}}) {
    int status = -1;
    std::string const out = dir.path + "/decoded.raw";
    test::run("sox " + c.input + " -t raw -e signed-integer -b 16 " + out + " 2>&1", &status);
    ASSERT_EQ(status, 0) << c.input;
    std::vector<int16_t> const decoded = test::samples_of(test::read_bytes(out));
    ASSERT_EQ(decoded.size(), c.expected.size()) << c.input;
    EXPECT_TRUE(decoded == c.expected) << c.input;
  }
}

}  // namespace
}  // namespace vantrel
