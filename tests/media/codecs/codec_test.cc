// The codec object: the dispatch by codec number, the GSM buffers, the G.729
// stand-in, packing of G.726 and L16, copies and resets, and round trips of
// every codec.
#include "media/codecs/codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/codecs/g711.h"
#include "tests/media/audio_test_util.h"

namespace vantrel {
namespace {

using test::samples_of;
using test::text_of;

str bytes(std::vector<int> const& v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return str(s.data(), static_cast<int>(s.size()));
}

std::vector<int> bytes_of(str const& s) {
  std::vector<int> v;
  for (int i = 0; i < s.length(); i++) v.push_back(s[i]);
  return v;
}

TEST(codec, g711_worked_values) {
  codec c;
  EXPECT_EQ(samples_of(c.decode(codec_pcmu, bytes({0xFF, 0x80, 0xAF}), true)),
            (std::vector<int16_t>{0, 32124, 4092}));
  EXPECT_EQ(bytes_of(c.encode(codec_pcmu, text_of({4000}))), (std::vector<int>{0xAF}));
  // PCMA goes through µ-law: 0 is µ-law 0xFF, A-law 0xD5; 0xD5 is µ-law 0xFE, +8.
  EXPECT_EQ(bytes_of(c.encode(codec_pcma, text_of({0}))), (std::vector<int>{0xD5}));
  EXPECT_EQ(samples_of(c.decode(codec_pcma, bytes({0xD5}), true)), (std::vector<int16_t>{8}));
  // telephone-event and numbers registered at run time read as µ-law.
  EXPECT_EQ(samples_of(c.decode(codec_telephone_event, bytes({0x80}), true)), (std::vector<int16_t>{32124}));
  EXPECT_EQ(samples_of(c.decode(42, bytes({0xAF}), true)), (std::vector<int16_t>{4092}));
  EXPECT_EQ(bytes_of(c.encode(42, text_of({4000}))), (std::vector<int>{0xAF}));
}

TEST(codec, gsm_buffers) {
  codec c;
  std::vector<int16_t> const speech = test::tone(480, 440, 8000);
  str const frames = codec().encode(codec_gsm, text_of(speech));
  ASSERT_EQ(frames.length(), 99);
  str const two = frames.leftstr(66);

  EXPECT_EQ(c.decode(codec_gsm, two, true).length(), 640);
  EXPECT_TRUE(c.pending_decoder.empty());

  codec d;
  EXPECT_EQ(d.decode(codec_gsm, two, false).length(), 160);
  for (int i = 0; i < 3; i++) EXPECT_EQ(d.decode(codec_gsm, str(), false).length(), 160) << i;
  EXPECT_TRUE(d.decode(codec_gsm, str(), false).empty());

  // A new payload replaces the audio still pending.
  EXPECT_EQ(d.decode(codec_gsm, two, false).length(), 160);
  EXPECT_EQ(d.decode(codec_gsm, frames.leftstr(33), false).length(), 160);
  EXPECT_EQ(d.decode(codec_gsm, str(), true).length(), 160);

  // 65 bytes: one WAV49 block of two frames; a short rest is ignored.
  codec w;
  EXPECT_EQ(w.decode(codec_gsm, str('\0', 65), true).length(), 640);
  EXPECT_EQ(w.decode(codec_gsm, str('\0', 64), true).length(), 0);
  EXPECT_EQ(w.decode(codec_gsm, str('\0', 140), true).length(), 1280);
  // A frame without the GSM signature decodes to 20 ms of silence.
  str const silence = w.decode(codec_gsm, str('\0', 33), true);
  EXPECT_EQ(silence, str('\0', 320));

  // Encoding keeps what does not fill a frame.
  codec e;
  EXPECT_EQ(e.encode(codec_gsm, str('\0', 480)).length(), 33);
  EXPECT_EQ(e.pending_encoder.length(), 160);
  EXPECT_EQ(e.encode(codec_gsm, str('\0', 160)).length(), 33);
  EXPECT_EQ(e.pending_encoder.length(), 0);
}

TEST(codec, g729_whole_frames_and_fresh_copies) {
  // 20 ms, two frames and an Annex B comfort-noise frame, less than a frame.
  struct {
    int bytes;
    int decoded;
  } const cases[] = {{20, 320}, {22, 320}, {9, 0}, {0, 0}};
  for (auto const& v : cases) {
    codec c;
    EXPECT_EQ(c.decode(codec_g729, str('\x55', v.bytes), true).length(), v.decoded) << v.bytes;
  }
  codec a;
  str const first = a.decode(codec_g729, str('\x5A', 10), true);
  str const second = a.decode(codec_g729, str('\x5A', 10), true);
  EXPECT_NE(first, second);  // the state carries on
  codec const b(a);
  codec c;
  c = a;
  EXPECT_EQ(codec(b).decode(codec_g729, str('\x5A', 10), true), first);
  EXPECT_EQ(c.decode(codec_g729, str('\x5A', 10), true), first);
  a.reset();
  EXPECT_EQ(a.decode(codec_g729, str('\x5A', 10), true), first);
  // Resets before the first frame (the states are made at their first use)
  // leave a fresh coder.
  codec unused;
  unused.reset();
  unused.reset_codec(codec_g729);
  unused = a;
  EXPECT_EQ(unused.decode(codec_g729, str('\x5A', 10), true), first);
  // Encoding: whole 80-sample frames, the rest dropped (170 samples give
  // two frames); a copy made mid-stream encodes from fresh records.
  str const tone = text_of(test::tone(170, 1000, 8000));
  EXPECT_EQ(a.encode(codec_g729, tone).length(), 20);
  EXPECT_EQ(a.encode(codec_g729, str('\0', 159)).length(), 0);
  codec fresh;
  str const from_fresh = fresh.encode(codec_g729, tone);
  EXPECT_NE(a.encode(codec_g729, tone), from_fresh);
  codec const copy(a);
  EXPECT_EQ(codec(copy).encode(codec_g729, tone), from_fresh);
  a.reset_codec(codec_g729);
  EXPECT_EQ(a.encode(codec_g729, tone), from_fresh);
}

TEST(codec, g726_packing) {
  codec c;
  g726 reference;
  int const first = g726_decode(reference, 1);
  int const second = g726_decode(reference, 2);
  EXPECT_EQ(samples_of(c.decode(codec_g726, bytes({0x21}), true)),
            (std::vector<int16_t>{static_cast<int16_t>(first), static_cast<int16_t>(second)}));

  codec e;
  g726 encoder;
  std::vector<int16_t> const in = {1000, -3000, 12000, 5, 77};
  int const a = g726_encode(encoder, in[0]), b = g726_encode(encoder, in[1]);
  int const x = g726_encode(encoder, in[2]), y = g726_encode(encoder, in[3]);
  EXPECT_EQ(bytes_of(e.encode(codec_g726, text_of(in))), (std::vector<int>{a | b << 4, x | y << 4}));
}

TEST(codec, l16_cn_and_linear) {
  codec c;
  EXPECT_EQ(bytes_of(c.encode(codec_l16, text_of({0x1234, -2}))), (std::vector<int>{0x12, 0x34, 0xFF, 0xFE}));
  EXPECT_EQ(samples_of(c.decode(codec_l16, bytes({0x12, 0x34, 0xFF, 0xFE, 0x77}), true)),
            (std::vector<int16_t>{0x1234, -2}));
  EXPECT_TRUE(c.decode(codec_cn, bytes({1, 2, 3}), true).empty());
  EXPECT_TRUE(c.encode(codec_cn, str('\1', 160)).empty());
  str const odd = bytes({1, 2, 3});
  EXPECT_EQ(c.decode(codec_linear, odd, true), odd);
  EXPECT_EQ(c.encode(codec_linear, odd), odd);

  struct valid_case {
    int number;
    bool valid;
  };
  valid_case const cases[] = {{codec_linear, true},  {codec_pcmu, true}, {codec_pcma, true},
                              {codec_gsm, true},     {codec_g726, true}, {codec_g722, true},
                              {codec_l16, true},     {codec_g729, true}, {codec_cn, false},
                              {codec_telephone_event, false},
                              {10, false},           {-1, false}};
  for (auto const& v : cases) EXPECT_EQ(codec::valid_media_type(v.number), v.valid) << v.number;
}

TEST(codec, pending_samples_per_branch) {
  // Every encode branch but GSM and G.722 drops the samples GSM kept.
  for (int number : {codec_pcmu, codec_pcma, codec_l16, codec_g726, codec_cn, codec_linear, codec_g729}) {
    codec c;
    (void)c.encode(codec_gsm, str('\0', 100));
    ASSERT_EQ(c.pending_encoder.length(), 100);
    (void)c.encode(number, str('\0', 160));
    EXPECT_TRUE(c.pending_encoder.empty()) << number;
  }
  codec g;
  (void)g.encode(codec_gsm, str('\0', 100));
  EXPECT_EQ(g.encode(codec_g722, str('\0', 160)).length(), 80);
  EXPECT_EQ(g.pending_encoder.length(), 100);
}

TEST(codec, copies_are_fresh_and_reset_keeps_adpcm_states) {
  std::vector<int16_t> const speech = test::tone(800, 700, 9000);
  codec a;
  (void)a.encode(codec_g726, text_of(speech));
  (void)a.encode(codec_g722, text_of(speech));
  (void)a.encode(codec_gsm, str('\0', 100));
  codec const b = a;
  codec fresh;
  EXPECT_TRUE(b.pending_encoder.empty());
  EXPECT_EQ(b.g726_encoder.yl, fresh.g726_encoder.yl);
  EXPECT_EQ(b.g722.previous, 0);
  codec assigned;
  assigned = a;
  EXPECT_EQ(assigned.g726_encoder.yu, fresh.g726_encoder.yu);

  // reset: GSM states fresh; G.726, G.722 and the pending samples stay.
  int const yl = a.g726_encoder.yl;
  int const previous = a.g722.previous;
  a.reset();
  EXPECT_EQ(a.g726_encoder.yl, yl);
  EXPECT_EQ(a.g722.previous, previous);
  EXPECT_EQ(a.pending_encoder.length(), 100);

  // reset_codec(GSM) gives the encoder of a new stream.
  codec x, y;
  y.reset();
  y.reset_codec(codec_gsm);
  (void)x.encode(codec_gsm, text_of(speech));
  x.reset_codec(codec_gsm);
  x.pending_encoder = str();
  EXPECT_EQ(x.encode(codec_gsm, text_of(speech)), y.encode(codec_gsm, text_of(speech)));
}

TEST(codec, round_trips) {
  std::vector<int16_t> const input = test::tone(8000, 1000, 12000);
  struct trip {
    int number;
    double min_snr;
  };
  trip const trips[] = {{codec_linear, 200}, {codec_l16, 200},  {codec_pcmu, 30}, {codec_pcma, 30},
                        {codec_g726, 20},    {codec_g722, 10},  {codec_gsm, 8}};
  for (auto const& t : trips) {
    codec enc, dec;
    std::vector<int16_t> output;
    // 20 ms packets, as a call leg sends them.
    for (size_t i = 0; i + 160 <= input.size(); i += 160) {
      std::vector<int16_t> const chunk(input.begin() + static_cast<long>(i),
                                       input.begin() + static_cast<long>(i) + 160);
      str const payload = enc.encode(t.number, text_of(chunk));
      std::vector<int16_t> const out = samples_of(dec.decode(t.number, payload, true));
      output.insert(output.end(), out.begin(), out.end());
    }
    ASSERT_EQ(output.size(), input.size()) << t.number;
    int const delay = test::best_delay(input, output, 40);
    EXPECT_GE(test::snr_db(input, output, delay, 800), t.min_snr) << codec_name(t.number).c_str();
  }
}

}  // namespace
}  // namespace vantrel
