// STUN codec: published test vectors, both header forms, attribute layout
// and damaged input.
#include "net/stun.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/address.h"

namespace vantrel {
namespace {

str bytes(std::initializer_list<int> list) {
  str out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

// RFC 5769 2.1: request with SOFTWARE, PRIORITY, ICE-CONTROLLED, USERNAME,
// MESSAGE-INTEGRITY and FINGERPRINT (short-term password below).
str const rfc5769_request = bytes({
    0x00, 0x01, 0x00, 0x58, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86,
    0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x10, 0x53, 0x54, 0x55, 0x4e, 0x20, 0x74, 0x65, 0x73,
    0x74, 0x20, 0x63, 0x6c, 0x69, 0x65, 0x6e, 0x74, 0x00, 0x24, 0x00, 0x04, 0x6e, 0x00, 0x01, 0xff,
    0x80, 0x29, 0x00, 0x08, 0x93, 0x2f, 0xf9, 0xb1, 0x51, 0x26, 0x3b, 0x36, 0x00, 0x06, 0x00, 0x09,
    0x65, 0x76, 0x74, 0x6a, 0x3a, 0x68, 0x36, 0x76, 0x59, 0x20, 0x20, 0x20, 0x00, 0x08, 0x00, 0x14,
    0x9a, 0xea, 0xa7, 0x0c, 0xbf, 0xd8, 0xcb, 0x56, 0x78, 0x1e, 0xf2, 0xb5, 0xb2, 0xd3, 0xf2, 0x49,
    0xc1, 0xb5, 0x71, 0xa2, 0x80, 0x28, 0x00, 0x04, 0xe5, 0x7a, 0x3b, 0xcf});

// RFC 5769 2.2: IPv4 response, XOR-MAPPED-ADDRESS 192.0.2.1:32853.
str const rfc5769_response4 = bytes({
    0x01, 0x01, 0x00, 0x3c, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86,
    0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63,
    0x74, 0x6f, 0x72, 0x20, 0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43,
    0x00, 0x08, 0x00, 0x14, 0x2b, 0x91, 0xf5, 0x99, 0xfd, 0x9e, 0x90, 0xc3, 0x8c, 0x74, 0x89, 0xf9,
    0x2a, 0xf9, 0xba, 0x53, 0xf0, 0x6b, 0xe7, 0xd7, 0x80, 0x28, 0x00, 0x04, 0xc0, 0x7d, 0x4c, 0x96});

// RFC 5769 2.3: IPv6 response, 2001:db8:1234:5678:11:2233:4455:6677 port 32853.
str const rfc5769_response6 = bytes({
    0x01, 0x01, 0x00, 0x48, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86,
    0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63,
    0x74, 0x6f, 0x72, 0x20, 0x00, 0x20, 0x00, 0x14, 0x00, 0x02, 0xa1, 0x47, 0x01, 0x13, 0xa9, 0xfa,
    0xa5, 0xd3, 0xf1, 0x79, 0xbc, 0x25, 0xf4, 0xb5, 0xbe, 0xd2, 0xb9, 0xd9, 0x00, 0x08, 0x00, 0x14,
    0xa3, 0x82, 0x95, 0x4e, 0x4b, 0xe6, 0x7b, 0xf1, 0x17, 0x84, 0xc9, 0x7c, 0x82, 0x92, 0xc2, 0x75,
    0xbf, 0xe3, 0xed, 0x41, 0x80, 0x28, 0x00, 0x04, 0xc8, 0xfb, 0x0b, 0x4c});

str const vector_password("VOkJxbRl1RmTxUk/WvJxBt");
str const vector_id = bytes({0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae});

TEST(stun_packet, rfc5769_vectors_verify) {
  struct row {
    char const* name;
    str message;
    int type;
  } rows[] = {{"request", rfc5769_request, stun_binding_request},
              {"ipv4 response", rfc5769_response4, stun_binding_response},
              {"ipv6 response", rfc5769_response6, stun_binding_response}};
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    stun_packet p(r.message, 1);
    EXPECT_EQ(p.type, r.type);
    EXPECT_TRUE(stun_has_magic_cookie(r.message));
    EXPECT_EQ(p.transaction_id, vector_id);
    EXPECT_EQ(p.check_integrity(vector_password), 1);
    EXPECT_EQ(p.check_integrity("VOkJxbRl1RmTxUk/WvJxBr"), 0);
    EXPECT_EQ(p.check_fingerprint(), 1);
    str damaged = r.message;
    damaged.set_char(25, damaged[25] ^ 1);  // inside the first attribute
    stun_packet q(damaged, 1);
    EXPECT_EQ(q.check_fingerprint(), 0);
    EXPECT_EQ(q.check_integrity(vector_password), 0);
  }
  stun_packet request(rfc5769_request, 1);
  EXPECT_EQ(request.username, "evtj:h6vY");
  EXPECT_EQ(request.priority, bytes({0x6e, 0x00, 0x01, 0xff}));
  EXPECT_EQ(request.ice_controlled, bytes({0x93, 0x2f, 0xf9, 0xb1, 0x51, 0x26, 0x3b, 0x36}));
}

TEST(stun_packet, xor_mapped_address_matches_vectors) {
  stun_packet v4(rfc5769_response4, 1);
  EXPECT_EQ(v4.xor_mapped_address, stun_xor_address_value(parse_ip_adr("192.0.2.1"), 32853, vector_id));
  stun_packet v6(rfc5769_response6, 1);
  EXPECT_EQ(v6.xor_mapped_address,
            stun_xor_address_value(parse_ip_adr("2001:db8:1234:5678:11:2233:4455:6677"), 32853, vector_id));
}

TEST(stun_packet, encode_with_integrity_and_fingerprint_round_trips) {
  // An ICE answer: cookie form, USERNAME, XOR-MAPPED-ADDRESS, ICE-CONTROLLED.
  stun_packet answer(stun_binding_response, vector_id, 1);
  answer.username = "evtj:h6vY";
  answer.xor_mapped_address = stun_xor_address_value(parse_ip_adr("192.0.2.1"), 32853, vector_id);
  answer.ice_controlled = bytes({1, 2, 3, 4, 5, 6, 7, 8});
  answer.priority = bytes({0, 0, 0, 1});  // never encoded
  answer.set_key(vector_password);
  answer.set_fingerprint();
  str wire = answer.encode();
  EXPECT_EQ(stun_message_length(wire), wire.length());
  EXPECT_EQ(stun_read16(wire, wire.length() - 32), 0x0008);
  EXPECT_EQ(stun_read16(wire, wire.length() - 8), 0x8028);
  stun_packet back(wire, 1);
  EXPECT_EQ(back.check_integrity(vector_password), 1);
  EXPECT_EQ(back.check_fingerprint(), 1);
  EXPECT_EQ(back.username, "evtj:h6vY");
  EXPECT_EQ(back.xor_mapped_address, answer.xor_mapped_address);
  EXPECT_TRUE(back.priority.empty());

  // Integrity alone, as the last attribute.
  stun_packet plain(stun_binding_request, str(), 1);
  plain.username = "a:b";
  plain.set_key("secret");
  stun_packet plain_back(plain.encode(), 1);
  EXPECT_EQ(plain_back.check_integrity("secret"), 1);
  EXPECT_EQ(plain_back.check_fingerprint(), 0);
}

TEST(stun_packet, classic_binding_request_gets_mapped_address_answer) {
  // A classic request as a phone sends it: 16-byte id, no attributes.
  str id("0123456789abcdef");
  stun_packet request(stun_binding_request, id, 0);
  str wire = request.encode();
  ASSERT_EQ(wire.length(), 20);
  EXPECT_EQ(stun_read16(wire, 2), 0);
  EXPECT_TRUE(stun_looks_like(wire));

  stun_packet received(wire, 0);
  ASSERT_EQ(received.type, stun_binding_request);
  ASSERT_EQ(received.transaction_id, id);
  stun_packet answer(stun_binding_response, received.transaction_id, 0);
  answer.mapped_address = stun_address_value(1, parse_ip_adr("192.0.2.7"), 5062);
  stun_packet back(answer.encode(), 0);
  EXPECT_EQ(back.type, stun_binding_response);
  EXPECT_EQ(back.transaction_id, id);
  str address;
  int port = 0;
  ASSERT_EQ(stun_extract_address(back.mapped_address, address, port), 1);
  EXPECT_EQ(ip_adr_to_str(address, 0), "192.0.2.7");
  EXPECT_EQ(port, 5062);

  // An IPv6 value has the wrong size; outputs stay as they were.
  str unchanged("x");
  int unchanged_port = 7;
  EXPECT_EQ(stun_extract_address(stun_address_value(2, str('\1', 16), 5060), unchanged, unchanged_port), 0);
  EXPECT_EQ(unchanged, "x");
  EXPECT_EQ(unchanged_port, 7);
}

TEST(stun_packet, binding_request_answered_over_loopback) {
  // Two datagram sockets on loopback: a client asks, the other side answers
  // with the address it saw the request come from.
  int server = ::socket(AF_INET, SOCK_DGRAM, 0);
  int client = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  ASSERT_EQ(::bind(client, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  socklen_t length = sizeof(sa);
  ::getsockname(server, reinterpret_cast<sockaddr*>(&sa), &length);
  sockaddr_in client_address{};
  length = sizeof(client_address);
  ::getsockname(client, reinterpret_cast<sockaddr*>(&client_address), &length);

  str request = stun_packet(stun_binding_request, str(), 0).encode();
  ::sendto(client, request.get_bytes(), request.length(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  pollfd p{server, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  char buffer[1500];
  sockaddr_in from{};
  length = sizeof(from);
  ssize_t n = ::recvfrom(server, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
  ASSERT_GT(n, 0);
  str answer = stun_answer_binding_request(str(buffer, static_cast<int>(n)), str(&from.sin_addr, 4),
                                           ntohs(from.sin_port));
  ASSERT_FALSE(answer.empty());
  ::sendto(server, answer.get_bytes(), answer.length(), 0, reinterpret_cast<sockaddr*>(&from), length);
  p = pollfd{client, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  n = ::recv(client, buffer, sizeof(buffer), 0);
  ASSERT_GT(n, 0);
  stun_packet response(str(buffer, static_cast<int>(n)), 0);
  EXPECT_EQ(response.type, stun_binding_response);
  EXPECT_EQ(response.transaction_id, stun_packet(request, 0).transaction_id);
  str address;
  int port = 0;
  ASSERT_EQ(stun_extract_address(response.mapped_address, address, port), 1);
  EXPECT_EQ(ip_adr_to_str(address, 0), "127.0.0.1");
  EXPECT_EQ(port, ntohs(client_address.sin_port));
  ::close(server);
  ::close(client);
  // Anything else gets no answer.
  EXPECT_TRUE(stun_answer_binding_request(answer, str(&from.sin_addr, 4), 1).empty());
  EXPECT_TRUE(stun_answer_binding_request(request.leftstr(19), str(&from.sin_addr, 4), 1).empty());
}

TEST(stun_packet, random_ids_and_cookie_in_classic_decode) {
  stun_packet cookie_form(stun_binding_request, str(), 1);
  str wire = cookie_form.encode();
  EXPECT_TRUE(stun_has_magic_cookie(wire));
  EXPECT_EQ(cookie_form.transaction_id.length(), 12);
  stun_packet classic(stun_binding_request, str(), 0);
  EXPECT_EQ(classic.transaction_id.length(), 16);
  for (int i = 0; i < 16; i++) {
    int c = classic.transaction_id[i];
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'));
  }
  // Decoded in the classic form, a cookie-form id begins with the cookie,
  // so a classic answer puts cookie and id back in their places.
  stun_packet as_classic(wire, 0);
  ASSERT_EQ(as_classic.transaction_id.length(), 16);
  stun_packet answer(stun_binding_response, as_classic.transaction_id, 0);
  str answer_wire = answer.encode();
  EXPECT_TRUE(stun_has_magic_cookie(answer_wire));
  EXPECT_EQ(answer_wire.midstr(8, 12), cookie_form.transaction_id);
}

TEST(stun_packet, attributes_padding_unknown_and_use_candidate) {
  stun_packet p(stun_binding_request, str("abcdefghijkl"), 1);
  p.username = "12345";
  str wire = p.encode();
  EXPECT_EQ(wire.length(), 20 + 4 + 8);
  EXPECT_EQ(stun_read16(wire, 22), 5);
  EXPECT_EQ(wire.midstr(29, 3), str('\0', 3));
  p.add_attribute(0x8022, "sw");     // optional: logged only
  p.add_attribute(0x0030, "x");      // required: remembered
  p.add_attribute(0x0025, str());    // USE-CANDIDATE
  str more = p.data;
  more.set_char(2, (more.length() - 20) >> 8);
  more.set_char(3, (more.length() - 20) & 0xFF);
  stun_packet back(more, 1);
  EXPECT_EQ(back.username, "12345");
  EXPECT_EQ(back.unknown, bytes({0x00, 0x30}));
  EXPECT_EQ(back.use_candidate, "use-candidate");
}

TEST(stun_packet, short_and_damaged_input_is_harmless) {
  // Fewer than 20 bytes are not STUN at all.
  str tiny = bytes({0x00, 0x01, 0x00, 0x00, 1, 2, 3, 4, 5, 6});
  EXPECT_FALSE(stun_looks_like(tiny));
  stun_packet t(tiny, 0);
  EXPECT_EQ(t.type, 0);
  EXPECT_EQ(stun_message_length(tiny), 0);
  // A length field far beyond the data and an attribute that runs past the end.
  str bad = rfc5769_request.leftstr(30);
  bad.set_char(2, 0xFF);
  stun_packet b(bad, 1);
  EXPECT_EQ(b.check_integrity(vector_password), 0);
  EXPECT_EQ(b.check_fingerprint(), 0);
  stun_packet c(bad, 0);
  EXPECT_EQ(c.check_fingerprint(), 0);
}

TEST(stun_helpers, extract_char_and_cookies) {
  int32_t value = 0x11223344;
  EXPECT_EQ(extract_char(value, 0), 0x44);
  EXPECT_EQ(extract_char(value, 3), 0x11);
  EXPECT_EQ(extract_char(value, 8), 0x44);
  EXPECT_EQ(extract_char(value, 5), 0);
  EXPECT_EQ(extract_char(-2, 5), 0xFF);
  str turn = str('\0', 24) + bytes({0x72, 0xC6, 0x4B, 0xC6});
  EXPECT_TRUE(stun_has_turn_cookie(turn));
  EXPECT_FALSE(stun_has_turn_cookie(turn.leftstr(27)));
}

}  // namespace
}  // namespace vantrel
