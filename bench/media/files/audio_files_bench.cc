// Audio files and music on hold: one 10 ms read per format, one 10 ms write
// per format, one RTP packet into a music stream, 512 listeners on one stream,
// and the audio-file thread writing 512 recordings at once (MB/s; compare with
// `dd if=/dev/zero of=<same folder>/x bs=64k count=4096 conv=fsync`).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/codecs/codec_numbers.h"
#include "media/codecs/g711.h"
#include "media/codecs/gsm0610.h"
#include "media/files/audio_file.h"
#include "media/files/audio_thread.h"
#include "media/files/moh.h"
#include "media/files/wav.h"

namespace vantrel {
namespace {

std::string const& bench_folder() {
  static std::string const folder = [] {
    char pattern[] = "/tmp/vantrel_bench_XXXXXX";
    if (!mkdtemp(pattern)) abort();
    std::atexit([] { (void)system(("rm -rf " + bench_folder()).c_str()); });
    return std::string(pattern);
  }();
  return folder;
}

std::vector<int16_t> tone(int n) {
  std::vector<int16_t> s(n);
  for (int i = 0; i < n; i++)
    s[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440 * i / 8000.0));
  return s;
}

void ignore_file_written(str const&, str const&) {}

// A 60 s file of `code` in the read cache.
str cached_file(int code) {
  file_written_hook.install({.file_written = ignore_file_written});
  std::vector<int16_t> const s = tone(480000);
  str data;
  if (code == wav_code_pcm) {
    data = str(s.data(), static_cast<int>(s.size() * 2));
  } else if (code == wav_code_ulaw) {
    data = ulaw_compress(str(s.data(), static_cast<int>(s.size() * 2)));
  } else {
    gsm_encoder e;
    std::string g(s.size() / 320 * 65, '\0');
    for (size_t b = 0; b < s.size() / 320; b++)
      e.encode_wav49(s.data() + 320 * b, reinterpret_cast<uint8_t*>(&g[65 * b]));
    data = str(g.data(), static_cast<int>(g.size()));
  }
  str const name = str((bench_folder() + "/read" + std::to_string(code) + ".wav").c_str());
  append_something(str(), name, data, code, 1, 1, data.length());
  read_open(name, 1);
  run_audio_requests();
  return name;
}

void read_10ms(benchmark::State& state, int code) {
  str const name = cached_file(code);
  read_file r;
  r.open(name, 1);
  run_audio_requests();
  for (auto _ : state) {
    str s = r.read(160);
    if (s.empty()) {
      r.rewind();
      s = r.read(160);
    }
    benchmark::DoNotOptimize(s.get_bytes());
  }
}
BENCHMARK_CAPTURE(read_10ms, pcm, wav_code_pcm);
BENCHMARK_CAPTURE(read_10ms, ulaw, wav_code_ulaw);
BENCHMARK_CAPTURE(read_10ms, gsm, wav_code_gsm);

void write_10ms(benchmark::State& state, int code) {
  file_written_hook.install({.file_written = ignore_file_written});
  std::vector<int16_t> const s = tone(8000);
  str const name = str((bench_folder() + "/write" + std::to_string(code) + ".wav").c_str());
  write_file w;
  w.open(name, code, 1 << 20, 0);
  int offset = 0;
  for (auto _ : state) {
    w.write(str(s.data() + offset, 160));
    offset = (offset + 80) % (8000 - 80);
    if (audio_request_count() > 16) {
      state.PauseTiming();
      run_audio_requests();
      state.ResumeTiming();
    }
  }
  w.close();
  run_audio_requests();
}
BENCHMARK_CAPTURE(write_10ms, pcm, wav_code_pcm);
BENCHMARK_CAPTURE(write_10ms, ulaw, wav_code_ulaw);
BENCHMARK_CAPTURE(write_10ms, gsm, wav_code_gsm);

str pcmu_packet() {
  std::string p = std::string("\x80\x00\x00\x01\x00\x00\x00\xA0\x12\x34\x56\x78", 12) +
                  std::string(160, '\x55');
  return str(p.data(), static_cast<int>(p.size()));
}

void moh_on_rtp(benchmark::State& state) {
  init_codec_table();
  static moh_rtp stream;
  str const packet = pcmu_packet();
  ip_port const from(str("\x7F\x00\x00\x01", 4), 4000);
  for (auto _ : state) on_rtp(stream, packet, from);
}
BENCHMARK(moh_on_rtp);

// One 20 ms packet in, then 20 ms for each of 512 listeners.
void moh_512_listeners(benchmark::State& state) {
  init_codec_table();
  static moh_rtp stream;
  str const packet = pcmu_packet();
  ip_port const from(str("\x7F\x00\x00\x01", 4), 4000);
  std::vector<int16_t> positions(512);
  bool restart = true;
  for (auto _ : state) {
    on_rtp(stream, packet, from);
    for (int16_t& p : positions)
      benchmark::DoNotOptimize(get_samples(stream, p, restart, 160).get_bytes());
    restart = false;
  }
}
BENCHMARK(moh_512_listeners);

// 512 recordings of 20 s of µ-law each through the audio-file thread's step.
void thread_512_recordings(benchmark::State& state) {
  file_written_hook.install({.file_written = ignore_file_written});
  std::vector<int16_t> const s = tone(160000);
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<write_file> writers(512);
    for (int i = 0; i < 512; i++) {
      writers[i].open(str((bench_folder() + "/rec" + std::to_string(i) + ".wav").c_str()),
                      wav_code_ulaw, 600, 0);
    }
    for (int chunk = 0; chunk < 2000; chunk++) {
      for (auto& w : writers) w.write(str(s.data() + 80 * chunk, 160));
    }
    for (auto& w : writers) {
      bytes += w.written;
      w.close();
    }
    state.ResumeTiming();
    run_audio_requests();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(thread_512_recordings)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace vantrel
