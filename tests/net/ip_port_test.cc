#include "net/ip_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

namespace vantrel {
namespace {

TEST(ip_port_value, empty_and_equality) {
  str v4 = parse_ip_adr(str("192.0.2.1"));
  EXPECT_TRUE(ip_port(v4, 0).empty());
  EXPECT_TRUE(ip_port(str(), 5060).empty());
  EXPECT_FALSE(ip_port(v4, 5060).empty());
  EXPECT_TRUE(ip_port(str(), 7) == ip_port(str(), 7));
  EXPECT_TRUE(ip_port(v4, 7) != ip_port(v4, 8));
  // The IPv4-mapped IPv6 form is a different address.
  EXPECT_TRUE(ip_port(v4, 5060) != ip_port(parse_ip_adr(str("::ffff:c000:201")), 5060));
  ip_port p(v4, 1);
  p.clear();
  EXPECT_TRUE(p.adr.empty());
  EXPECT_EQ(p.port, 0);
}

TEST(ip_port_value, socket_addresses) {
  sockaddr_in sa;
  std::memset(&sa, 0xAB, sizeof sa);
  EXPECT_EQ(ip_port_to_sockaddr_in(ip_port(str(), 5060), &sa), 1);
  EXPECT_EQ(sa.sin_family, AF_INET);
  EXPECT_EQ(ntohs(sa.sin_port), 5060);
  EXPECT_EQ(sa.sin_addr.s_addr, 0u);
  ip_port_to_sockaddr_in(ip_port(parse_ip_adr(str("192.0.2.9")), 80), &sa);
  EXPECT_EQ(ntohl(sa.sin_addr.s_addr), 0xC0000209u);

  sockaddr_in6 sa6;
  std::memset(&sa6, 0xAB, sizeof sa6);
  ip_port_to_sockaddr_in6(ip_port(parse_ip_adr(str("192.0.2.9")), 5061), &sa6);
  EXPECT_EQ(sa6.sin6_family, AF_INET6);
  EXPECT_EQ(ntohs(sa6.sin6_port), 5061);
  EXPECT_TRUE(IN6_IS_ADDR_UNSPECIFIED(&sa6.sin6_addr));
  EXPECT_EQ(sa6.sin6_scope_id, 0u);
  ip_port_to_sockaddr_in6(ip_port(parse_ip_adr(str("::1")), 1), &sa6);
  EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&sa6.sin6_addr));
}

TEST(transport_type_value, names) {
  struct row {
    char const* text;
    int value;
  };
  row const rows[] = {{"udp", 1}, {"TCP", 2}, {"TLS", 3}, {"tLs", 3}, {" udp", 0}, {"", 0}, {"sctp", 0}};
  for (row const& r : rows) EXPECT_EQ(transport_type(str(r.text)).value, r.value) << r.text;
  EXPECT_TRUE(transport_type().serialize().empty());
  EXPECT_TRUE(transport_type(9).serialize().empty());
  EXPECT_EQ(transport_type(2).serialize(), "tcp");
  EXPECT_FALSE(transport_type().is_reliable());
  EXPECT_TRUE(transport_type(transport_type::tcp).valid());
  EXPECT_TRUE(transport_type(transport_type::tls).is_reliable());
  EXPECT_FALSE(transport_type(transport_type::udp).is_reliable());
}

TEST(ip_port_value, texts_with_port_and_transport) {
  ip_port v4(parse_ip_adr(str("10.0.0.1")), 5060);
  ip_port v6(parse_ip_adr(str("::1")), 5061);
  ip_port none;
  EXPECT_EQ(ip_port_to_str(v4), str("10.0.0.1:5060"));
  EXPECT_EQ(ip_port_to_str(v6), str("[::1]:5061"));
  EXPECT_EQ(ip_port_to_str(none), str("0.0.0.0:0"));
  EXPECT_EQ(transport_adr_to_str(transport_type(transport_type::tls), v6), str("tls:[::1]:5061"));
  EXPECT_EQ(transport_adr_to_str(transport_type(str("UDP")), v4), str("udp:10.0.0.1:5060"));
}

// The widest IPv4 texts, addresses of a wrong length and a transport
// without a name, with and without the transport in front.
TEST(ip_port_value, ipv4_texts_at_their_limits) {
  struct row {
    str adr;
    int port;
    transport_type transport;
    char const* plain;
    char const* with_transport;
  };
  row const rows[] = {
      {parse_ip_adr(str("255.255.255.255")), 65535, transport_type(transport_type::tcp),
       "255.255.255.255:65535", "tcp:255.255.255.255:65535"},
      {parse_ip_adr(str("0.0.0.0")), 0, transport_type(transport_type::udp), "0.0.0.0:0",
       "udp:0.0.0.0:0"},
      {str("abc"), 7, transport_type(transport_type::tls), "0.0.0.0:7", "tls:0.0.0.0:7"},
      {parse_ip_adr(str("10.20.30.40")), -1, transport_type(), "10.20.30.40:-1",
       ":10.20.30.40:-1"},
  };
  for (row const& r : rows) {
    ip_port const address(r.adr, r.port);
    EXPECT_EQ(ip_port_to_str(address), str(r.plain)) << r.plain;
    EXPECT_EQ(transport_adr_to_str(r.transport, address), str(r.with_transport)) << r.plain;
  }
}

}  // namespace
}  // namespace vantrel
