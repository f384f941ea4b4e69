#pragma once
// The listening sockets of the control half: the web (HTTP, HTTPS) and LDAP
// listeners, which follow their settings every 120 seconds, and the TFTP and
// SNMP sockets opened at start-up. Also the server's own web address and
// ports as told to phones. Threads: under ctrl_run_mutex, except
// peek_http_port (any thread).

#include <list>

#include "foundation/timeout.h"
#include "net/ip_port.h"
#include "net/tcp.h"
#include "net/udp.h"

namespace vantrel {

// One listening TCP socket of the web server.
struct tcp_tls_socket {
  tcp listener;
  int is_tls = 0;         // 1 for HTTPS
  int listener_kind = 0;  // 0 web (HTTP or HTTPS), 3 LDAP
};

// Guarded by ctrl_run_mutex.
extern std::list<tcp_tls_socket> web_listeners;
extern std::list<udp> snmp_sockets;
extern std::list<udp> tftp_sockets;

// Appends "address/port" bind texts of a port setting (plain port
// numbers on every enabled family, or host:port pairs) to `out`.
void get_bind_specs(str const& text, std::list<str>& out);
// Address and port of one bind text; a port outside 1..65535 becomes
// 443 (tls) or 80 and is logged.
ip_port parse_http_bind_spec(str const& entry, int tls);
// Applies ip_http_port, ip_https_port and ip_ldap_port and arms the
// 120-second refresh.
void http_set_port();
// Brings the listeners of one kind and TLS flag in line with a setting.
void http_set_port2(str const& text, int tls, int kind);
void tftp_set_port();
void snmp_set_port();
// The address (and port unless it is the default) by which a client at
// `destination` (address text) reaches the web interface.
str http_identity(str const& destination, int tls);
// The port of the web listener with that TLS flag of the address's family
// (decimal text, the last such listener); empty when none. `address` is
// the peer's binary address (4 or 16 raw bytes, as parse_ip_adr gives):
// its length picks the family, so an address text matches nothing.
str get_http_port(int tls, str const& address);
// The same for callers outside the control half (no ctrl_run_mutex).
str peek_http_port(int tls, str const& address);
// The LDAP listener's port for the binary address's family.
str get_ldap_port(str const& address);

}  // namespace vantrel
