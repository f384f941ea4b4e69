// Encode plus decode of one 20 ms packet (160 samples) per codec, ours
// through the codec object and the reference coders called directly on the
// same signal. The counter "channels" is how many full-duplex streams one
// core could carry (50 packets per second each way).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "media/codecs/codec.h"
#include "media/codecs/g711.h"
#include "media/codecs/g729.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
#include <gsm.h>
#include <spandsp.h>
}

namespace vantrel {
namespace {

// 1 s of speech-like audio: two tones and a slow envelope.
std::vector<int16_t> const& bench_signal() {
  static std::vector<int16_t> const s = [] {
    std::vector<int16_t> v(8000);
    for (int i = 0; i < 8000; i++) {
      double const env = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * i / 8000.0);
      v[i] = static_cast<int16_t>(env * (9000 * std::sin(2 * M_PI * 440 * i / 8000.0) +
                                         5000 * std::sin(2 * M_PI * 1270 * i / 8000.0)));
    }
    return v;
  }();
  return s;
}

void ours(benchmark::State& state, int number) {
  std::vector<int16_t> const& s = bench_signal();
  codec c;
  int offset = 0;
  for (auto _ : state) {
    str const samples(s.data() + offset, 320);
    str const payload = c.encode(number, samples);
    str const decoded = c.decode(number, payload, true);
    benchmark::DoNotOptimize(decoded.get_bytes());
    offset = (offset + 160) % (8000 - 160);
  }
  // channels = packets per second / 50: one channel is 50 packets each way.
  state.counters["channels"] =
      benchmark::Counter(1.0 / 50, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(ours, pcmu, codec_pcmu);
BENCHMARK_CAPTURE(ours, pcma, codec_pcma);
BENCHMARK_CAPTURE(ours, l16, codec_l16);
BENCHMARK_CAPTURE(ours, gsm, codec_gsm);
BENCHMARK_CAPTURE(ours, g726, codec_g726);
BENCHMARK_CAPTURE(ours, g722, codec_g722);
BENCHMARK_CAPTURE(ours, g729, codec_g729);

void reference_g711(benchmark::State& state, bool alaw) {
  std::vector<int16_t> const& s = bench_signal();
  int offset = 0;
  uint8_t codes[160];
  int16_t out[160];
  for (auto _ : state) {
    for (int i = 0; i < 160; i++) codes[i] = alaw ? linear_to_alaw(s[offset + i]) : linear_to_ulaw(s[offset + i]);
    for (int i = 0; i < 160; i++) out[i] = alaw ? alaw_to_linear(codes[i]) : ulaw_to_linear(codes[i]);
    benchmark::DoNotOptimize(out);
    offset = (offset + 160) % (8000 - 160);
  }
  state.counters["channels"] = benchmark::Counter(1.0 / 50, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(reference_g711, spandsp_pcmu, false);
BENCHMARK_CAPTURE(reference_g711, spandsp_pcma, true);

void reference_g726(benchmark::State& state) {
  std::vector<int16_t> const& s = bench_signal();
  g726_state_t* enc = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
  g726_state_t* dec = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
  int offset = 0;
  uint8_t codes[80];
  int16_t out[160];
  for (auto _ : state) {
    int const n = ::g726_encode(enc, codes, s.data() + offset, 160);
    benchmark::DoNotOptimize(::g726_decode(dec, out, codes, n));
    offset = (offset + 160) % (8000 - 160);
  }
  g726_free(enc);
  g726_free(dec);
  state.counters["channels"] = benchmark::Counter(1.0 / 50, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(reference_g726)->Name("reference/spandsp_g726");

void reference_g722(benchmark::State& state, int options) {
  // 160 octets per 20 ms packet either way. At 16 kHz (options 0) spandsp
  // runs the same filters and band coders as ours, on 320 input samples;
  // its 8 kHz mode codes the lower band only and skips the filters.
  std::vector<int16_t> const& s = bench_signal();
  std::vector<int16_t> wide(2 * s.size());
  for (size_t i = 0; i < s.size(); i++) wide[2 * i] = wide[2 * i + 1] = s[i];
  bool const narrow = options != 0;
  g722_encode_state_t* enc = g722_encode_init(nullptr, 64000, options);
  g722_decode_state_t* dec = g722_decode_init(nullptr, 64000, options);
  int offset = 0;
  uint8_t codes[160];
  int16_t out[320];
  for (auto _ : state) {
    int const n = narrow ? ::g722_encode(enc, codes, s.data() + offset, 160)
                         : ::g722_encode(enc, codes, wide.data() + 2 * offset, 320);
    benchmark::DoNotOptimize(::g722_decode(dec, out, codes, n));
    offset = (offset + 160) % (8000 - 160);
  }
  g722_encode_free(enc);
  g722_decode_free(dec);
  state.counters["channels"] = benchmark::Counter(1.0 / 50, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(reference_g722, spandsp_16khz, 0);
BENCHMARK_CAPTURE(reference_g722, spandsp_8khz_mode, G722_SAMPLE_RATE_8000);

void reference_gsm(benchmark::State& state) {
  std::vector<int16_t> const& s = bench_signal();
  gsm enc = gsm_create();
  gsm dec = gsm_create();
  int offset = 0;
  gsm_byte frame[33];
  gsm_signal out[160];
  std::vector<int16_t> in(160);
  for (auto _ : state) {
    std::memcpy(in.data(), s.data() + offset, 320);
    gsm_encode(enc, in.data(), frame);
    benchmark::DoNotOptimize(gsm_decode(dec, frame, out));
    offset = (offset + 160) % (8000 - 160);
  }
  gsm_destroy(enc);
  gsm_destroy(dec);
  state.counters["channels"] = benchmark::Counter(1.0 / 50, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(reference_gsm)->Name("reference/libgsm");

// The bench signal as G.729 frames (by bcg729's encoder), 100 frames.
std::vector<uint8_t> const& g729_bench_frames() {
  static std::vector<uint8_t> const frames = [] {
    std::vector<int16_t> const& s = bench_signal();
    std::vector<uint8_t> v(1000);
    bcg729EncoderChannelContextStruct* enc = initBcg729EncoderChannel(0);
    for (int f = 0; f < 100; f++) {
      uint8_t length = 0;
      bcg729Encoder(enc, s.data() + 80 * f, v.data() + 10 * f, &length);
    }
    closeBcg729EncoderChannel(enc);
    return v;
  }();
  return frames;
}

// Decoding one 10 ms G.729 frame; a channel is 100 frames a second.
void g729_decode_ours(benchmark::State& state) {
  std::vector<uint8_t> const& frames = g729_bench_frames();
  g729_state decoder;
  int16_t out[80];
  int f = 0;
  for (auto _ : state) {
    g729_decode_frame(decoder, frames.data() + 10 * f, out);
    benchmark::DoNotOptimize(out);
    f = (f + 1) % 100;
  }
  state.counters["channels"] = benchmark::Counter(1.0 / 100, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(g729_decode_ours)->Name("ours/g729_decode_frame");

void g729_decode_reference(benchmark::State& state) {
  std::vector<uint8_t> const& frames = g729_bench_frames();
  bcg729DecoderChannelContextStruct* dec = initBcg729DecoderChannel();
  int16_t out[80];
  int f = 0;
  for (auto _ : state) {
    bcg729Decoder(dec, frames.data() + 10 * f, 10, 0, 0, 0, out);
    benchmark::DoNotOptimize(out);
    f = (f + 1) % 100;
  }
  closeBcg729DecoderChannel(dec);
  state.counters["channels"] = benchmark::Counter(1.0 / 100, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(g729_decode_reference)->Name("reference/bcg729_decode_frame");

// Encode plus decode of one 10 ms G.729 frame; a channel is 100 frames a
// second each way. "share_512_legs" is the share of one core that 512 legs
// transcoding both ways take (512 x 100 frame pairs a second).
void g729_round_trip_ours(benchmark::State& state) {
  std::vector<int16_t> const& s = bench_signal();
  g729_state encoder;
  g729_state decoder;
  uint8_t frame[10];
  int16_t out[80];
  int f = 0;
  for (auto _ : state) {
    g729_encode_frame(encoder, s.data() + 80 * f, frame);
    g729_decode_frame(decoder, frame, out);
    benchmark::DoNotOptimize(out);
    f = (f + 1) % 100;
  }
  state.counters["channels"] = benchmark::Counter(1.0 / 100, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["share_512_legs"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / (512.0 * 100),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(g729_round_trip_ours)->Name("ours/g729_encode_decode_frame");

void g729_round_trip_reference(benchmark::State& state) {
  std::vector<int16_t> const& s = bench_signal();
  bcg729EncoderChannelContextStruct* enc = initBcg729EncoderChannel(0);
  bcg729DecoderChannelContextStruct* dec = initBcg729DecoderChannel();
  uint8_t frame[10];
  int16_t out[80];
  int f = 0;
  for (auto _ : state) {
    uint8_t length = 0;
    bcg729Encoder(enc, s.data() + 80 * f, frame, &length);
    bcg729Decoder(dec, frame, 10, 0, 0, 0, out);
    benchmark::DoNotOptimize(out);
    f = (f + 1) % 100;
  }
  closeBcg729EncoderChannel(enc);
  closeBcg729DecoderChannel(dec);
  state.counters["channels"] = benchmark::Counter(1.0 / 100, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["share_512_legs"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / (512.0 * 100),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(g729_round_trip_reference)->Name("reference/bcg729_encode_decode_frame");

}  // namespace
}  // namespace vantrel
