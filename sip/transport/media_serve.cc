// The media thread's work per leg: the watched sockets, one datagram per
// readable socket, the relay of pass-through streams and the answers to
// ICE connectivity checks.
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>

#include "foundation/format.h"
#include "foundation/log.h"
#include "net/deferred_datagrams.h"
#include "net/stun.h"
#include "sip/transport/internal/leg_log.h"
#include "sip/transport/internal/media_watch.h"
#include "sip/transport/leg_media.h"
#include "sip/transport/media_thread.h"

namespace vantrel {

namespace {

constexpr int leg_count = 512;
constexpr int rtp_header_size = 12;

// One receive buffer for every pass-through datagram.
unsigned char relay_buffer[65536];

// Whether a received socket address is the port's destination (no text or
// address object is made for the common case).
bool is_destination(sockaddr_storage const& from, ip_port const& destination) {
  if (from.ss_family == AF_INET) {
    auto const& a = reinterpret_cast<sockaddr_in const&>(from);
    return destination.adr.length() == 4 && ntohs(a.sin_port) == destination.port &&
           std::memcmp(&a.sin_addr, destination.adr.get_bytes(), 4) == 0;
  }
  if (from.ss_family == AF_INET6) {
    auto const& a = reinterpret_cast<sockaddr_in6 const&>(from);
    return destination.adr.length() == 16 && ntohs(a.sin6_port) == destination.port &&
           std::memcmp(&a.sin6_addr, destination.adr.get_bytes(), 16) == 0;
  }
  return false;
}

ip_port address_of(sockaddr_storage const& from) {
  if (from.ss_family == AF_INET6) {
    auto const& a = reinterpret_cast<sockaddr_in6 const&>(from);
    return ip_port(str(&a.sin6_addr, 16), ntohs(a.sin6_port));
  }
  auto const& a = reinterpret_cast<sockaddr_in const&>(from);
  return ip_port(str(&a.sin_addr, 4), ntohs(a.sin_port));
}

// A datagram of `n` bytes from `from` on the pass-through port `key` of
// `leg`, relayed unchanged to the same port of every listening leg.
void relay(int leg, leg_media& media, int key, leg_transparent_port& port, int n,
           sockaddr_storage const& from, rtimestamp arrival) {
  media.last_media = arrival;
  media.packets_received++;
  media.bytes_received += n;
  if (is_destination(from, port.destination))
    port.last_receive = arrival;
  else
    learn_transparent_destination(port, address_of(from), arrival);
  for (int listener : media.listeners) {
    if (listener < 0 || listener >= leg_count ||
        !call_hook(call_leg_hook, &call_leg_hooks::in_use, listener))
      continue;
    leg_media* target = call_hook(call_leg_hook, &call_leg_hooks::media, listener);
    if (!target) continue;
    target->packets_sent++;
    target->bytes_sent += n - rtp_header_size;
    target->last_media = arrival;
    auto out = target->transparent_ports.find(key);
    if (out == target->transparent_ports.end() || out->second.destination.empty()) continue;
    (void)send_deferrable(out->second.socket.get_socket(), out->second.destination, relay_buffer, n);
  }
  (void)leg;
}

bool serve_transparent(int leg, leg_media& media, int key, int fd, rtimestamp arrival) {
  auto it = media.transparent_ports.find(key);
  if (it == media.transparent_ports.end() || it->second.socket.get_socket() != fd) return false;
  sockaddr_storage from{};
  socklen_t size = sizeof from;
  ssize_t const n = ::recvfrom(fd, relay_buffer, sizeof relay_buffer, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &size);
  if (n > 0) relay(leg, media, key, it->second, static_cast<int>(n), from, arrival);
  return true;
}

}  // namespace

media_watch::media_watch() : epoll_(::epoll_create1(EPOLL_CLOEXEC)), events_(1024) {}

media_watch::~media_watch() {
  if (epoll_ >= 0) ::close(epoll_);
}

void media_watch::want(int fd, int leg, role kind, int key) {
  if (fd < 0) return;
  if (static_cast<size_t>(fd) >= wanted_.size()) wanted_.resize(static_cast<size_t>(fd) + 64);
  if (wanted_[fd].kind != none) return;  // one role per descriptor
  wanted_[fd] = entry{leg, kind, key};
  wanted_fds_.push_back(fd);
}

void media_watch::forget(int fd) {
  // A closed descriptor has left the set by itself: ENOENT and EBADF are
  // the normal case.
  (void)::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  by_fd_[fd] = entry();
}

void media_watch::collect(rtimestamp now) {
  uint32_t const changes = udp_socket_changes.load();
  if (scanned_ && changes == seen_changes_ && rtimestamp_diff_ms(now, last_scan_) < 500) return;
  seen_changes_ = changes;
  last_scan_ = now;
  scanned_ = true;
  scan();
}

void media_watch::scan() {
  if (epoll_ < 0) return;
  wanted_fds_.clear();
  others_.clear();
  call_hook(call_leg_hook, &call_leg_hooks::legs_in_use, legs_);
  for (int leg : legs_) {
    if (leg < 0 || leg >= leg_count) continue;
    leg_media* m = call_hook(call_leg_hook, &call_leg_hooks::media, leg);
    if (!m) continue;
    if (m->ipv4_media) {
      want(m->rtp4.get_socket(), leg, rtp4, 0);
      want(m->rtcp4.get_socket(), leg, rtcp4, 0);
    }
    if (m->ipv6_media) {
      want(m->rtp6.get_socket(), leg, rtp6, 0);
      want(m->rtcp6.get_socket(), leg, rtcp6, 0);
    }
    for (auto const& [key, port] : m->transparent_ports) want(port.socket.get_socket(), leg, transparent, key);
    want(m->t38_4.get_socket(), leg, t38_4, 0);
    want(m->t38_6.get_socket(), leg, t38_6, 0);
  }
  call_hook(media_hook, &media_hooks::other_media_sockets, others_);
  for (int i = 0; i < static_cast<int>(others_.size()); i++) want(others_[i].socket.get_socket(), -1, other, i);

  if (by_fd_.size() < wanted_.size()) by_fd_.resize(wanted_.size());
  if (stamps_.size() < by_fd_.size()) stamps_.resize(by_fd_.size());
  // Descriptors no longer wanted leave the set.
  for (int fd : registered_) {
    if (static_cast<size_t>(fd) >= wanted_.size() || wanted_[fd].kind == none) forget(fd);
  }
  // A wanted descriptor is (re)registered unless it is still the socket it
  // was registered as (same role, same opening): one closed and opened
  // again under the same number since the last scan has left the set.
  registered_.clear();
  for (int fd : wanted_fds_) {
    uint32_t const stamp = udp_socket_opened_at(fd);
    if (stamp != 0 && stamps_[fd] == stamp && by_fd_[fd] == wanted_[fd]) {
      registered_.push_back(fd);
      wanted_[fd] = entry();
      continue;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    bool ok = ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev) == 0;
    if (!ok && errno == ENOENT) ok = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) == 0;
    if (ok) {
      by_fd_[fd] = wanted_[fd];
      stamps_[fd] = stamp;
      registered_.push_back(fd);
    } else {
      by_fd_[fd] = entry();
      if (log_enabled(log_media, 7))
        log_line(log_media, 7, str_format("Media: descriptor %d cannot be watched (errno %d)", str::arg_int(fd),
                                          str::arg_int(errno)));
    }
    wanted_[fd] = entry();
  }
  watched_ = static_cast<int>(registered_.size());
}

int media_watch::wait(int ms) {
  ready_ = ::epoll_wait(epoll_, events_.data(), static_cast<int>(events_.size()), ms);
  return ready_;
}

void media_watch::serve(rtimestamp arrival) {
  for (int i = 0; i < ready_; i++) {
    int const fd = events_[i].data.fd;
    if (fd < 0 || static_cast<size_t>(fd) >= by_fd_.size()) continue;
    entry const e = by_fd_[fd];
    if (e.kind == none) continue;
    if (!(events_[i].events & (EPOLLIN | EPOLLERR))) continue;
    // A descriptor that now belongs to someone else leaves the set until
    // the next scan places it again.
    if (!serve_entry(e, fd, arrival)) forget(fd);
  }
  ready_ = 0;
}

bool media_watch::serve_entry(entry const& e, int fd, rtimestamp arrival) {
  if (e.kind == other) {
    if (e.key >= static_cast<int>(others_.size())) return false;
    other_media_socket& o = others_[e.key];
    if (o.socket.get_socket() != fd) return false;
    str data;
    ip_port from;
    o.socket.receive(data, from);
    if (!data.empty() && o.serve) o.serve(o.tag, data, from);
    return true;
  }
  // The leg is looked up again: it may have changed during the wait or in
  // a handler of an earlier socket of this pass.
  if (!call_hook(call_leg_hook, &call_leg_hooks::in_use, e.leg)) return false;
  leg_media* m = call_hook(call_leg_hook, &call_leg_hooks::media, e.leg);
  if (!m) return false;
  if (e.kind == transparent) return serve_transparent(e.leg, *m, e.key, fd, arrival);
  udp* socket = nullptr;
  switch (e.kind) {
    case rtp4:
    case rtcp4:
      if (m->ipv4_media) socket = e.kind == rtp4 ? &m->rtp4 : &m->rtcp4;
      break;
    case rtp6:
    case rtcp6:
      if (m->ipv6_media) socket = e.kind == rtp6 ? &m->rtp6 : &m->rtcp6;
      break;
    case t38_4:
      socket = &m->t38_4;
      break;
    case t38_6:
      socket = &m->t38_6;
      break;
    default:
      break;
  }
  if (!socket || socket->get_socket() != fd) return false;
  str data;
  ip_port from;
  socket->receive(data, from);
  if (data.empty()) return true;
  switch (e.kind) {
    case rtp4:
    case rtp6:
      if (e.kind == rtp4 && data.length() >= 8 && (data[0] == 0 || data[0] == 1))
        media_connectivity_check(e.leg, data, from);
      call_hook(call_leg_hook, &call_leg_hooks::receive_rtp, e.leg, data, from, arrival,
                call_hook(call_leg_hook, &call_leg_hooks::do_rtcp_xr, e.leg)
                    ? rtimestamp_to_samples(arrival)
                    : 0);
      break;
    case rtcp4:
    case rtcp6:
      call_hook(call_leg_hook, &call_leg_hooks::receive_rtcp, e.leg, data, from, arrival);
      break;
    default:
      call_hook(media_hook, &media_hooks::receive_t38, e.leg, data, from, arrival);
      break;
  }
  return true;
}

void media_connectivity_check(int leg, str const& datagram, ip_port const& source) {
  leg_media* m = call_hook(call_leg_hook, &call_leg_hooks::media, leg);
  if (!m) return;
  stun_packet request(datagram, 1);
  char const* failure = nullptr;
  if (!stun_has_magic_cookie(datagram))
    failure = "STUN BINDING: Wrong Cookie.";
  else if (!request.check_fingerprint())
    failure = "STUN BINDING: Fingerprint Failed.";
  else if (!request.check_integrity(m->ice_local_password))
    failure = "STUN BINDING: Integrity Check Failed.";
  if (failure) {
    leg_log_line(log_media, 9, m->log_domain, str(failure));
    return;
  }
  if (request.type != stun_binding_request) return;

  stun_packet response(stun_binding_response, request.transaction_id, 1);
  response.username = request.username;
  response.ice_controlled = str("12345678");
  str const mapped = source.adr.length() == 4
                         ? str_xor(source.adr, stun_int32_bytes(stun_magic_cookie))
                         : str(static_cast<unsigned char>(0), 4);
  response.xor_mapped_address =
      stun_address_value(1, mapped, source.port ^ static_cast<int>(stun_magic_cookie >> 16));
  response.set_key(m->ice_local_password);
  response.set_fingerprint();
  m->rtp4.set_destination(source);
  m->rtp4.send_media(response.encode());

  stun_packet check(stun_binding_request, str(), 1);
  check.username = m->ice_remote_user + ":" + m->ice_local_user;
  check.set_key(m->ice_remote_password);
  check.set_fingerprint();
  m->rtp4.send_media(check.encode());
}

}  // namespace vantrel
