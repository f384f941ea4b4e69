// Tunnel frames: encoding, decoding, stream cutting and damaged frames.
#include "net/tunnel.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

str be32(uint32_t v) {
  str out;
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
  return out;
}

TEST(tunnel_packet, encode_layout_and_round_trip) {
  tunnel_packet p;
  p.set_adr(ip_port(parse_ip_adr("192.0.2.1"), 5060));
  p.set_transport(tunnel_packet::udp);
  p.set_payload(str('x', 100));
  str wire = p.encode();
  ASSERT_EQ(wire.length(), 131);
  EXPECT_EQ(tunnel_packet_length(wire), 131);
  EXPECT_EQ(wire.leftstr(4), "TUNN");
  EXPECT_EQ(wire[wire.length() - 101 - 3], 1);  // payload element comes last
  tunnel_packet back(wire);
  EXPECT_EQ(back.get_adr(), p.get_adr());
  EXPECT_EQ(back.get_transport(), 1);
  EXPECT_EQ(back.get_payload(), p.get_payload());

  tunnel_packet v6;
  v6.set_adr(ip_port(parse_ip_adr("2001:db8::5"), 5061));
  v6.set_transport(tunnel_packet::tls);
  v6.set_payload("OPTIONS sip:a SIP/2.0\r\n\r\n");
  tunnel_packet v6_back(v6.encode());
  EXPECT_EQ(v6_back.get_adr(), v6.get_adr());
  EXPECT_EQ(v6_back.get_transport(), 3);
}

TEST(tunnel_packet, element_order_unknown_types_and_number) {
  str elements;
  append_tunnel_element(elements, 1, "body");
  append_tunnel_element(elements, 9, "ignored");
  append_tunnel_element(elements, 7, be32(42));
  append_tunnel_element(elements, 3, str('\x13', 1) + str('\xc4', 1));
  append_tunnel_element(elements, 4, str('\x02', 1));
  append_tunnel_element(elements, 2, parse_ip_adr("198.51.100.9"));
  str wire = str("TUNN") + be32(8 + elements.length()) + elements;
  tunnel_packet p(wire);
  EXPECT_EQ(p.get_payload(), "body");
  EXPECT_EQ(p.get_adr(), ip_port(parse_ip_adr("198.51.100.9"), 5060));
  EXPECT_EQ(p.get_transport(), 2);
  EXPECT_EQ(p.get_number(), 42);
  // A transport element of two bytes leaves the transport unset.
  str odd;
  append_tunnel_element(odd, 4, "ab");
  tunnel_packet q(str("TUNN") + be32(8 + odd.length()) + odd);
  EXPECT_EQ(q.get_transport(), 0);
}

TEST(tunnel_packet, stream_cutting_and_damaged_frames) {
  tunnel_packet a;
  a.set_payload("first");
  a.set_adr(ip_port(parse_ip_adr("192.0.2.1"), 1));
  str first = a.encode();
  str buffer = first + first.leftstr(first.length() / 2);
  EXPECT_EQ(tunnel_packet_length(buffer), first.length());
  EXPECT_TRUE(tunnel_packet_complete(buffer));
  EXPECT_EQ(tunnel_packet(buffer).get_payload(), "first");

  str seven("TUNN\0\0\0", 7);
  EXPECT_TRUE(is_tunnel_packet(seven));
  EXPECT_EQ(tunnel_packet_length(seven), 0);
  EXPECT_FALSE(tunnel_packet_complete(seven));
  EXPECT_FALSE(tunnel_packet_damaged(seven));

  struct row {
    char const* name;
    str bytes;
    int damaged;
  } rows[] = {
      {"length zero", str("TUNN") + be32(0), 1},
      {"length below header", str("TUNN") + be32(7) + "xxxx", 1},
      {"length beyond limit", str("TUNN") + be32(0x7FFFFFFF), 1},
      {"length all ones", str("TUNN") + be32(0xFFFFFFFF), 1},
      {"incomplete but sound", str("TUNN") + be32(100), 0},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(tunnel_packet_damaged(r.bytes), r.damaged);
    tunnel_packet p(r.bytes);
    EXPECT_TRUE(p.get_payload().empty());
    EXPECT_EQ(p.get_transport(), 0);
  }
  // A value length beyond the frame is cut at the frame's end.
  str cut("TUNN");
  str element;
  append_tunnel_element(element, 1, "abcdef");
  element.set_char(3, 200);
  cut += be32(8 + element.length()) + element;
  EXPECT_EQ(tunnel_packet(cut).get_payload(), "abcdef");
}

TEST(tunnel_packet, carried_address_counts_only_on_trusted_connections) {
  tunnel_packet p;
  p.set_adr(ip_port(parse_ip_adr("203.0.113.5"), 5060));
  ip_port peer(parse_ip_adr("192.0.2.44"), 40000);
  EXPECT_EQ(tunnel_checked_source(p, peer, 0), peer);
  EXPECT_EQ(tunnel_checked_source(p, peer, 1), p.get_adr());
  EXPECT_EQ(tunnel_checked_source(tunnel_packet(), peer, 1), peer);
}

}  // namespace
}  // namespace vantrel
