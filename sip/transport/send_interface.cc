// The last step of every transmission, and the Contact URI of a socket.
#include <atomic>

#include "foundation/format.h"
#include "foundation/log.h"
#include "net/tunnel.h"
#include "sip/transport/datagram_queue.h"
#include "sip/transport/hooks.h"
#include "sip/transport/intake.h"
#include "sip/transport/sip_ports.h"

namespace vantrel {

namespace {

std::atomic<uint64_t> sent_count{0};

bool is_tunnel_name(str const& socket) {
  return socket.length() >= 2 && socket[0] == 't' && socket[1] == ':';
}

}  // namespace

uint64_t sip_packets_sent() { return sent_count.load(std::memory_order_relaxed); }
void count_sip_packet_sent() { sent_count.fetch_add(1, std::memory_order_relaxed); }

void send_on_interface(str const& socket, ip_port const& destination, str const& text,
                       transport_type const& transport) {
  auto it = sip_udp_sockets().find(socket);
  if (it != sip_udp_sockets().end()) {
    if (destination.port <= 0) return;
    // Queued for the datagram writer: the system call runs without the
    // engine lock.
    (void)send_sip_datagram(it->second.get_socket(), destination, text);
    count_sip_packet_sent();
    return;
  }
  str name = socket;
  str data = text;
  if (is_tunnel_name(socket)) {
    tunnel_packet packet;
    packet.set_adr(destination);
    packet.set_payload(text);
    packet.set_transport(transport.is_tcp()   ? tunnel_packet::tcp
                         : transport.is_tls() ? tunnel_packet::tls
                                              : tunnel_packet::udp);
    data = packet.encode();
    name = socket.midstr(2);
  }
  if (call_hook(transport_hook, &transport_hooks::connection_send, name, data)) {
    count_sip_packet_sent();
    return;
  }
  if (log_enabled(log_sip, 3))
    log_line(log_sip, 3, str_format("Could not send on socket %s", str::arg_str(socket)));
}

sip_uri sip_get_contact(str const& socket) {
  sip_uri uri;
  uri.set_scheme(str("sip"));
  if (is_tunnel_name(socket) || sip_udp_sockets().count(socket)) {
    uri.set_host(str("{x-pre-adr}"));
    uri.set_port(str("{x-pre-port}"));
    return uri;
  }
  int const kind = call_hook(transport_hook, &transport_hooks::connection_is_tls, socket);
  if (kind >= 0) {
    uri.set_host(str("{x-pre-adr}"));
    uri.set_port(str("{x-pre-port}"));
    uri.set_parameter(str("transport"), str(kind == 1 ? "tls" : "tcp"));
    return uri;
  }
  if (log_enabled(log_sip, 4))
    log_line(log_sip, 4, str_format("Socket %s not found", str::arg_str(socket)));
  return uri;
}

}  // namespace vantrel
