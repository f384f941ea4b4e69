// The two helpers of media_relay.py, one program with two modes.
//
// blast FILE SECONDS: for every line "phone_a relay_a phone_b relay_b" of
// FILE (UDP ports on 127.0.0.1), sends 50 PCMU-sized RTP packets per second
// from phone_a to relay_a and from phone_b to relay_b, each carrying its
// send time, and receives what arrives at phone_a and phone_b. Prints the
// packets sent and received and the delay percentiles (send to receive).
//
// relay FILE: the floor to compare with, a bare single-thread relay: binds
// relay_a and relay_b of every line, and sends every datagram that arrives
// on relay_a to phone_b and every one on relay_b to phone_a, with one poll
// over all sockets, recv and sendto. Runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

struct call_ports {
  int phone_a, relay_a, phone_b, relay_b;
};

std::vector<call_ports> read_ports(char const* path) {
  std::vector<call_ports> out;
  std::ifstream in(path);
  call_ports c{};
  while (in >> c.phone_a >> c.relay_a >> c.phone_b >> c.relay_b) out.push_back(c);
  return out;
}

int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int bound_socket(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  int size = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in a = loopback(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    fprintf(stderr, "bind %d: %s\n", port, strerror(errno));
    return -1;
  }
  return fd;
}

int blast(std::vector<call_ports> const& calls, int seconds) {
  struct stream {
    int fd;
    sockaddr_in to;
    uint16_t seq = 0;
    uint32_t ts = 0;
  };
  std::vector<stream> streams;
  std::vector<pollfd> fds;
  for (auto const& c : calls) {
    for (auto [from, to] : {std::pair{c.phone_a, c.relay_a}, std::pair{c.phone_b, c.relay_b}}) {
      int const fd = bound_socket(from);
      if (fd < 0) return 1;
      streams.push_back({fd, loopback(to)});
      fds.push_back({fd, POLLIN, 0});
    }
  }
  std::vector<int64_t> delays;
  delays.reserve(static_cast<size_t>(streams.size()) * 50 * seconds);
  long sent = 0;
  unsigned char packet[172] = {};
  unsigned char in[2048];
  int64_t const start = now_ns();
  int64_t const end = start + int64_t(seconds) * 1000000000;
  int64_t const drain_end = end + 1000000000;
  int64_t next_tick = start;
  // The streams are spread over the 20 ms of a packet time, as phones
  // that started at different moments would send.
  size_t next_stream = 0;
  while (true) {
    int64_t const t = now_ns();
    if (t >= drain_end) break;
    while (t < end && t >= next_tick) {
      stream& s = streams[next_stream];
      packet[0] = 0x80;
      packet[1] = 0;
      packet[2] = static_cast<unsigned char>(s.seq >> 8);
      packet[3] = static_cast<unsigned char>(s.seq);
      std::memcpy(packet + 4, &s.ts, 4);
      std::memcpy(packet + 8, &next_stream, 4);
      int64_t const stamp = now_ns();
      std::memcpy(packet + 12, &stamp, 8);
      sendto(s.fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&s.to), sizeof s.to);
      sent++;
      s.seq++;
      s.ts += 160;
      next_stream = (next_stream + 1) % streams.size();
      next_tick += 20000000 / static_cast<int64_t>(streams.size());
    }
    int const wait_ms = static_cast<int>(std::max<int64_t>(0, (next_tick - now_ns()) / 1000000));
    int const ready = poll(fds.data(), fds.size(), std::min(wait_ms, 5));
    if (ready <= 0) continue;
    int64_t const arrival = now_ns();
    for (auto& p : fds) {
      if (!(p.revents & POLLIN)) continue;
      for (;;) {
        ssize_t const n = recv(p.fd, in, sizeof in, 0);
        if (n < 0) break;
        if (n < 20) continue;
        int64_t stamp;
        std::memcpy(&stamp, in + 12, 8);
        if (stamp >= start && stamp <= arrival) delays.push_back(arrival - stamp);
      }
    }
  }
  std::sort(delays.begin(), delays.end());
  auto pct = [&](double q) {
    return delays.empty() ? 0.0 : delays[std::min(delays.size() - 1, static_cast<size_t>(q * delays.size()))] / 1e6;
  };
  printf("sent %ld received %zu p50_ms %.3f p99_ms %.3f max_ms %.3f\n", sent, delays.size(), pct(0.5), pct(0.99),
         delays.empty() ? 0.0 : delays.back() / 1e6);
  return 0;
}

int relay(std::vector<call_ports> const& calls) {
  std::vector<pollfd> fds;
  std::vector<sockaddr_in> to;
  for (auto const& c : calls) {
    for (auto [own, peer] : {std::pair{c.relay_a, c.phone_b}, std::pair{c.relay_b, c.phone_a}}) {
      int const fd = bound_socket(own);
      if (fd < 0) return 1;
      fds.push_back({fd, POLLIN, 0});
      to.push_back(loopback(peer));
    }
  }
  printf("relaying\n");
  fflush(stdout);
  unsigned char buffer[2048];
  for (;;) {
    if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
    for (size_t i = 0; i < fds.size(); i++) {
      if (!(fds[i].revents & POLLIN)) continue;
      ssize_t const n = recv(fds[i].fd, buffer, sizeof buffer, 0);
      // Out through the call's other socket, as the program sends.
      if (n > 0) sendto(fds[i ^ 1].fd, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&to[i]), sizeof to[i]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "blast") == 0) return blast(read_ports(argv[2]), atoi(argv[3]));
  if (argc >= 3 && std::strcmp(argv[1], "relay") == 0) return relay(read_ports(argv[2]));
  fprintf(stderr, "usage: %s blast FILE SECONDS | relay FILE\n", argv[0]);
  return 2;
}
