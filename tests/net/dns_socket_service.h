#pragma once
// The resolver's sockets and threads for the resolver tests, which run
// without the SIP thread that serves them in the program: an IPv4 and an
// IPv6 query socket, a thread that reads every answer into the resolver and
// a thread that runs the resolver's timer queue.

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "foundation/log.h"
#include "foundation/mutex.h"
#include "foundation/timeout.h"
#include "net/dns.h"
#include "net/interfaces.h"

namespace vantrel::dns_test {

namespace service {

// Descriptors are written by start/stop while no service thread runs.
inline std::atomic<int> socket4{-1};
inline std::atomic<int> socket6{-1};
inline std::atomic<int> running{0};
inline std::atomic<int> stop_reader{0};
inline std::atomic<int> stop_timers{0};
inline std::atomic<int> timers_done{0};
inline pthread_t reader_thread;
inline pthread_t timer_thread;

constexpr int poll_interval_ms = 100;

inline int open_query_socket(int family) {
  int fd = ::socket(family, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
  set_nonblocking(fd);
  return fd;
}

inline void read_answers(int fd, int family) {
  unsigned char buffer[65536];
  for (int count = 0; count < 64; count++) {
    sockaddr_storage from;
    socklen_t length = sizeof(from);
    ssize_t n = ::recvfrom(fd, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return;
    ip_port sender;
    if (family == AF_INET6 && length == sizeof(sockaddr_in6)) {
      auto const* sa = reinterpret_cast<sockaddr_in6 const*>(&from);
      sender = ip_port(str(&sa->sin6_addr, 16), ntohs(sa->sin6_port));
    } else if (family == AF_INET && length == sizeof(sockaddr_in)) {
      auto const* sa = reinterpret_cast<sockaddr_in const*>(&from);
      sender = ip_port(str(&sa->sin_addr, 4), ntohs(sa->sin_port));
    } else {
      continue;
    }
    process_dns_packet(dns, str(buffer, static_cast<int>(n)), sender);
  }
}

inline void* reader_main(void*) {
  while (!stop_reader.load()) {
    pollfd fds[2];
    int count = 0;
    int families[2];
    if (socket4 >= 0) {
      fds[count] = pollfd{socket4.load(), POLLIN, 0};
      families[count++] = AF_INET;
    }
    if (socket6 >= 0) {
      fds[count] = pollfd{socket6.load(), POLLIN, 0};
      families[count++] = AF_INET6;
    }
    int ready = ::poll(fds, static_cast<nfds_t>(count), poll_interval_ms);
    if (ready <= 0) continue;
    for (int i = 0; i < count; i++)
      if (fds[i].revents & POLLIN) read_answers(fds[i].fd, families[i]);
  }
  return nullptr;
}

inline void* timer_main(void*) {
  dns_timer_queue().run(nullptr, "dns_service", stop_timers);
  timers_done = 1;
  return nullptr;
}

}  // namespace service

using namespace service;

inline void dns_send_query(str const& server, str const& datagram) {
  int port = get_dns_server_port();
  if (server.length() == 16) {
    if (socket6 < 0) return;
    sockaddr_in6 sa;
    ip_port_to_sockaddr_in6(ip_port(server, port), &sa);
    ::sendto(socket6, datagram.get_bytes(), datagram.length(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa),
             sizeof(sa));
  } else {
    if (socket4 < 0) return;
    sockaddr_in sa;
    ip_port_to_sockaddr_in(ip_port(server, port), &sa);
    ::sendto(socket4, datagram.get_bytes(), datagram.length(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa),
             sizeof(sa));
  }
}

inline void dns_service_stop();

inline int dns_service_start() {
  if (running) return 1;
  if (single_threaded) return 0;
  socket4 = ipv4_enabled ? open_query_socket(AF_INET) : -1;
  socket6 = ipv6_enabled ? open_query_socket(AF_INET6) : -1;
  if (socket4 < 0 && socket6 < 0) {
    if (log_enabled(1, 0)) log_add_message(1, 0, 0, str("DNS: Could not open a query socket"));
    return 0;
  }
  set_dns_send_function(dns_send_query);
  stop_reader = 0;
  stop_timers = 0;
  timers_done = 0;
  if (::pthread_create(&reader_thread, nullptr, reader_main, nullptr) != 0) {
    dns_service_stop();
    return 0;
  }
  if (::pthread_create(&timer_thread, nullptr, timer_main, nullptr) != 0) {
    stop_reader = 1;
    ::pthread_join(reader_thread, nullptr);
    dns_service_stop();
    return 0;
  }
  running = 1;
  return 1;
}

inline void dns_service_stop() {
  if (running) {
    stop_reader = 1;
    stop_timers = 1;
    // The runner may not have registered its wake-up yet: wake it until it
    // has left its loop.
    for (int i = 0; i < 500 && !timers_done; i++) {
      dns_timer_queue().wake();
      ::usleep(10000);
    }
    ::pthread_join(reader_thread, nullptr);
    ::pthread_join(timer_thread, nullptr);
    running = 0;
  }
  set_dns_send_function(nullptr);
  if (socket4 >= 0) ::close(socket4);
  if (socket6 >= 0) ::close(socket6);
  socket4 = -1;
  socket6 = -1;
}

inline int dns_service_running() { return running.load(); }

}  // namespace vantrel::dns_test
