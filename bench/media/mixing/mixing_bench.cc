// The media path of the mixing library, per leg and per call of the media
// thread: one conference tick (two 10 ms steps with the pushes of its
// parts) for 3 to 32 parts and for 512 legs in 16 rooms of 32 (as a share
// of one core); DTMF recognition of 20 ms next to spandsp's receiver on the
// same audio; hang-up tone detection of 80 ms; 10 ms of generated key tone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "media/mixing/confmix.h"
#include "media/mixing/dtmf.h"
#include "media/mixing/leg_buffers.h"
#include "media/mixing/tone_detection.h"

// Last: it defines macros over some <cmath> names.
extern "C" {
#include <spandsp.h>
}

namespace vantrel {
namespace {

// A leg's outgoing ring as the legs keep it: storing a frame replaces the
// one sixteen places back.
str bench_ring[mixer_leg_count][16];
int bench_position[mixer_leg_count];
void bench_put(int port, int, int, int, str const& frame) {
  bench_ring[port][bench_position[port]++ & 15] = frame;
}

// Speech-like input: a few partials and noise at about -20 dBm0, different
// per leg.
std::vector<str> leg_frames(int leg, int count) {
  std::mt19937 generator(static_cast<unsigned>(leg + 1));
  std::normal_distribution<double> noise(0, 600);
  std::vector<str> frames;
  double const f = 180 + 7 * leg;
  for (int k = 0; k < count; k++) {
    int16_t s[80];
    for (int i = 0; i < 80; i++) {
      double const t = (k * 80 + i) / 8000.0;
      s[i] = static_cast<int16_t>(1500 * std::sin(2 * M_PI * f * t) +
                                  700 * std::sin(2 * M_PI * 3.1 * f * t) + noise(generator));
    }
    frames.emplace_back(s, 160);
  }
  return frames;
}

struct rooms {
  std::vector<std::vector<int>> legs;
  std::vector<std::vector<str>> frames;
  rooms(int room_count, int parts) {
    outgoing_buffer_hook.install({.push_frame = bench_put});
    conferences.clear();
    int leg = 0;
    for (int r = 0; r < room_count; r++) {
      confmix& c = conferences.try_emplace(r + 1, r + 1).first->second;
      legs.emplace_back();
      for (int p = 0; p < parts; p++, leg++) {
        c.add_part(leg);
        legs.back().push_back(leg);
        frames.push_back(leg_frames(leg, 100));
      }
    }
  }
  ~rooms() {
    conferences.clear();
    outgoing_buffer_hook.reset();
  }
  // 20 ms of every room: each part pushes two frames, then the timer runs.
  void tick(int k) {
    for (size_t r = 0; r < legs.size(); r++) {
      confmix& c = conferences.find(static_cast<int>(r) + 1)->second;
      for (int leg : legs[r]) {
        std::vector<str> const& f = frames[leg];
        c.push(leg, f[(2 * k) % f.size()]);
        c.push(leg, f[(2 * k + 1) % f.size()]);
      }
      c.run_timer();
    }
  }
};

void mixing_tick(benchmark::State& state) {
  rooms r(1, static_cast<int>(state.range(0)));
  int k = 0;
  for (auto _ : state) r.tick(k++);
  state.counters["parts"] = static_cast<double>(state.range(0));
}
BENCHMARK(mixing_tick)->Arg(3)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kNanosecond);

// 512 legs in 16 rooms of 32: the time of one 20 ms tick of all of them as
// a share of one core.
void mixing_512_legs(benchmark::State& state) {
  rooms r(16, 32);
  int k = 0;
  auto const begin = std::chrono::steady_clock::now();
  for (auto _ : state) r.tick(k++);
  double const ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
  state.counters["core_percent"] = 100.0 * ns / static_cast<double>(state.iterations()) / 20e6;
}
BENCHMARK(mixing_512_legs)->Unit(benchmark::kMicrosecond);

// 1 s of a caller: speech-like audio with the key 5 in the middle.
std::vector<int16_t> dtmf_audio() {
  std::vector<int16_t> s;
  for (str const& f : leg_frames(3, 100)) {
    int16_t const* p = reinterpret_cast<int16_t const*>(f.get_bytes());
    s.insert(s.end(), p, p + 80);
  }
  for (int i = 3200; i < 4800; i++)
    s[i] = static_cast<int16_t>(s[i] / 4 + 4000 * std::sin(2 * M_PI * 770 * i / 8000.0) +
                                4000 * std::sin(2 * M_PI * 1336 * i / 8000.0));
  return s;
}

void dtmf_recognition_20ms(benchmark::State& state) {
  dtmf_gain_kept = 512;
  std::vector<int16_t> const audio = dtmf_audio();
  std::vector<str> blocks;
  for (size_t i = 0; i + 160 <= audio.size(); i += 160) blocks.emplace_back(audio.data() + i, 320);
  dtmf_recognition r;
  size_t k = 0;
  for (auto _ : state) {
    r.feed(blocks[k++ % blocks.size()]);
    benchmark::DoNotOptimize(r.current_tone());
  }
  benchmark::DoNotOptimize(r.get_dtmf_nums());
}
BENCHMARK(dtmf_recognition_20ms);

void spandsp_dtmf_rx_20ms(benchmark::State& state) {
  std::vector<int16_t> const audio = dtmf_audio();
  dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
  size_t k = 0;
  size_t const blocks = audio.size() / 160;
  for (auto _ : state) {
    dtmf_rx(rx, audio.data() + 160 * (k++ % blocks), 160);
  }
  char digits[64];
  benchmark::DoNotOptimize(dtmf_rx_get(rx, digits, sizeof digits));
  dtmf_rx_free(rx);
}
BENCHMARK(spandsp_dtmf_rx_20ms);

void tone_detection_80ms(benchmark::State& state) {
  tone_gain_kept = 256;
  std::vector<int16_t> const audio = dtmf_audio();
  std::vector<str> blocks;
  for (size_t i = 0; i + 640 <= audio.size(); i += 640) blocks.emplace_back(audio.data() + i, 1280);
  tone_detection d;
  d.set_parameters(50, 1 << 30);
  size_t k = 0;
  for (auto _ : state) {
    d.process(blocks[k++ % blocks.size()]);
    if (d.disconnected()) d.reset();
  }
}
BENCHMARK(tone_detection_80ms);

void tone_generator_10ms(benchmark::State& state) {
  tone_generator g;
  for (auto _ : state) benchmark::DoNotOptimize(tone_generator_next(g, 5));
}
BENCHMARK(tone_generator_10ms);

}  // namespace
}  // namespace vantrel
