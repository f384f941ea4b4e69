// RTCP reports, the RTCP BYE and RTCP receive of a call port.
#include "call_legs/rtcp.h"

#include <cstdint>

#include "call_legs/call_port.h"
#include "call_legs/internal/net_bytes.h"
#include "call_legs/port_table.h"
#include "call_legs/rtp_send.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timeout.h"
#include "media/quality/rtcp_xr.h"

namespace vantrel {

namespace {

using net_bytes::get16;
using net_bytes::get32;
using net_bytes::put16;
using net_bytes::put32;

constexpr int first_report_ms = 100;
constexpr int report_interval_s = 5;
constexpr int relay_pause_s = 5;  // a relayed stream quiet this long gets comfort noise
constexpr int sr_bytes = 28;      // header, SSRC and the sender information
constexpr int report_block_bytes = 24;

// Four bytes of an SSRC text (zero-filled when shorter).
str ssrc4(str const& ssrc) {
  str out = ssrc.leftstr(4);
  while (out.length() < 4) out += '\0';
  return out;
}

uint32_t ntp_seconds(atimestamp now) {
  return static_cast<uint32_t>(now.ms() / 1000) + ntp_unix_offset;
}

uint32_t ntp_fraction(atimestamp now) { return static_cast<uint32_t>(now.get_ms()) * 4294967u; }

// The middle 32 bits of the NTP time (RFC 3550 LSR/DLSR arithmetic).
uint32_t ntp_short(atimestamp now) { return ntp_seconds(now) << 16 | ntp_fraction(now) >> 16; }

void arm(call_port& port, int64_t delay_ns) {
  port.rtcp_timer.callback(rtp_timeout_queue, delay_ns, callback_argument(media_port_timer, port.index));
}

str sender_report(call_port& port, atimestamp now) {
  bool const block = port.remote_ssrc.length() == 4;
  str sr;
  sr += static_cast<char>(block ? 0x81 : 0x80);
  sr += static_cast<char>(200);
  put16(sr, 0);
  sr += ssrc4(port.local_ssrc);
  put32(sr, ntp_seconds(now));
  put32(sr, ntp_fraction(now));
  put32(sr, port.tx_timestamp);
  put32(sr, static_cast<uint32_t>(port.media.packets_sent));
  put32(sr, static_cast<uint32_t>(port.media.bytes_sent));
  if (!block) return sr;

  sr += port.remote_ssrc;
  int64_t const lost = port.pull_count;
  int64_t const total = static_cast<int64_t>(port.media.packets_received) + lost;
  int64_t fraction = total > 0 ? 256 * lost / total : 0;
  if (fraction > 255) fraction = 255;
  sr += static_cast<char>(fraction);
  uint32_t const cumulative = static_cast<uint32_t>(lost) & 0xFFFFFF;
  sr += static_cast<char>(cumulative >> 16);
  put16(sr, cumulative);
  put32(sr, static_cast<uint32_t>(port.rx_seq));
  put32(sr, static_cast<uint32_t>(rtcp_xr_round_eighths(port.xr)));
  if (port.last_sr.length() == 4 && !port.last_sr_time.empty()) {
    sr += port.last_sr;
    int64_t const ms = static_cast<int64_t>(now.ms()) - static_cast<int64_t>(port.last_sr_time.ms());
    put32(sr, static_cast<uint32_t>((ms < 0 ? 0 : ms) * 65536 / 1000));
  } else {
    put32(sr, 0);
    put32(sr, 0);
  }
  return sr;
}

str source_description(call_port const& port) {
  str sdes;
  sdes += static_cast<char>(0x81);
  sdes += static_cast<char>(202);
  put16(sdes, 0);
  sdes += ssrc4(port.local_ssrc);
  sdes += static_cast<char>(1);  // CNAME
  int const n = port.cname.length() > 255 ? 255 : port.cname.length();
  sdes += static_cast<char>(n);
  sdes += port.cname.leftstr(n);
  sdes += '\0';  // end of the item list
  return sdes;
}

}  // namespace

void start_media_port_timer(call_port& port) { arm(port, ms_to_ns(first_report_ms)); }

void media_port_timer(int index) {
  call_port* found = get_call_port(index);
  if (!found || found->empty()) return;
  call_port& port = *found;
  send_rtcp_report(port);
  // A held port keeps its own comfort-noise schedule: nothing more goes to a
  // peer that is not receiving.
  if (!port.on_hold && port.relay_offsets_set && !port.last_tx_time.empty() &&
      rtimestamp_diff_s(rtimestamp::now(), port.last_tx_time) > relay_pause_s) {
    send_comfort_noise(port);
    port.relay_offsets_set = 1;  // later relayed packets keep their offsets
  }
  arm(port, sec_to_ns(report_interval_s));
}

str finish_rtcp_packet(str const& packet) {
  if (packet.empty()) return packet;
  str out = packet;
  while (out.length() % 4) out += '\0';
  uint32_t const words = static_cast<uint32_t>((packet.length() + 3) / 4 - 1);
  out.get_buffer()[2] = static_cast<char>((words >> 8) & 0xFF);
  out.get_buffer()[3] = static_cast<char>(words & 0xFF);
  return out;
}

str build_rtcp_report(call_port& port, atimestamp now, rtimestamp mono) {
  str const sr = sender_report(port, now);
  str const sdes = source_description(port);
  port.xr.build_voip_metrics(port.remote_ssrc, port.send_codec, port.packet_time);
  port.xr.build_stat_summary(port.remote_ssrc);
  str const xr = port.xr.build_packet(port.remote_ssrc, port.local_ssrc, mono);
  port.xr_local_metrics = port.xr.get_voip_metrics();
  return finish_rtcp_packet(sr) + finish_rtcp_packet(sdes) + finish_rtcp_packet(xr);
}

void send_rtcp_report(call_port& port) {
  if (port.t38_active) return;  // the fax session has the ports
  send_rtcp_packet(port, build_rtcp_report(port, atimestamp::now(), rtimestamp::now()));
}

void send_rtcp_packet(call_port& port, str const& compound) {
  str packet = compound;
  if (!port.local_key.empty()) {
    uint32_t const index = port.rtcp_count++;
    packet = port.srtp.send.protect_rtcp(compound, index);
  }
  if (packet.empty()) return;
  leg_media& m = port.media;
  udp* socket = port.rtcp_dest.adr.length() == 4    ? &m.rtcp4
                : port.rtcp_dest.adr.length() == 16 ? &m.rtcp6
                                                    : nullptr;
  if (!socket) return;
  static_cast<void>(socket->set_destination(port.rtcp_dest));
  static_cast<void>(socket->send_media(packet));
}

void send_rtcp_bye(call_port& port, str const& reason) {
  if (!port.rtcp_active) return;
  port.rtcp_active = 0;
  int const n = reason.length() > 255 ? 255 : reason.length();
  str bye;
  bye += static_cast<char>(0x81);
  bye += static_cast<char>(203);
  put16(bye, 0);
  bye += ssrc4(port.local_ssrc);
  bye += static_cast<char>(n);
  bye += reason.leftstr(n);
  send_rtcp_packet(port, finish_rtcp_packet(bye));
}

void process_sender_report(call_port& port, str const& report, atimestamp now) {
  if (report.length() < sr_bytes) return;
  port.last_sr = report.midstr(10, 4);
  port.last_sr_time = now;
  int const blocks = static_cast<unsigned char>(report[0]) & 0x1F;
  for (int b = 0; b < blocks; b++) {
    int const at = sr_bytes + b * report_block_bytes;
    if (at + report_block_bytes > report.length()) break;
    if (report.midstr(at, 4) != port.local_ssrc) continue;
    port.peer_jitter = static_cast<int>(get32(report, at + 12));
    uint32_t const rtt = ntp_short(now) - get32(report, at + 16) - get32(report, at + 20);
    port.xr.add_rtt_sample(static_cast<int32_t>(rtt));
  }
}

void receive_rtcp(call_port& port, str const& datagram, ip_port const& source, rtimestamp arrival) {
  if (datagram.empty()) return;
  if (!port.rtcp_source.adr.empty() && source.adr != port.rtcp_source.adr) return;
  str packet = datagram;
  if (!port.remote_key.empty()) {
    // Too short for the header, the index word, the MKI and the tag: not
    // SRTCP at all; dropped before any of it is read.
    srtp_ctx const& rx = port.srtp.receive;
    int const mki = rx.rx_mki_length > 0 ? rx.rx_mki_length : 0;
    if (datagram.length() - rx.rtcp_tag_length() - mki - 12 < 0) return;
    if (!port.srtp.receive.unprotect_rtcp(datagram, packet)) {
      if (log_wanted_domain(log_media, 7, port.domain_id))
        log_line_domain(log_media, 7, port.domain_id,
                        str_format("Discard SRTCP packet from %s with wrong MAC",
                                   str::arg_str(ip_port_to_str(source))));
      return;
    }
  }
  port.last_rtp_time = arrival;
  port.last_rtcp_time = arrival;
  port.rtcp_source = source;
  if (port.symmetric_rtp) port.rtcp_dest = source;

  // The compound packet, one sub-packet at a time; a sub-packet (or an XR
  // block) that does not fit in what is left ends the walk.
  int at = 0;
  int const length = packet.length();
  while (length - at >= 5) {
    if (at + 4 > length) break;
    int const size = (static_cast<int>(get16(packet, at + 2)) + 1) * 4;
    if (at + size > length) break;
    int const type = static_cast<unsigned char>(packet[at + 1]);
    str const sub = packet.midstr(at, size);
    bool const from_peer = size >= 8 && sub.midstr(4, 4) == port.remote_ssrc;
    if (type == 200 && from_peer) {
      process_sender_report(port, sub, atimestamp::now());
    } else if (type == 207 && from_peer) {
      int b = 8;
      while (b + 4 <= size) {
        int const block_size = (static_cast<int>(get16(sub, b + 2)) + 1) * 4;
        if (b + block_size > size) break;
        str const block = sub.midstr(b, block_size);
        switch (static_cast<unsigned char>(sub[b])) {
          case 4:
            port.xr.on_rrt_block(block, arrival);
            break;
          case 5:
            port.xr.on_dlrr_block(port.local_ssrc, block, atimestamp::now());
            break;
          case 7:
            port.xr_remote_metrics = block;
            break;
          default:
            break;
        }
        b += block_size;
      }
    }
    at += size;
  }
}

}  // namespace vantrel
