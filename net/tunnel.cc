// Tunnel frame codec: "TUNN", a 4-byte total length, then elements of a type
// byte, a 3-byte value length and the value; the payload element comes last.
#include "net/tunnel.h"

#include <cstdint>

namespace vantrel {

namespace {

constexpr int element_payload = 1;
constexpr int element_address = 2;
constexpr int element_port = 3;
constexpr int element_transport = 4;
constexpr int element_number = 7;

uint32_t read_be(str const& bytes, int offset, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; i++) value = (value << 8) | static_cast<uint32_t>(bytes[offset + i]);
  return value;
}

str be_bytes(uint32_t value, int count) {
  str out;
  for (int i = count - 1; i >= 0; i--) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace

void tunnel_packet::clear() {
  payload.clear();
  adr.clear();
  transport = none;
  number = 0;
}

void append_tunnel_element(str& text, int type, str const& value) {
  text += static_cast<char>(type & 0xFF);
  text += be_bytes(static_cast<uint32_t>(value.length()), 3);
  text += value;
}

int is_tunnel_packet(str const& bytes) {
  return bytes.length() >= 4 && bytes.leftstr(4) == "TUNN";
}

int tunnel_packet_length(str const& bytes) {
  if (bytes.length() <= 7) return 0;
  return static_cast<int>(read_be(bytes, 4, 4) & 0x7FFFFFFF);
}

int tunnel_packet_complete(str const& bytes) {
  if (bytes.length() <= 7) return 0;
  uint32_t length = read_be(bytes, 4, 4);
  return static_cast<uint32_t>(bytes.length()) >= length;
}

int tunnel_packet_damaged(str const& bytes) {
  if (bytes.length() <= 7 || !is_tunnel_packet(bytes)) return 0;
  uint32_t length = read_be(bytes, 4, 4);
  return length < 8 || length > static_cast<uint32_t>(tunnel_max_length);
}

void tunnel_packet::parse(str const& bytes) {
  clear();
  if (bytes.length() < 8 || !is_tunnel_packet(bytes)) return;
  uint32_t length = read_be(bytes, 4, 4);
  if (length < 8 || static_cast<uint32_t>(bytes.length()) < length) return;
  int end = static_cast<int>(length);
  int offset = 8;
  // Each element needs its 4-byte header before the frame's end; the value
  // is cut at the end of the frame.
  while (offset + 4 < end) {
    int type = bytes[offset];
    int value_length = static_cast<int>(read_be(bytes, offset + 1, 3));
    int start = offset + 4;
    int take = value_length < end - start ? value_length : end - start;
    str value = bytes.midstr(start, take);
    switch (type) {
      case element_payload: payload = value; break;
      case element_address: adr.adr = value; break;
      case element_port: adr.port = static_cast<int>(read_be(value, 0, take > 4 ? 4 : take)); break;
      case element_transport:
        if (take == 1) transport = static_cast<port_type>(value[0]);
        break;
      case element_number: number = static_cast<int>(read_be(value, 0, take > 4 ? 4 : take)); break;
      default: break;
    }
    offset = start + value_length;
  }
}

str tunnel_packet::encode() const {
  str elements;
  append_tunnel_element(elements, element_address, adr.adr);
  append_tunnel_element(elements, element_port, be_bytes(static_cast<uint32_t>(adr.port), 2));
  append_tunnel_element(elements, element_transport, be_bytes(transport, 1));
  uint32_t total = static_cast<uint32_t>(elements.length() + payload.length() + 12);
  str out("TUNN");
  out += be_bytes(total, 4);
  out += elements;
  append_tunnel_element(out, element_payload, payload);
  return out;
}

ip_port tunnel_checked_source(tunnel_packet const& packet, ip_port const& connection_peer,
                              int connection_trusted) {
  if (connection_trusted && !packet.get_adr().adr.empty()) return packet.get_adr();
  return connection_peer;
}

}  // namespace vantrel
