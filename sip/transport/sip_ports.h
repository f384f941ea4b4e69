#pragma once
// The SIP listening ports and the local identity. `sip_set_port` opens the
// SIP UDP sockets and the TCP and TLS listeners from the settings
// ip_sip_udp_port, ip_sip_tcp_port and ip_sip_tls_port, joins the SIP
// multicast group on IPv4 UDP sockets and retries every 120 seconds what did
// not open. `sip_identity` tells the local address and port a peer should
// use, `sip_get_socket` the UDP socket a request leaves from.
// Every table and function here is guarded by srv_run_mutex.

#include <map>
#include <set>

#include "foundation/str.h"
#include "net/ip_port.h"
#include "net/udp.h"
#include "server/service_ports.h"

namespace vantrel {

// Orders socket names and listener keys by length, then byte by byte, so
// that "udp:2" comes before "udp:10" (numbers in the order they were made).
struct socket_name_order {
  bool operator()(str const& a, str const& b) const {
    return a.length() != b.length() ? a.length() < b.length() : a < b;
  }
};

// The SIP UDP sockets by name ("udp:" and a number that never repeats).
using sip_udp_table = std::map<str, udp, socket_name_order>;
sip_udp_table& sip_udp_sockets();
// The SIP TCP and TLS listeners by key (a decimal number that never repeats).
using sip_listener_table = std::map<str, tcp_tls_socket, socket_name_order>;
sip_listener_table& sip_listen_sockets();
// Local addresses (binary) of each tenant domain, from call control's
// ReplicateDomains request.
std::map<int, std::set<str>>& sip_domain_interfaces();

// 1 once a call of sip_set_port opened every configured socket.
int sip_ports_ready();

// Opens what the port settings name (only the kinds still pending).
void sip_set_port();
// Opens one listener per bind specification of a port setting's value;
// `tls` 1 for TLS listeners.
void sip_set_port2(str const& value, int listening, int tls);

// The local address and port that the peer (binary address) should use
// for this server over the socket and transport.
ip_port sip_identity(str const& socket, transport_type const& transport, str const& peer_address);
// The name of the SIP UDP socket that a request to the destination
// (binary address) of a tenant domain leaves from; empty when none fits.
str sip_get_socket(str const& destination_address, int domain);

// The multicast group that IPv4 SIP UDP sockets join (plug and play).
extern str const sip_multicast_group;

// Closes every SIP socket and forgets the applied configuration and the
// counters' progress (tests; the server never closes its ports).
void sip_ports_reset();

}  // namespace vantrel
