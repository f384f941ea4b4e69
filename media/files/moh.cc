// Music on hold: the shared file timeline and the live RTP streams.
#include "media/files/moh.h"

#include <arpa/inet.h>

#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "media/codecs/codec_numbers.h"
#include "net/interfaces.h"
#include "server/startup.h"

namespace vantrel {

std::map<int, moh_rtp> moh_rtps;
mutex moh_mutex;
rtimestamp (*moh_clock)() = [] { return rtimestamp::now(); };

int moh_rtp_count() { return static_cast<int>(moh_rtps.size()); }

namespace {

// Milliseconds from `earlier` to `later`, truncated.
int64_t elapsed_ms(rtimestamp later, rtimestamp earlier) {
  return (later.ns() - earlier.ns()) / 1000000;
}

int16_t wrap16(int v) { return static_cast<int16_t>(v); }

}  // namespace

// ---- live streams ---------------------------------------------------------------------------

void moh_rtp::open(int local_port) {
  port = local_port;
  if (ipv6_enabled) (void)socket6.open_port(port, str('\0', 16), 1);
  if (ipv4_enabled) (void)socket4.open_port(port, str('\0', 4), 1);
}

void on_rtp(moh_rtp& stream, str const& packet, ip_port const& from) {
  int const n = packet.length();
  if (n <= 11) return;
  int const b0 = packet[0];
  if ((b0 & 0xC0) != 0x80) return;  // RTP version 2 only
  int header = 12 + 4 * (b0 & 0x0F);
  if (b0 & 0x10) header += 4 + 4 * ((packet[header + 2] << 8) | packet[header + 3]);
  // A stream that names its sender hears no one else.
  if (!stream.sender.empty() && from.adr != stream.sender) return;

  str const ssrc = packet.midstr(8, 4);
  rtimestamp const now = moh_clock();
  if (stream.ssrc != ssrc) {
    // Another sender takes over only after 100 ms of silence of the current one.
    if (!stream.ssrc.empty() && elapsed_ms(now, stream.last_packet) <= 99) return;
    stream.ssrc = ssrc;
    log_line(log_media, 4,
             str_format("MOH: Port %d takes music from %s", str::arg_int(stream.port),
                        str::arg_str(ip_port_to_str(from))));
  }
  stream.last_packet = now;

  int number = default_codec_of(packet[1] & 0x7F);
  if (number < 0 || number == codec_telephone_event) number = codec_l16;
  str const payload = header < n ? packet.midstr(header) : str();
  str const samples = stream.decoder.decode(number, payload, true);
  int const count = samples.length() / 2;
  unsigned char const* p = samples.get_bytes();
  mutex_guard guard(moh_mutex, "on_rtp", __LINE__);
  for (int i = 0; i < count; i++) {
    int16_t s;
    __builtin_memcpy(&s, p + 2 * i, 2);
    stream.ring[static_cast<uint16_t>(stream.write_position) & moh_rtp::get_mask()] = s;
    stream.write_position = wrap16(stream.write_position + 1);
  }
}

str get_samples(moh_rtp& stream, int16_t& position, bool restart, int count) {
  if (count <= 0) return str();
  str out('\0', 2 * count);
  char* to = out.get_buffer();
  mutex_guard guard(moh_mutex, "get_samples", __LINE__);
  if (restart) position = wrap16(stream.write_position - (512 + count / 2));
  for (int i = 0; i < count; i++) {
    int16_t const s = stream.ring[static_cast<uint16_t>(position) & moh_rtp::get_mask()];
    __builtin_memcpy(to + 2 * i, &s, 2);
    position = wrap16(position + 1);
    int16_t const distance = wrap16(stream.write_position - position);
    if (distance > moh_rtp::get_size()) {
      position = wrap16(stream.write_position - moh_rtp::get_size());
    } else if (distance < 1) {
      position = wrap16(stream.write_position - 1);
    }
  }
  return out;
}

std::vector<moh_socket> moh_sockets() {
  std::vector<moh_socket> out;
  for (auto& [port, stream] : moh_rtps) {
    for (udp* s : {&stream.socket4, &stream.socket6}) {
      if (s->open()) out.push_back(moh_socket{s->get_socket(), &stream, s});
    }
  }
  return out;
}

void moh_socket_readable(moh_socket const& s) {
  str data;
  ip_port from;
  s.socket->receive(data, from);
  if (!data.empty()) on_rtp(*s.stream, data, from);
}

// ---- a leg's music --------------------------------------------------------------------------

void moh_file::open(str const& source_text) {
  source = source_text;
  restart = 1;
  int const colon = source.find(str(":"));
  if (colon < 0 || source.leftstr(colon) != "rtp") {
    mode = 0;
    reader.open(source, 1);  // music files stay cached for the life of the process
    return;
  }
  mode = 2;
  reader.close();
  // "rtp:PORT" or "rtp:PORT:ADDRESS" (an IPv6 address may be in brackets).
  str const rest = source.midstr(colon + 1);
  int const next = rest.find(str(":"));
  str const port_text = next < 0 ? rest : rest.leftstr(next);
  str address = next < 0 ? str() : rest.midstr(next + 1);
  port = port_text.to_int();
  if (port <= 0 || port > 65535) {
    port = 0;
    return;  // silence
  }
  str sender;
  if (!address.empty()) {
    if (address[0] == '[' && address[address.length() - 1] == ']')
      address = address.midstr(1, address.length() - 2);
    unsigned char bytes[16];
    bool const v6 = address.contains(':');
    if (inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), bytes) == 1)
      sender = str(bytes, v6 ? 16 : 4);
    if (sender.empty()) {
      log_line(log_media, 2, str_format("MOH: Invalid sender address in %s", str::arg_str(source)));
      port = 0;
      return;
    }
  }
  moh_rtp& stream = moh_rtps[port];
  if (!sender.empty()) stream.sender = sender;
  if (!stream.is_open()) {
    stream.open(port);
    mutex_guard guard(moh_mutex, "moh_file::open", __LINE__);
    position = stream.write_position;
  }
}

void moh_file::close() {
  source = str();
  reader.close();
}

str moh_file::read(int n) {
  if (mode == 2) {
    auto it = moh_rtps.find(port);
    if (it == moh_rtps.end()) return str('\0', n);
    str out = get_samples(it->second, position, restart != 0, n / 2);
    restart = 0;
    return out;
  }
  if (restart) {
    if (!reader.loaded) reader.read_header();
    if (!reader.available()) return reader.read(n);  // silence while loading
    int const d = reader.duration_ms() / 10;
    if (d == 0) return str('\0', n);
    int64_t const t = (moh_clock().ns() - start_time.ns()) / 10000000;
    reader.skip(static_cast<int>(t % d) * 10);
    restart = 0;
  }
  str out = reader.read(n);
  if (out.length() == n) return out;
  reader.rewind();
  out = reader.read(n);
  return out.length() == n ? out : str('\0', n);
}

}  // namespace vantrel
