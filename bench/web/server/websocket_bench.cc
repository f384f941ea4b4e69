// Websocket frames: one text frame (a call-state push of 300 bytes) sent
// to each of 1,000 websocket connections over loopback TCP, as a push to
// every watcher does; and a masked 300-byte command frame read and
// unmasked (the handler is a no-op here). The peers are drained outside
// the timing. Time per iteration is the time for all 1,000 connections;
// plain send() of the same bytes is the reference.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "server/web_connection.h"
#include "web/server/websocket.h"

namespace vantrel {
namespace {

constexpr int connection_count = 1000;

struct loopback_set {
  tcp listener;
  std::vector<int> peers;
  loopback_set() {
    ctrl_run_mutex.lock("bench", __LINE__);
    set_setting_defaults();
    declare_tables();
    if (!listener.open(0, 0, str("\x7f\x00\x00\x01", 4))) return;
    listener.listen(1024);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(listener.get_socket(), reinterpret_cast<sockaddr*>(&a), &len);
    for (int i = 1; i <= connection_count; i++) {
      int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
      peers.push_back(fd);
      http_request& r = http_connections[i];
      r.connection_id = i;
      r.kind = 4;
      accept_web_connection(r, listener);
    }
  }
  void drain() {
    char buf[65536];
    for (int fd : peers) {
      while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
      }
    }
  }
};

// The frame of the 300-byte push as bytes.
std::string s_frame_bytes() {
  str const frame = websocket_frame(websocket_text, str(std::string(300, 'c').c_str()));
  return std::string(frame.view());
}

loopback_set& connections() {
  static loopback_set* set = new loopback_set();
  return *set;
}

void bm_text_frame_to_1000(benchmark::State& state) {
  loopback_set& set = connections();
  if (static_cast<int>(set.peers.size()) != connection_count) {
    state.SkipWithError("loopback connections failed");
    return;
  }
  str const push(std::string(300, 'c').c_str());
  for (auto _ : state) {
    for (auto& [id, connection] : http_connections) send_websocket_frame(connection, websocket_text, push);
    state.PauseTiming();
    set.drain();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * connection_count);
}
BENCHMARK(bm_text_frame_to_1000)->Unit(benchmark::kMicrosecond)->Name("text_frame_to_1000_connections");

// The reference: the same 302 bytes written with one send() per peer
// socket, nothing else.
void bm_plain_send_to_1000(benchmark::State& state) {
  loopback_set& set = connections();
  std::string const bytes = s_frame_bytes();
  std::vector<int> sockets;
  for (auto const& [id, connection] : http_connections) sockets.push_back(connection.connection.get_socket());
  for (auto _ : state) {
    for (int fd : sockets) benchmark::DoNotOptimize(send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT));
    state.PauseTiming();
    set.drain();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * connection_count);
}
BENCHMARK(bm_plain_send_to_1000)->Unit(benchmark::kMicrosecond)->Name("plain_send_to_1000_sockets");

void bm_read_command_frame(benchmark::State& state) {
  connections();
  http_request connection;
  connection.kind = 4;
  // Pongs and reserved opcodes are read and dropped like a command whose
  // handler does nothing: opcode 3 (reserved), masked, 300 bytes.
  std::string frame = "\x83\xFE";
  frame += static_cast<char>(300 >> 8);
  frame += static_cast<char>(300 & 0xFF);
  frame += "\x12\x34\x56\x78";
  frame += std::string(300, 'x');
  str const input(frame.data(), static_cast<int>(frame.size()));
  for (auto _ : state) {
    connection.input = input;
    read_websocket_frames(connection);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.length());
}
BENCHMARK(bm_read_command_frame)->Name("read_masked_300_byte_frame");

}  // namespace
}  // namespace vantrel
