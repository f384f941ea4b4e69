// TLS engine speed.
//
// In one process, without sockets: full server handshakes per second with a
// 1024-bit and a 2048-bit key (client and server in one thread, RSA on the
// server's side dominating), and bulk AES128-SHA records in bytes per
// second (each byte sealed once and opened once).
//
// Over loopback TCP, side by side with openssl doing the same work:
//
// Handshakes: `openssl s_time -new` (TLS 1.0, AES128-SHA) makes full
// handshakes against a server for a few seconds, first against this
// engine's server, then against `openssl s_server`, both with the same
// 2048-bit key; the figure is the server's own CPU time (user and system)
// per completed handshake, so the one client's speed does not enter it.
//
// Bulk data: 200 MB of AES128-SHA application data from a server endpoint
// to a client endpoint of this engine over a loopback connection, against
// `openssl s_server -WWW` sending a 200 MB file to `openssl s_client`; the
// figure is megabytes per CPU second of both sides together (user and
// system time: encryption, MAC, decryption, check and the socket calls).
// The same two comparisons for TLS 1.2 with
// ECDHE-RSA-AES128-GCM-SHA256 over X25519 (openssl's first group): the
// server's CPU time per full handshake, and bulk megabytes per CPU second.
// These run once each; the counters carry the figures.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "crypto/cert_store.h"
#include "crypto/tls.h"
#include "foundation/mutex.h"

using namespace vantrel;

namespace {

constexpr char const* cipher = "AES128-SHA:@SECLEVEL=0";
constexpr char const* cipher12 = "ECDHE-RSA-AES128-GCM-SHA256";
constexpr int handshake_seconds = 4;
constexpr long long bulk_bytes = 200LL * 1000 * 1000;

std::string fixture(char const* name) {
  // The fixtures lie beside this source file's folder in the tree. A
  // relative source path is relative to the build folder (the program's
  // folder's parent), whatever folder the program runs in, and the result
  // is absolute: openssl s_server runs in a folder of its own.
  std::string here = __FILE__;
  if (!here.empty() && here[0] != '/') {
    std::filesystem::path const program = std::filesystem::canonical("/proc/self/exe");
    here = (program.parent_path().parent_path() / here).lexically_normal().string();
  }
  return here.substr(0, here.rfind("bench/crypto/")) + "tests/data/crypto/" + name;
}

str load(char const* name) {
  str content;
  int fd = open(fixture(name).c_str(), O_RDONLY);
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

bool have_openssl() { return std::system("openssl version >/dev/null 2>&1") == 0; }

double seconds(timeval const& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double cpu_seconds(rusage const& r) { return seconds(r.ru_utime) + seconds(r.ru_stime); }

double process_cpu() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return cpu_seconds(r);
}

double thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// A listening TCP socket on 127.0.0.1 with a port of the kernel's choice.
int listen_loopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// A port that was free a moment ago (for the openssl server).
int free_port() {
  int port = 0;
  int fd = listen_loopback(port);
  if (fd >= 0) close(fd);
  return fd >= 0 ? port : 0;
}

bool send_all(int fd, str const& data) {
  unsigned char const* p = data.get_bytes();
  int left = data.length();
  while (left > 0) {
    ssize_t n = send(fd, p, static_cast<size_t>(left), MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    left -= static_cast<int>(n);
  }
  return true;
}

// Starts a program with the given standard input and output (-1 for
// /dev/null) in `folder` (empty: the current one).
pid_t spawn(std::vector<std::string> const& args, int in, int out, std::string const& folder) {
  std::vector<char*> argv;
  for (std::string const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int null_fd = open("/dev/null", O_RDWR);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in >= 0 ? in : null_fd, 0);
    dup2(out >= 0 ? out : null_fd, 1);
    dup2(null_fd, 2);
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(null_fd);
  return pid;
}

// Waits for the program; its CPU time in seconds.
double wait_cpu(pid_t pid) {
  int status = 0;
  rusage r{};
  if (wait4(pid, &status, 0, &r) != pid) return 0;
  return cpu_seconds(r);
}

// A TCP connection to the loopback port, or -1.
int connect_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Waits until something accepts connections on the port (at most 5 s).
bool wait_for_port(int port) {
  for (int i = 0; i < 100; ++i) {
    int fd = connect_loopback(port);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    usleep(50000);
  }
  return false;
}

// Runs `openssl s_time` against the port; the number of connections it
// made (0 on failure).
long run_s_time(int port, bool tls12 = false) {
  std::string cmd = "openssl s_time -connect 127.0.0.1:" + std::to_string(port) + " -new " +
                    (tls12 ? "-tls1_2" : "-tls1") + " -cipher '" + (tls12 ? cipher12 : cipher) +
                    "' -time " +
                    std::to_string(handshake_seconds) + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  long connections = 0;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    long n = 0;
    double t = 0;
    if (sscanf(line, "%ld connections in %lf real seconds", &n, &t) == 2) connections = n;
  }
  pclose(p);
  return connections;
}

// Also switches the locks on: these benchmarks run threads.
void install_2048_as_default() {
  static bool done = [] {
    single_threaded = 0;
    set_up();
    (void)certificate_store::import("default", str(), load("bench2048.pem"),
                                    load("bench2048_key.pem"));
    return true;
  }();
  (void)done;
}

// The engine as a server: one connection at a time, each served until the
// peer closes; counts completed handshakes and the thread's CPU time.
struct engine_server {
  int listener = -1;
  int port = 0;
  std::atomic<bool> stop{false};
  std::atomic<long> handshakes{0};
  double cpu = 0;

  void serve_connection(int fd) {
    tls server;
    bool counted = false;
    char buffer[16384];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) {
        if (stop) break;
        continue;
      }
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      (void)server.read(str(buffer, static_cast<int>(n)));
      if (!send_all(fd, server.write(str()))) break;
      if (!counted && server.handshake_complete()) {
        counted = true;
        ++handshakes;
      }
      if (server.alerted()) break;
    }
    close(fd);
  }

  void run() {
    double start = thread_cpu();
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int fd = accept(listener, nullptr, nullptr);
      if (fd >= 0) serve_connection(fd);
    }
    cpu = thread_cpu() - start;
  }
};

void handshake_server_cpu_vantrel(benchmark::State& state, bool tls12) {
  if (!have_openssl()) {
    state.SkipWithError("openssl missing");
    return;
  }
  install_2048_as_default();
  for (auto _ : state) {
    engine_server server;
    server.listener = listen_loopback(server.port);
    if (server.listener < 0) {
      state.SkipWithError("no loopback listener");
      return;
    }
    std::thread thread([&server] { server.run(); });
    long connections = run_s_time(server.port, tls12);
    server.stop = true;
    thread.join();
    close(server.listener);
    long done = server.handshakes;
    if (done == 0 || connections == 0) {
      state.SkipWithError("no handshakes");
      return;
    }
    state.counters["handshakes"] = static_cast<double>(done);
    state.counters["server_cpu_ms_per_handshake"] = 1000.0 * server.cpu / static_cast<double>(done);
  }
}

void BM_handshake_2048_server_cpu_vantrel(benchmark::State& state) {
  handshake_server_cpu_vantrel(state, false);
}
void BM_handshake12_2048_server_cpu_vantrel(benchmark::State& state) {
  handshake_server_cpu_vantrel(state, true);
}

void handshake_server_cpu_openssl(benchmark::State& state, bool tls12) {
  if (!have_openssl()) {
    state.SkipWithError("openssl missing");
    return;
  }
  for (auto _ : state) {
    int port = free_port();
    pid_t server = spawn(
        {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), tls12 ? "-tls1_2" : "-tls1",
         "-cipher", tls12 ? cipher12 : cipher, "-cert", fixture("bench2048.pem"), "-key", fixture("bench2048_key.pem"), "-quiet"},
        -1, -1, "");
    if (!wait_for_port(port)) {
      kill(server, SIGTERM);
      wait_cpu(server);
      state.SkipWithError("openssl s_server did not start");
      return;
    }
    long connections = run_s_time(port, tls12);
    kill(server, SIGTERM);
    double cpu = wait_cpu(server);
    if (connections == 0) {
      state.SkipWithError("no handshakes");
      return;
    }
    state.counters["handshakes"] = static_cast<double>(connections);
    state.counters["server_cpu_ms_per_handshake"] = 1000.0 * cpu / static_cast<double>(connections);
  }
}

void BM_handshake_2048_server_cpu_openssl(benchmark::State& state) {
  handshake_server_cpu_openssl(state, false);
}
void BM_handshake12_2048_server_cpu_openssl(benchmark::State& state) {
  handshake_server_cpu_openssl(state, true);
}

void bulk_loopback_vantrel(benchmark::State& state, char const* suite) {
  install_2048_as_default();
  for (auto _ : state) {
    tls client, server;
    int port = 0;
    int listener = listen_loopback(port);
    if (listener < 0 || !handshake(client, server, "bench2048.test", suite)) {
      state.SkipWithError("no handshake");
      return;
    }
    int sender = -1;
    std::thread accepting([&] { sender = accept(listener, nullptr, nullptr); });
    int receiver = connect_loopback(port);
    accepting.join();
    close(listener);
    if (receiver < 0 || sender < 0) {
      if (receiver >= 0) close(receiver);
      if (sender >= 0) close(sender);
      state.SkipWithError("no loopback connection");
      return;
    }
    constexpr int block_size = 16384;
    constexpr long long blocks = bulk_bytes / block_size;
    double start = process_cpu();
    std::thread sending([&] {
      str block(static_cast<unsigned char>('b'), block_size);
      for (long long i = 0; i < blocks; ++i) {
        if (!send_all(sender, server.write(block))) break;
      }
      shutdown(sender, SHUT_WR);
    });
    long long received = 0;
    std::vector<char> buffer(16384);
    for (;;) {
      ssize_t n = recv(receiver, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      received += client.read(str(buffer.data(), static_cast<int>(n))).length();
    }
    sending.join();
    double cpu = process_cpu() - start;
    close(sender);
    close(receiver);
    if (received != blocks * block_size) {
      state.SkipWithError("short transfer");
      return;
    }
    state.counters["MB_per_cpu_second"] = static_cast<double>(received) / 1e6 / cpu;
  }
}

void BM_bulk_aes128_sha_loopback_vantrel(benchmark::State& state) {
  bulk_loopback_vantrel(state, "\x00\x2f");
}
void BM_bulk12_aes128_gcm_loopback_vantrel(benchmark::State& state) {
  bulk_loopback_vantrel(state, "\xc0\x2f");
}

void bulk_loopback_openssl(benchmark::State& state, bool tls12) {
  if (!have_openssl()) {
    state.SkipWithError("openssl missing");
    return;
  }
  char folder_template[] = "/tmp/tls_bulk_XXXXXX";
  if (!mkdtemp(folder_template)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string folder = folder_template;
  {
    std::vector<char> zeros(1 << 20, 0);
    FILE* f = fopen((folder + "/data.bin").c_str(), "wb");
    for (long long done = 0; f && done < bulk_bytes; done += static_cast<long long>(zeros.size()))
      fwrite(zeros.data(), 1, zeros.size(), f);
    if (f) fclose(f);
    FILE* r = fopen((folder + "/request.txt").c_str(), "wb");
    if (r) {
      fputs("GET /data.bin HTTP/1.0\r\n\r\n", r);
      fclose(r);
    }
  }
  for (auto _ : state) {
    int port = free_port();
    pid_t server = spawn({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                          tls12 ? "-tls1_2" : "-tls1", "-cipher", tls12 ? cipher12 : cipher, "-cert",
                          fixture("bench2048.pem"), "-key",
                          fixture("bench2048_key.pem"), "-quiet", "-WWW"},
                         -1, -1, folder);
    if (!wait_for_port(port)) {
      kill(server, SIGTERM);
      wait_cpu(server);
      state.SkipWithError("openssl s_server did not start");
      break;
    }
    int request = open((folder + "/request.txt").c_str(), O_RDONLY);
    pid_t client = spawn({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port),
                          tls12 ? "-tls1_2" : "-tls1", "-cipher", tls12 ? cipher12 : cipher, "-quiet",
                          "-ign_eof"},
                         request, -1, "");
    close(request);
    // The client ends when the server has sent the whole file and closed.
    double cpu = wait_cpu(client);
    kill(server, SIGTERM);
    cpu += wait_cpu(server);
    state.counters["MB_per_cpu_second"] = static_cast<double>(bulk_bytes) / 1e6 / cpu;
  }
  std::filesystem::remove_all(folder);
}

void BM_bulk_aes128_sha_loopback_openssl(benchmark::State& state) {
  bulk_loopback_openssl(state, false);
}
void BM_bulk12_aes128_gcm_loopback_openssl(benchmark::State& state) {
  bulk_loopback_openssl(state, true);
}

}  // namespace

BENCHMARK(BM_handshake_2048_server_cpu_vantrel)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_handshake_2048_server_cpu_openssl)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_bulk_aes128_sha_loopback_vantrel)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_bulk_aes128_sha_loopback_openssl)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_handshake12_2048_server_cpu_vantrel)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_handshake12_2048_server_cpu_openssl)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_bulk12_aes128_gcm_loopback_vantrel)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_bulk12_aes128_gcm_loopback_openssl)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_full_handshake_1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_full_handshake_2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bulk_aes128_sha);
