// SIP intake and media relay speed.
// - receive_packet: REGISTER datagrams taken in per second (address-list
//   filter, parse, keep-alive check, leg lookup, trace check, repetition
//   check, Via marks, dispatch to an empty hook).
// - media relay: 512 recording legs (tests/fixtures) in 256 pass-through
//   pairs, a loopback phone behind each leg sending 50 packets/s; reports
//   the media thread's CPU time as a share of one core, next to a bare
//   poll/recv/send loop over the same sockets (the system-call floor).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "config/run_mutex.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/timeout.h"
#include "net/address_list.h"
#include "sip/message/sip_message.h"
#include "sip/transport/hooks.h"
#include "sip/transport/intake.h"
#include "sip/transport/media_thread.h"
#include "tests/fixtures/transport_leg_recorders.h"

namespace vantrel {
namespace {

str const register_text(
    "REGISTER sip:pbx.example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.50:5060;branch=z9hG4bK-524287-1---f4a0e1a5d7b2;rport\r\n"
    "Max-Forwards: 70\r\n"
    "Contact: <sip:41@192.0.2.50:5060;rinstance=8a4c1e6f0b>;expires=3600\r\n"
    "To: <sip:41@pbx.example.com>\r\n"
    "From: <sip:41@pbx.example.com>;tag=5e0f2b7a\r\n"
    "Call-ID: NjYxYjVhZGQ3ZjM4ZGQ1MGM0ZmM0ZWFiNjE4YmE3ZDk\r\n"
    "CSeq: 2 REGISTER\r\n"
    "Expires: 3600\r\n"
    "Allow: INVITE, ACK, CANCEL, BYE, NOTIFY, REFER, MESSAGE, OPTIONS, INFO, SUBSCRIBE\r\n"
    "Supported: replaces, outbound, path\r\n"
    "User-Agent: Desk Phone 5.2\r\n"
    "Authorization: Digest username=\"41\",realm=\"pbx.example.com\",nonce=\"0a4f113b\","
    "uri=\"sip:pbx.example.com\",response=\"6629fae49393a05397450978507c4ef1\",algorithm=MD5\r\n"
    "Content-Length: 0\r\n"
    "\r\n");

std::atomic<int> forwarded{0};

void intake_register(benchmark::State& state) {
  install_transport_leg_recorders();  // the leg lookup finds no leg
  transport_hooks t;
  t.travel_forward = [](sip_message&, str const&, int) { forwarded++; };
  transport_hook.install(t);
  // The phone is white-listed: otherwise its REGISTERs would count as
  // failed attempts and block it after a few.
  ip_port const phone(parse_ip_adr("192.0.2.50"), 5060);
  bw_clear();
  bw_add_source(phone.adr, 32, 1, 1);
  srv_run_mutex.lock("bench", __LINE__);
  for (auto _ : state) receive_packet(str("udp:1"), register_text, phone, str("udp"), 0);
  srv_run_mutex.unlock("bench", __LINE__);
  state.SetItemsProcessed(state.iterations());
  transport_hook.reset();
  bw_clear();
}
BENCHMARK(intake_register);

// ---- media relay -----------------------------------------------------------

constexpr int legs = 512;
constexpr int rate = 50;  // packets per second from each phone

int loopback_socket(int& port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  port = ntohs(a.sin_port);
  return fd;
}

void send_to(int fd, int port, char const* data, size_t n) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)sendto(fd, data, n, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// The phones: one socket each, sending a 172-byte packet (G.711, 20 ms) to
// its leg's port every 1/rate s and draining what comes back, for `seconds`.
struct phones {
  std::vector<int> fds;
  std::vector<int> ports;
  phones() {
    fds.resize(legs);
    ports.resize(legs);
    for (int i = 0; i < legs; i++) fds[i] = loopback_socket(ports[i]);
  }
  ~phones() {
    for (int fd : fds) close(fd);
  }
  void run(std::vector<int> const& leg_ports, double seconds) const {
    char packet[172] = {static_cast<char>(0x80)};
    char sink[2048];
    auto const start = std::chrono::steady_clock::now();
    auto next = start;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
      for (int i = 0; i < legs; i++) send_to(fds[i], leg_ports[i], packet, sizeof packet);
      for (int fd : fds)
        while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
      next += std::chrono::microseconds(1000000 / rate);
      std::this_thread::sleep_until(next);
    }
  }
};

double thread_cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs `body` on its own thread while the phones send for `seconds`;
// returns its CPU time as a percentage of one core.
template <typename Body>
double cpu_share_while_phones_send(phones const& p, std::vector<int> const& leg_ports,
                                   double seconds, Body body) {
  std::atomic<int> stop{0};
  std::thread worker([&] { body(stop); });
  clockid_t clock;
  pthread_getcpuclockid(worker.native_handle(), &clock);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  double const before = thread_cpu_seconds(clock);
  auto const start = std::chrono::steady_clock::now();
  p.run(leg_ports, seconds);
  double const used = thread_cpu_seconds(clock) - before;
  double const wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop = 1;
  rtp_timeout_queue.wake();
  worker.join();
  return 100.0 * used / wall;
}

void media_relay_512_legs(benchmark::State& state) {
  phones p;
  std::vector<int> leg_ports(legs);
  srv_run_mutex.lock("bench", __LINE__);
  install_transport_leg_recorders();
  release_recorded_legs();
  for (int i = 0; i < legs; i++) {
    int const leg = take_recorded_leg(str_format("relay-%d", str::arg_int(i)), str("t"), str());
    recorded_leg& l = recorded_legs()[leg];
    leg_transparent_port& port = l.media.transparent_ports[1];
    (void)port.socket.open_port(0, parse_ip_adr("127.0.0.1"), 1);
    leg_ports[i] = port.socket.get_port();
    port.destination = ip_port(parse_ip_adr("127.0.0.1"), p.ports[i]);
    l.media.listeners.insert(i ^ 1);  // legs 2k and 2k+1 are a pair
  }
  srv_run_mutex.unlock("bench", __LINE__);
  double media = 0;
  double floor = 0;
  for (auto _ : state) {
    media = cpu_share_while_phones_send(p, leg_ports, 2.0, [](std::atomic<int>& stop) {
      run_media_thread_until(stop);
    });
    // The floor: the same sockets, one poll, recv and a send to the partner's
    // phone, nothing else.
    std::vector<int> relay_fds(legs);
    for (int i = 0; i < legs; i++)
      relay_fds[i] = recorded_legs()[i].media.transparent_ports[1].socket.get_socket();
    floor = cpu_share_while_phones_send(p, leg_ports, 2.0, [&](std::atomic<int>& stop) {
      std::vector<pollfd> fds(legs);
      for (int i = 0; i < legs; i++) fds[i] = pollfd{relay_fds[i], POLLIN, 0};
      char buffer[2048];
      while (!stop) {
        if (poll(fds.data(), fds.size(), 200) <= 0) continue;
        for (int i = 0; i < legs; i++) {
          if (!(fds[i].revents & POLLIN)) continue;
          ssize_t n = recv(relay_fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
          if (n > 0) send_to(relay_fds[i ^ 1], p.ports[i ^ 1], buffer, static_cast<size_t>(n));
        }
      }
    });
  }
  state.counters["media_thread_cpu_%"] = media;
  state.counters["bare_loop_cpu_%"] = floor;
  srv_run_mutex.lock("bench", __LINE__);
  release_recorded_legs();
  srv_run_mutex.unlock("bench", __LINE__);
}
BENCHMARK(media_relay_512_legs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vantrel
