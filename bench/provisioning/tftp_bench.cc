// The TFTP server under a boot storm: 50 phones ask at once for a 4 KB file
// of the folder "tftp/" and acknowledge every block; the time until the
// last phone has its whole file. "ours" serves from a loop built like the
// server loop (the listening socket, then one transfer datagram per pass);
// "in_tftpd" is the reference: in.tftpd in the foreground on another port
// serving the same file to the same phones (skipped with a line when the
// program is missing).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/fixtures/bench_folder.h"
#include "provisioning/tftp_server.h"

namespace vantrel {
namespace {

constexpr int phones = 50;
constexpr int file_size = 4096;
str const bench_loopback("\x7f\x00\x00\x01", 4);

// The phones: each sends its RRQ, then ACKs every DATA; true once every one
// has a block shorter than 512 bytes, false after 10 s.
bool boot_phones(int server_port) {
  std::vector<int> fds;
  std::vector<int> done(phones, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server.sin_port = htons(static_cast<uint16_t>(server_port));
  std::string const rrq = std::string("\0\1boot.cfg\0octet\0", 17);
  for (int i = 0; i < phones; i++) {
    int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    fds.push_back(fd);
    (void)::sendto(fd, rrq.data(), rrq.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
  }
  int left = phones;
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<pollfd> p(phones);
  while (left > 0 && std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < phones; i++) p[i] = {fds[i], POLLIN, 0};
    if (::poll(p.data(), p.size(), 100) <= 0) continue;
    for (int i = 0; i < phones; i++) {
      if (!(p[i].revents & POLLIN)) continue;
      char buffer[600];
      sockaddr_in from{};
      socklen_t n = sizeof from;
      ssize_t const got = ::recvfrom(fds[i], buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &n);
      if (got < 4 || buffer[1] != 3) continue;
      char const ack[4] = {0, 4, buffer[2], buffer[3]};
      (void)::sendto(fds[i], ack, 4, 0, reinterpret_cast<sockaddr*>(&from), n);
      if (got < 516 && !done[i]) {
        done[i] = 1;
        left--;
      }
    }
  }
  for (int fd : fds) ::close(fd);
  return left == 0;
}

// One pass of the server loop's TFTP part.
void serve_pass(udp& listening) {
  std::vector<udp> transfers;
  tftp_transfer_sockets(transfers);
  std::vector<pollfd> fds{{listening.get_socket(), POLLIN, 0}};
  for (udp& u : transfers) fds.push_back({u.get_socket(), POLLIN, 0});
  ctrl_run_mutex.unlock("bench", __LINE__);
  int const ready = ::poll(fds.data(), fds.size(), 20);
  ctrl_run_mutex.lock("bench", __LINE__);
  if (ready <= 0) return;
  str data;
  ip_port from;
  if (fds[0].revents & POLLIN) {
    listening.receive(data, from);
    tftp_handle_request(listening, data, from);
  }
  for (size_t i = 1; i < fds.size(); i++) {
    if (!(fds[i].revents & POLLIN)) continue;
    transfers[i - 1].receive(data, from);
    tftp_handle_transfer_packet(transfers[i - 1].get_port(), data, from);
    break;
  }
}

void write_boot_file() {
  std::filesystem::create_directories("tftp");
  std::ofstream("tftp/boot.cfg", std::ios::binary) << std::string(file_size, 'c');
}

void ours(benchmark::State& state) {
  bench_fixtures::bench_folder folder;
  write_boot_file();
  udp listening;
  if (!listening.open_port(0, bench_loopback, 1)) {
    state.SkipWithError("no listening socket");
    return;
  }
  int const port = listening.get_port();
  for (auto _ : state) {
    std::atomic<int> finished{0};
    bool ok = false;
    std::thread clients([&] {
      ok = boot_phones(port);
      finished = 1;
    });
    while (!finished) serve_pass(listening);
    clients.join();
    tftp_transfers().clear();
    if (!ok) state.SkipWithError("not every phone got its file within 10 s");
  }
  state.SetItemsProcessed(state.iterations() * phones);
}
BENCHMARK(ours)->UseRealTime()->Unit(benchmark::kMillisecond);

void in_tftpd(benchmark::State& state) {
  if (::system("command -v in.tftpd >/dev/null 2>&1") != 0) {
    std::printf("in_tftpd: in.tftpd is not installed; no reference figure\n");
    state.SkipWithError("in.tftpd missing");
    return;
  }
  bench_fixtures::scratch_folder folder;
  write_boot_file();
  int const port = 16900 + static_cast<int>(::getpid() % 90);
  std::string const root = folder.path + "/tftp";
  pid_t const child = ::fork();
  if (child == 0) {
    std::string const address = "127.0.0.1:" + std::to_string(port);
    ::execlp("in.tftpd", "in.tftpd", "-L", "-s", "-a", address.c_str(), root.c_str(), nullptr);
    ::_exit(127);
  }
  ::usleep(300000);
  for (auto _ : state) {
    if (!boot_phones(port)) state.SkipWithError("not every phone got its file within 10 s");
  }
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  state.SetItemsProcessed(state.iterations() * phones);
}
BENCHMARK(in_tftpd)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
