// SRTP protection and checking of one 20 ms PCMU packet (12-byte header,
// 160-byte payload): ours, libsrtp2's, and a plain sendto of the same
// 172-byte packet over loopback for scale.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "media/srtp/srtp.h"
#if !VANTREL_BENCH_NO_LIBSRTP
#include "tests/media/srtp/libsrtp_peer.h"
#endif

namespace vantrel {
namespace {

constexpr int header = 12;
constexpr int payload = 160;
constexpr uint32_t ssrc = 0x12345678;

str key30() {
  str k;
  for (int i = 0; i < 30; ++i) k += static_cast<char>(i * 37 + 11);
  return k;
}

void fill_packet(uint8_t* p, uint64_t index) {
  std::memset(p, 0x55, header + payload);
  p[0] = 0x80;
  p[1] = 0;
  p[2] = static_cast<uint8_t>(index >> 8);
  p[3] = static_cast<uint8_t>(index);
  p[8] = ssrc >> 24;
  p[9] = ssrc >> 16 & 0xFF;
  p[10] = ssrc >> 8 & 0xFF;
  p[11] = ssrc & 0xFF;
}

srtp_ctx make_ctx(str const& ssrc_bytes) {
  str k = key30();
  srtp_ctx c;
  c.set_key(k.leftstr(16), k.midstr(16), ssrc_bytes);
  c.set_tag_length(10);
  return c;
}

str own_ssrc() { return str("\x12\x34\x56\x78", 4); }

void bm_srtp_protect(benchmark::State& state) {
  srtp_ctx tx = make_ctx(own_ssrc());
  uint8_t packet[header + payload + 20];
  uint64_t index = 1000;
  for (auto _ : state) {
    fill_packet(packet, ++index);
    benchmark::DoNotOptimize(tx.protect_rtp(packet, header + payload, header, index));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_srtp_protect);

constexpr int count = 4096;
constexpr int size = header + payload + 10;

// `count` SRTP packets of `size` bytes with rising indexes, back to back.
std::vector<uint8_t> sealed_packets() {
  srtp_ctx tx = make_ctx(own_ssrc());
  std::vector<uint8_t> sealed(static_cast<size_t>(count) * size);
  for (int i = 0; i < count; ++i) {
    uint8_t* p = sealed.data() + static_cast<size_t>(i) * size;
    fill_packet(p, 1000 + i);
    tx.protect_rtp(p, header + payload, header, 1000 + i);
  }
  return sealed;
}

// Packets made ahead; the receiving context forgets the stream at the end
// of each pass (outside the timing), so no packet counts as a replay.
void bm_srtp_unprotect(benchmark::State& state) {
  std::vector<uint8_t> sealed = sealed_packets();
  srtp_ctx rx = make_ctx(str('\0', 4));
  std::vector<uint8_t> work(size);
  int i = 0;
  for (auto _ : state) {
    std::memcpy(work.data(), sealed.data() + static_cast<size_t>(i) * size, size);
    uint64_t index = 0;
    if (rx.unprotect_rtp(work.data(), size, header, index) < 0) state.SkipWithError("dropped");
    if (++i == count) {
      state.PauseTiming();
      rx = make_ctx(str('\0', 4));
      i = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_srtp_unprotect);

#if !VANTREL_BENCH_NO_LIBSRTP
void bm_libsrtp_protect(benchmark::State& state) {
  srtp_test::libsrtp_peer tx(key30(), 10, true, ssrc);
  uint8_t packet[header + payload + 64];
  uint64_t index = 1000;
  for (auto _ : state) {
    fill_packet(packet, ++index);
    benchmark::DoNotOptimize(tx.protect_in_place(packet, header + payload));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_libsrtp_protect);

void bm_libsrtp_unprotect(benchmark::State& state) {
  std::vector<uint8_t> sealed = sealed_packets();
  auto rx = std::make_unique<srtp_test::libsrtp_peer>(key30(), 10, false, 0);
  std::vector<uint8_t> work(size);
  int i = 0;
  for (auto _ : state) {
    std::memcpy(work.data(), sealed.data() + static_cast<size_t>(i) * size, size);
    if (rx->unprotect_in_place(work.data(), size) < 0) state.SkipWithError("dropped");
    if (++i == count) {
      state.PauseTiming();
      rx = std::make_unique<srtp_test::libsrtp_peer>(key30(), 10, false, 0);
      i = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_libsrtp_unprotect);
#endif

// The kernel's share of sending one such packet to a socket on 127.0.0.1.
void bm_plain_sendto_loopback(benchmark::State& state) {
  int rx = socket(AF_INET, SOCK_DGRAM, 0);
  int tx = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (rx < 0 || tx < 0 || bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    state.SkipWithError("no loopback socket");
  }
  uint8_t packet[header + payload];
  uint8_t sink[2048];
  fill_packet(packet, 1);
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        sendto(tx, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&a), sizeof a));
    // Drain now and then (outside the timing) so the socket keeps taking.
    if (++n == 256) {
      state.PauseTiming();
      while (recv(rx, sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
      n = 0;
      state.ResumeTiming();
    }
  }
  close(rx);
  close(tx);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_plain_sendto_loopback);

}  // namespace
}  // namespace vantrel
