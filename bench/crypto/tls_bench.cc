// TLS engine speed: full server handshakes per second with a 1024-bit and a
// 2048-bit key (client and server in one process, RSA on the server's side
// dominating), and bulk AES128-SHA records in bytes per second.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "crypto/cert_store.h"
#include "crypto/tls.h"

using namespace vantrel;

namespace {

str load(char const* name) {
  // The fixtures lie beside this source file's folder in the tree.
  std::string here = __FILE__;
  std::string path = here.substr(0, here.rfind("bench/crypto/")) + "tests/data/crypto/" + name;
  str content;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return content;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    content.append(buffer, static_cast<int>(n));
  }
  close(fd);
  return content;
}

void set_up() {
  static bool done = [] {
    certificate_store::init();
    (void)certificate_store::import("domain", "bench1024.test", load("server_chain.pem"),
                                    load("server_key.pem"));
    (void)certificate_store::import("domain", "bench2048.test", load("bench2048.pem"),
                                    load("bench2048_key.pem"));
    return true;
  }();
  (void)done;
}

bool handshake(tls& client, tls& server, char const* host, char const* suite) {
  client.verify_certs(false);
  client.set_server_name(host);
  client.set_client_suites(str(suite, 2));
  client.start_client();
  str to_server = client.write(str());
  for (int round = 0; round < 10 && !client.handshake_complete(); ++round) {
    server.read(to_server);
    client.read(server.write(str()));
    to_server = client.write(str());
  }
  server.read(to_server);
  return client.handshake_complete() && server.handshake_complete();
}

void full_handshake(benchmark::State& state, char const* host) {
  set_up();
  for (auto _ : state) {
    tls client, server;
    if (!handshake(client, server, host, "\x00\x2f")) state.SkipWithError("handshake failed");
  }
  state.counters["handshakes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_full_handshake_1024(benchmark::State& state) { full_handshake(state, "bench1024.test"); }
void BM_full_handshake_2048(benchmark::State& state) { full_handshake(state, "bench2048.test"); }

void BM_bulk_aes128_sha(benchmark::State& state) {
  set_up();
  tls client, server;
  if (!handshake(client, server, "bench1024.test", "\x00\x2f")) {
    state.SkipWithError("handshake failed");
    return;
  }
  str block(static_cast<unsigned char>('b'), 16384);
  for (auto _ : state) {
    str wire = server.write(block);
    str plain = client.read(wire);
    benchmark::DoNotOptimize(plain);
  }
  // Each byte is encrypted and MACed once and decrypted and checked once.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * block.length());
}

}  // namespace

BENCHMARK(BM_full_handshake_1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_full_handshake_2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bulk_aes128_sha);
