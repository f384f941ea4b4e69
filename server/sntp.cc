// The SNTP server: one reply per request, no state.
#include "server/sntp.h"

#include <time.h>

#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/timestamp.h"
#include "net/interfaces.h"

namespace vantrel {

udp sntp_socket4;
udp sntp_socket6;

namespace {

// Seconds from 1900-01-01 (the NTP era) to 1970-01-01.
constexpr uint32_t ntp_unix_offset = 2208988800u;
constexpr int mode_client = 3;

void put32(str& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The port of `ip_ntp_port`, 0 when the setting holds no number.
int ntp_port() {
  str const text = ctrl_read_registry(setting::ip_ntp_port);
  return text.is_number() ? text.to_int() : 0;
}

}  // namespace

str sntp_build_reply(str const& request, uint64_t now_ms, str const& reference) {
  if (request.length() < sntp_packet_size || (request[0] & 7) != mode_client) return str();
  // Timestamp T: seconds since 1900, then the upper 16 bits of the fraction
  // (milliseconds x 2^32 / 1000) and two zero bytes.
  uint32_t const seconds = static_cast<uint32_t>(now_ms / 1000) + ntp_unix_offset;
  uint32_t const fraction = (static_cast<uint32_t>(now_ms % 1000) * 4294967u) & 0xFFFF0000u;
  str out;
  out += static_cast<char>(0x1C);  // leap indicator 0, version 3, mode 4 (server)
  out += static_cast<char>(2);     // stratum
  out += static_cast<char>(0);     // poll interval
  out += static_cast<char>(0xEE);  // precision -18
  put32(out, 0);                   // root delay
  put32(out, 0);                   // root dispersion
  out += reference.leftstr(4);
  while (out.length() < 16) out += static_cast<char>(0);
  put32(out, 0);  // reference timestamp
  put32(out, 0);
  // RFC 4330 §5: the originate timestamp is the client's transmit timestamp.
  out += request.midstr(40, 8);
  put32(out, seconds);  // receive timestamp
  put32(out, fraction);
  put32(out, seconds);  // transmit timestamp
  put32(out, fraction);
  return out;
}

void sntp_open() {
  int const port = ntp_port();
  if (port <= 0) return;
  if (ipv4_enabled) (void)sntp_socket4.open_port(port, str(static_cast<unsigned char>(0), 4), 1);
  if (ipv6_enabled) (void)sntp_socket6.open_port(port, str(static_cast<unsigned char>(0), 16), 1);
}

void sntp_reply(str const& request, ip_port const& source) {
  if (request.length() < sntp_packet_size || (request[0] & 7) != mode_client) return;
  uint64_t const now = atimestamp::now().ms();
  str const local = get_ip_adr(source.adr);
  str const reference = local.length() == 4 ? local : str("IPv6");
  str const reply = sntp_build_reply(request, now, reference);
  udp& socket = source.adr.length() == 16 ? sntp_socket6 : sntp_socket4;
  if (!socket.open()) return;
  socket.set_destination(source);
  socket.send(reply);
}

str ntp_server_for(str const& device) {
  int const port = ntp_port();
  if (port <= 0) return ctrl_read_registry(setting::ntp_host);
  str const local = get_ip_adr(parse_ip_adr(device));
  if (port == 123) return ip_adr_to_str(local, 0);
  return ip_port_to_str(ip_port(local, port));
}

int64_t unix_time() { return static_cast<int64_t>(time(nullptr)); }

}  // namespace vantrel
