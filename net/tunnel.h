#pragma once
// Tunnel packets: one SIP message carried inside a SIP TCP or TLS connection
// as a "TUNN" frame that also names the far address, port and transport.
// Plain values without shared state; usable from any thread.

#include "foundation/str.h"
#include "net/ip_port.h"

namespace vantrel {

// Frames longer than this are taken as damaged: a stream reader never
// buffers more than this much while it waits for the rest of a frame.
constexpr int tunnel_max_length = 1 << 20;

class tunnel_packet {
 public:
  enum port_type : unsigned { none = 0, udp = 1, tcp = 2, tls = 3 };

  tunnel_packet() = default;
  explicit tunnel_packet(str const& bytes) { parse(bytes); }

  ip_port get_adr() const { return adr; }
  str get_payload() const { return payload; }
  int get_transport() const { return static_cast<int>(transport); }
  int get_number() const { return number; }
  void set_adr(ip_port const& a) { adr = a; }
  void set_payload(str const& p) { payload = p; }
  void set_transport(int t) { transport = static_cast<port_type>(t); }

  void clear();
  // Replaces the contents by the decoded frame; damaged or incomplete bytes
  // leave the packet empty.
  void parse(str const& bytes);
  str encode() const;

 private:
  str payload;
  ip_port adr;
  port_type transport = none;
  int number = 0;
};

// Appends one element: type byte, 3-byte value length, value.
void append_tunnel_element(str& text, int type, str const& value);
// 1 when the bytes start with "TUNN".
int is_tunnel_packet(str const& bytes);
// The frame's length field (bytes 4 to 7), 0 with fewer than 8 bytes.
int tunnel_packet_length(str const& bytes);
// 1 when more than 7 bytes are there and at least the length field's count.
int tunnel_packet_complete(str const& bytes);
// 1 when the buffered bytes start a frame that can never be cut: a length
// field below the 8 header bytes or above tunnel_max_length. A stream reader
// then drops its buffer (or closes the connection) instead of waiting.
int tunnel_packet_damaged(str const& bytes);

// The source address that address lists and trunk trust may be applied to
// for a message that came through a tunnel: the address carried inside the
// frame is only a claim of the far end, so it counts only when the
// connection itself is trusted; otherwise the connection's own peer counts.
ip_port tunnel_checked_source(tunnel_packet const& packet, ip_port const& connection_peer,
                              int connection_trusted);

}  // namespace vantrel
