// The media thread's work per leg: the watched sockets, one datagram per
// readable socket, the relay of pass-through streams and the answers to
// ICE connectivity checks.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "foundation/format.h"
#include "foundation/log.h"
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

void send_raw(int fd, unsigned char const* data, int n, ip_port const& to) {
  if (to.adr.length() == 16) {
    sockaddr_in6 address{};
    ip_port_to_sockaddr_in6(to, &address);
    (void)::sendto(fd, data, static_cast<size_t>(n), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    ip_port_to_sockaddr_in(to, &address);
    (void)::sendto(fd, data, static_cast<size_t>(n), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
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
    send_raw(out->second.socket.get_socket(), relay_buffer, n, out->second.destination);
  }
  (void)leg;
}

void serve_transparent(int leg, leg_media& media, int key, int fd, rtimestamp arrival) {
  auto it = media.transparent_ports.find(key);
  if (it == media.transparent_ports.end() || it->second.socket.get_socket() != fd) return;
  sockaddr_storage from{};
  socklen_t size = sizeof from;
  ssize_t const n = ::recvfrom(fd, relay_buffer, sizeof relay_buffer, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &size);
  if (n <= 0) return;
  relay(leg, media, key, it->second, static_cast<int>(n), from, arrival);
}

}  // namespace

void media_watch::add(int fd, int leg, role kind, int key) {
  if (!is_valid_socket(fd) || !invalid_.watch(fd)) return;
  fds_.push_back(pollfd{fd, POLLIN, 0});
  entries_.push_back(entry{leg, kind, key});
}

void media_watch::collect() {
  fds_.clear();
  entries_.clear();
  others_.clear();
  call_hook(call_leg_hook, &call_leg_hooks::legs_in_use, legs_);
  for (int leg : legs_) {
    if (leg < 0 || leg >= leg_count) continue;
    leg_media* m = call_hook(call_leg_hook, &call_leg_hooks::media, leg);
    if (!m) continue;
    if (m->ipv4_media) {
      add(m->rtp4.get_socket(), leg, rtp4, 0);
      add(m->rtcp4.get_socket(), leg, rtcp4, 0);
    }
    if (m->ipv6_media) {
      add(m->rtp6.get_socket(), leg, rtp6, 0);
      add(m->rtcp6.get_socket(), leg, rtcp6, 0);
    }
    for (auto const& [key, port] : m->transparent_ports)
      add(port.socket.get_socket(), leg, transparent, key);
    add(m->t38_4.get_socket(), leg, t38_4, 0);
    add(m->t38_6.get_socket(), leg, t38_6, 0);
  }
  call_hook(media_hook, &media_hooks::other_media_sockets, others_);
  for (int i = 0; i < static_cast<int>(others_.size()); i++)
    add(others_[i].socket.get_socket(), -1, other, i);
}

int media_watch::wait(int ms) { return ::poll(fds_.data(), static_cast<nfds_t>(fds_.size()), ms); }

void media_watch::serve(rtimestamp arrival) {
  for (size_t i = 0; i < fds_.size(); i++) {
    short const events = fds_[i].revents;
    if (events & POLLNVAL) {
      invalid_.report(fds_[i].fd, "Media");
      continue;
    }
    if (events & (POLLIN | POLLERR)) serve_entry(entries_[i], fds_[i].fd, arrival);
  }
}

void media_watch::serve_entry(entry const& e, int fd, rtimestamp arrival) {
  if (e.kind == other) {
    if (e.key >= static_cast<int>(others_.size())) return;
    other_media_socket& o = others_[e.key];
    if (o.socket.get_socket() != fd) return;
    str data;
    ip_port from;
    o.socket.receive(data, from);
    if (!data.empty() && o.serve) o.serve(o.tag, data, from);
    return;
  }
  // The leg is looked up again: it may have changed during the wait or in
  // a handler of an earlier socket of this pass.
  if (!call_hook(call_leg_hook, &call_leg_hooks::in_use, e.leg)) return;
  leg_media* m = call_hook(call_leg_hook, &call_leg_hooks::media, e.leg);
  if (!m) return;
  if (e.kind == transparent) {
    serve_transparent(e.leg, *m, e.key, fd, arrival);
    return;
  }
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
  if (!socket || socket->get_socket() != fd) return;
  str data;
  ip_port from;
  socket->receive(data, from);
  if (data.empty()) return;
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
  m->rtp4.send(response.encode());

  stun_packet check(stun_binding_request, str(), 1);
  check.username = m->ice_remote_user + ":" + m->ice_local_user;
  check.set_key(m->ice_remote_password);
  check.set_fingerprint();
  m->rtp4.send(check.encode());
}

}  // namespace vantrel
