// Socket-address conversions, address-and-port texts and transport names.
#include "net/ip_port.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

#include "foundation/address.h"
#include "foundation/format.h"

namespace vantrel {

int ip_port_to_sockaddr_in(ip_port const& address, sockaddr_in* out) {
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(address.port));
  if (address.adr.length() >= 4) std::memcpy(&out->sin_addr, address.adr.get_bytes(), 4);
  return 1;
}

int ip_port_to_sockaddr_in6(ip_port const& address, sockaddr_in6* out) {
  std::memset(out, 0, sizeof *out);
  out->sin6_family = AF_INET6;
  out->sin6_port = htons(static_cast<uint16_t>(address.port));
  if (address.adr.length() == 16) std::memcpy(&out->sin6_addr, address.adr.get_bytes(), 16);
  return 1;
}

namespace {

// "[transport:]a.b.c.d:port" of an IPv4 address in one piece (the
// address-and-port texts are made for every packet).
str ipv4_port_text(str const& transport, str const& adr, int port) {
  char text[48];
  char* p = text;
  if (!transport.empty()) {
    int const n = transport.length() < 8 ? transport.length() : 8;
    std::memcpy(p, transport.get_bytes(), static_cast<size_t>(n));
    p += n;
    *p++ = ':';
  }
  p += write_ipv4_text(adr, p);
  *p++ = ':';
  p = std::to_chars(p, text + sizeof text, port).ptr;
  return str(text, static_cast<int>(p - text));
}

}  // namespace

str ip_port_to_str(ip_port const& address) {
  if (address.adr.length() != 16) return ipv4_port_text(str(), address.adr, address.port);
  str a = ip_adr_to_str(address.adr, 0);
  if (address.adr.length() == 16) {
    return str_format("[%s]:%d", str::arg_str(a), str::arg_int(address.port));
  }
  return str_format("%s:%d", str::arg_str(a), str::arg_int(address.port));
}

str transport_adr_to_str(transport_type const& transport, ip_port const& address) {
  str t = transport.serialize();
  if (address.adr.length() != 16 && !t.empty()) return ipv4_port_text(t, address.adr, address.port);
  str a = ip_adr_to_str(address.adr, 0);
  if (address.adr.length() == 16) {
    return str_format("%s:[%s]:%d", str::arg_str(t), str::arg_str(a), str::arg_int(address.port));
  }
  return str_format("%s:%s:%d", str::arg_str(t), str::arg_str(a), str::arg_int(address.port));
}

transport_type::transport_type(str const& text) {
  static char const* const names[] = {"udp", "tcp", "tls"};
  for (int i = 0; i < 3; ++i) {
    if (text.equal_nocase(names[i])) {
      value = i + 1;
      return;
    }
  }
}

str transport_type::serialize() const {
  switch (value) {
    case udp: return str("udp");
    case tcp: return str("tcp");
    case tls: return str("tls");
    default: return empty_str;
  }
}

}  // namespace vantrel
