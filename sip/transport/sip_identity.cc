// The local identity towards a peer and the UDP socket a request leaves from.
#include "config/run_mutex.h"
#include "net/interfaces.h"
#include "sip/transport/hooks.h"
#include "sip/transport/sip_ports.h"

namespace vantrel {

namespace {

bool is_wildcard(str const& address) {
  for (int i = 0; i < address.length(); i++) {
    if (address[i] != 0) return false;
  }
  return true;  // also the empty address
}

// An IPv6 peer wants a socket bound to 16 bytes; any other peer one bound
// to anything else.
bool same_family(str const& binding, str const& peer) {
  return (binding.length() == 16) == (peer.length() == 16);
}

// The address to tell the peer for a local end bound to `local`: a socket
// bound to one address sends from it, whatever route the address cache
// remembers for the peer; only a wildcard binding is replaced.
str told_address(str const& peer, str const& local) {
  return is_wildcard(local) ? get_ip_replacement(peer, local) : local;
}

}  // namespace

ip_port sip_identity(str const& socket, transport_type const& transport, str const& peer_address) {
  srv_run_mutex.must_own("sip_identity", __LINE__);
  ip_port result;
  bool const stream = transport.is_reliable();
  if (!socket.empty()) {
    if (!stream) {
      auto it = sip_udp_sockets().find(socket);
      if (it != sip_udp_sockets().end()) {
        result.adr = told_address(peer_address, it->second.get_binding());
        result.port = it->second.get_port();
      }
    } else {
      ip_port local;
      if (call_hook(transport_hook, &transport_hooks::connection_local, socket, local)) {
        result.adr = told_address(peer_address, local.adr);
        result.port = local.port;
      }
    }
  }
  if (result.port == 0) {
    if (!stream) {
      for (auto& [name, udp_socket] : sip_udp_sockets()) {
        if (!same_family(udp_socket.get_binding(), peer_address)) continue;
        result.port = udp_socket.get_port();
        break;
      }
    } else {
      for (auto const& [key, entry] : sip_listen_sockets()) {
        if ((entry.is_tls != 0) == transport.is_tls()) result.port = entry.listener.get_port();
      }
    }
  }
  if (is_wildcard(result.adr)) result.adr = get_ip_adr(peer_address);
  return result;
}

str sip_get_socket(str const& destination_address, int domain) {
  if (domain > 0) {
    auto set = sip_domain_interfaces().find(domain);
    if (set != sip_domain_interfaces().end()) {
      for (auto const& [name, udp_socket] : sip_udp_sockets()) {
        str const binding = udp_socket.get_binding();
        if (set->second.count(binding) && same_family(binding, destination_address)) return name;
      }
    }
  }
  for (auto const& [name, udp_socket] : sip_udp_sockets()) {
    if (same_family(udp_socket.get_binding(), destination_address)) return name;
  }
  return str();
}

}  // namespace vantrel
