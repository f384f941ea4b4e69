#pragma once
// `ip_port` (an IP address in binary form with a port) and `transport_type`
// (none, UDP, TCP or TLS): the value types of every network endpoint, and the
// conversion of an `ip_port` to a socket address and to text. Plain values;
// the address texts are in foundation/address.h (included here).

#include <netinet/in.h>

#include "foundation/address.h"
#include "foundation/str.h"

namespace vantrel {

struct ip_port {
  ip_port() = default;
  // Stores both unchanged (no check of the address length or port range).
  ip_port(str const& address, int port_number) : adr(address), port(port_number) {}

  // True without an address or without a port.
  bool empty() const { return adr.empty() || port == 0; }
  void clear() {
    adr.clear();
    port = 0;
  }
  // Equal ports and byte-equal addresses (an IPv4 address and its mapped
  // IPv6 form differ).
  bool operator==(ip_port const& other) const { return port == other.port && adr == other.adr; }
  bool operator!=(ip_port const& other) const { return !(*this == other); }

  str adr;  // 4 bytes IPv4, 16 bytes IPv6, empty for none; 16 bytes means IPv6
  int port = 0;
};

// Zero-filled IPv4 socket address of the first four address bytes (0.0.0.0
// without an address) and the port. Always 1.
int ip_port_to_sockaddr_in(ip_port const& address, sockaddr_in* out);
// Zero-filled IPv6 socket address; the address is copied only when it has 16
// bytes, otherwise "::". Always 1.
int ip_port_to_sockaddr_in6(ip_port const& address, sockaddr_in6* out);

class transport_type;

// "[v6]:port" or "v4:port".
str ip_port_to_str(ip_port const& address);
// "udp:[v6]:port" or "udp:v4:port".
str transport_adr_to_str(transport_type const& transport, ip_port const& address);

class transport_type {
 public:
  enum : int { none = 0, udp = 1, tcp = 2, tls = 3 };

  transport_type() = default;
  explicit transport_type(int v) : value(v) {}
  // "udp", "tcp" or "tls" in any case; anything else is none.
  explicit transport_type(str const& text);

  // "udp", "tcp", "tls", or the empty text for none and other values.
  str serialize() const;
  bool valid() const { return value != none; }
  bool is_udp() const { return value == udp; }
  bool is_tcp() const { return value == tcp; }
  bool is_tls() const { return value == tls; }
  bool is_reliable() const { return value == tcp || value == tls; }
  void clear() { value = none; }
  bool operator==(transport_type const& other) const { return value == other.value; }
  bool operator!=(transport_type const& other) const { return value != other.value; }

  int value = none;
};

}  // namespace vantrel
