// The receive path of a call port's RTP socket.
#include "call_legs/rtp_receive.h"

#include "call_legs/call_port.h"
#include "call_legs/internal/net_bytes.h"
#include "call_legs/linked_ops.h"
#include "call_legs/media_pull.h"
#include "call_legs/port_table.h"
#include "call_legs/rtp_send.h"
#include "call_legs/supervision.h"
#include "engine_control/dialog_events.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timeout.h"
#include "media/codecs/codec_numbers.h"
#include "media/mixing/confmix.h"

namespace vantrel {

namespace {

using net_bytes::get16;
using net_bytes::get32;
using net_bytes::put16;
using net_bytes::put32;

constexpr int rtp_header_bytes = 12;
constexpr int foreign_log_every = 100;  // a line on the 101st dropped packet
constexpr int adopt_after_ms = 100;
constexpr int reorder_window = 16;
constexpr int event_render_limit = 5120;  // bytes of rendered event audio per call
constexpr int audio_frame_bytes = 160;          // 10 ms of linear audio

int byte_at(str const& s, int at) { return static_cast<unsigned char>(s[at]); }

bool in_use(call_port const* p) { return p && !p->empty(); }

// The key of a recogniser class: '0'-'9' 0-9, '*' 10, '#' 11, 'A'-'D'
// 12-15; -1 for anything else (silence, "?", the fax tone).
int key_of_class(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c == '*') return 10;
  if (c == '#') return 11;
  if (c >= 'A' && c <= 'D') return 12 + (c - 'A');
  return -1;
}

// A key as the INFO relay and DialogDTMF take it: mapped characters, other
// characters unchanged.
int relay_key_of(char c) {
  int const k = key_of_class(c);
  return k >= 0 ? k : static_cast<unsigned char>(c);
}

bool real_audio(int codec) {
  switch (codec) {
    case codec_pcmu:
    case codec_pcma:
    case codec_gsm:
    case codec_g726:
    case codec_g722:
    case codec_g729:
    case codec_l16:
    case codec_linear:
      return true;
    default:
      return false;
  }
}

// The header of a packet within its datagram: 12 bytes, the CSRC list and
// the extension (its length read only when its 4 bytes fit). -1 when the
// header, with the SRTP tag and MKI the peer adds, is longer than the
// datagram: such a packet is dropped before anything of it is read.
int header_length_within(call_port const& port, str const& datagram) {
  int const length = datagram.length();
  int header = rtp_header_bytes + 4 * (byte_at(datagram, 0) & 0x0F);
  if (byte_at(datagram, 0) & 0x10) {
    if (header + 4 > length) return -1;
    header += 4 + 4 * static_cast<int>(get16(datagram, header + 2));
  }
  int trailer = 0;
  if (!port.remote_key.empty()) {
    srtp_ctx const& rx = port.srtp.receive;
    trailer = (rx.tag_length > 0 ? rx.tag_length : 0) + (rx.rx_mki_length > 0 ? rx.rx_mki_length : 0);
  }
  return header + trailer > length ? -1 : header;
}

void log_port(call_port const& port, int level, str const& text) {
  log_line_domain(log_media, level, port.domain_id, text);
}

// Counts a packet whose SRTP tag did not verify; a line at the 10th, 100th
// and 1000th.
void count_auth_failure(call_port& port) {
  int const n = ++port.srtp_auth_failures;
  if ((n == 10 || n == 100 || n == 1000) && log_wanted_domain(log_media, 4, port.domain_id))
    log_port(port, 4, str_format("Dropped %d SRTP packets with wrong MAC", str::arg_int(n)));
}

// A received RFC 4733 event rendered as its dual tone, 10 ms at a time,
// up to the event's duration: a growing event is heard as one tone.
void render_event(call_port& port, str const& payload, str& out) {
  if (payload.length() < 4) return;
  int const code = byte_at(payload, 0);
  int const duration = static_cast<int>(get16(payload, 2));
  while (port.rx_event_position < duration && out.length() < event_render_limit) {
    out += tone_generator_next(port.dtmf_tone2, code);
    port.rx_event_position += 80;
  }
}

void note_played(call_port& port, uint32_t seq) {
  if (port.reorder_flush == call_port::reorder_slots) {
    for (int i = 1; i < call_port::reorder_slots; i++) port.played_seqs[i - 1] = port.played_seqs[i];
    port.reorder_flush--;
  }
  port.played_seqs[port.reorder_flush++] = seq;
}

bool was_played(call_port const& port, uint32_t seq) {
  for (int i = 0; i < port.reorder_flush; i++)
    if (port.played_seqs[i] == seq) return true;
  return false;
}

// In-band DTMF heard in this packet's audio, as RFC 4733 payloads for the
// linked ports that want events: the key held, its growing duration, the
// end packet when it changes or stops. Empty when no event is running.
str inband_event_payload(call_port& port, uint32_t rtp_timestamp, int audio_bytes) {
  int const key = key_of_class(port.dtmf_detector.current_tone());
  int const samples = audio_bytes / audio_frame_bytes * 80;
  int flags = 0x0A;
  if (key >= 0 && key == port.event_code) {
    port.event_duration += samples;
  } else if (key >= 0 && port.event_code < 0) {
    port.event_code = key;
    port.event_duration = samples;
    port.event_timestamp = rtp_timestamp;
  } else if (key >= 0) {
    port.event_duration = samples;
    port.event_code = key;
    flags = 0x8A;
    port.event_timestamp = rtp_timestamp;
  } else if (port.event_duration > 0) {
    flags = 0x8A;
  } else {
    return str();
  }
  str payload;
  payload += static_cast<char>(port.event_code);
  payload += static_cast<char>(flags);
  put16(payload, static_cast<uint32_t>(port.event_duration));
  if (key < 0) {
    port.event_duration = 0;
    port.event_code = -1;
  }
  return payload;
}

// The frames of a payload for a linked port's buffer (10 ms each, GSM in
// its own frames followed by empty ones); nothing for a codec that cannot
// be cut.
void deliver_frames(call_port& to, int source, int codec, str const& payload, uint32_t ts) {
  auto deliver = [&](str const& frame, uint32_t at) {
    static_cast<void>(call_hook(legs_receive_hook, &legs_receive_hooks::deliver_frame, to, source,
                                codec, frame, at));
  };
  int step = 0;
  switch (codec) {
    case codec_pcmu:
    case codec_pcma:
    case codec_g722:
      step = 80;
      break;
    case codec_g726:
      step = 40;
      break;
    case codec_g729:
      step = 10;
      break;
    case codec_gsm: {
      bool const wav49 = payload.length() % 65 == 0;
      int const size = wav49 ? 65 : 33;
      int const empties = wav49 ? 3 : 1;
      for (int at = 0; at + size <= payload.length(); at += size) {
        deliver(payload.midstr(at, size), ts);
        for (int e = 1; e <= empties; e++) deliver(str(), ts + 80 * e);
        ts += 80 * (empties + 1);
      }
      return;
    }
    default:
      return;
  }
  for (int at = 0; at + step <= payload.length(); at += step, ts += 80)
    deliver(payload.midstr(at, step), ts);
}

// What one accepted packet is, as the later steps see it.
struct packet_view {
  int payload_type = 0;
  int codec = codec_none;
  int marker = 0;
  uint32_t rtp_timestamp = 0;
  str timestamp_text;  // bytes 4-7, or the converted event's time stamp
  str payload;
  bool event = false;  // a telephone-event packet (received or converted)
};

// How often a packet relayed unchanged leaves: the first end packet of an
// RFC 4733 event three times on one sequence number (RFC 4733 §2.5.1.4), as
// the port's own events end, whatever the phone sent (its own copies on one
// number are duplicates and stop before the relay); anything else once.
int relayed_copies(call_port& port, packet_view const& pkt) {
  if (!pkt.event || pkt.payload.length() < 4 || !(byte_at(pkt.payload, 1) & 0x80)) return 1;
  if (port.end_relayed && port.end_relayed_ts == pkt.rtp_timestamp) return 1;
  port.end_relayed = 1;
  port.end_relayed_ts = pkt.rtp_timestamp;
  return dtmf_end_copies;
}

// Step of the linked ports: pass-through where the packet may go
// unchanged, else events and frames into the port's buffer.
void relay_to_linked_ports(call_port& port, packet_view const& pkt, rtimestamp arrival) {
  std::vector<int> const linked(port.linked_ports.begin(), port.linked_ports.end());
  for (int k : linked) {
    call_port* dp = get_call_port(k);
    if (!in_use(dp)) continue;
    call_port& d = *dp;
    if (d.pass_through) {
      if (d.packet_time == port.packet_time) {
        int const pt = d.payload_map.payload_type_of(pkt.codec);
        bool const allowed =
            pt >= 0 && (!d.codec_lock || pkt.codec == d.send_codec ||
                        pkt.codec == codec_telephone_event || pkt.codec == codec_cn ||
                        pkt.codec == codec_linear);
        if (allowed) {
          uint32_t const rx = static_cast<uint32_t>(port.rx_seq);
          if (!d.relay_offsets_set) {
            d.relay_offsets_set = 1;
            // After the port's own packets (music, a hold), relaying goes on
            // at the real elapsed time.
            if (d.clock_time > d.last_tx_time) catch_up_tx_timestamp(d, d.clock_time, arrival);
            d.seq_offset = static_cast<uint32_t>(d.tx_seq) - rx;
            d.ts_offset = d.tx_timestamp - pkt.rtp_timestamp;
          }
          d.tx_seq = static_cast<int>(rx + d.seq_offset);
          d.tx_timestamp = pkt.rtp_timestamp + d.ts_offset;
          relay_rtp_packet(d, pkt.payload, pkt.marker, pt, arrival, relayed_copies(port, pkt));
          return;
        }
        if (d.send_codec < 0) continue;
        if (log_wanted_domain(log_media, 6, d.domain_id)) {
          str name = codec_name(pkt.codec);
          if (name.empty()) name = "Unknown";
          log_port(d, 6,
                   str_format("Call port %d: Different Codecs (local %s, remote %s), callid %s, "
                              "falling back to transcoding",
                              str::arg_int(d.index), str::arg_str(name),
                              str::arg_str(codec_name(d.send_codec)), str::arg_str(port.call_id)));
        }
      } else if (log_wanted_domain(log_media, 6, d.domain_id)) {
        log_port(d, 6,
                 str_format("Call port %d: Different packet size (%d and %d), callid %s, falling "
                            "back to transcoding",
                            str::arg_int(d.index), str::arg_int(d.packet_time),
                            str::arg_int(port.packet_time), str::arg_str(port.call_id)));
      }
      d.pass_through = 0;
      start_rtp(d);
    }
    if (pkt.event) {
      if (pkt.payload.length() < 4) continue;
      if (byte_at(pkt.payload, 1) & 0x80)
        call_hook(legs_receive_hook, &legs_receive_hooks::end_event, d, port.index);
      else if (byte_at(pkt.payload, 0) <= 15)
        call_hook(legs_receive_hook, &legs_receive_hooks::start_event, d, port.index,
                  pkt.rtp_timestamp, pkt.timestamp_text, byte_at(pkt.payload, 0));
      continue;
    }
    deliver_frames(d, port.index, pkt.codec, pkt.payload, pkt.rtp_timestamp);
  }
}

}  // namespace

hook_set<legs_receive_hooks> legs_receive_hook(legs_receive_hooks{
    .deliver_frame = legs_deliver_to_buffer,
});

int legs_deliver_to_buffer(call_port& to, int source, int codec, str const& frame,
                           uint32_t timestamp) {
  return to.push_frame(source, 0, codec, frame, timestamp);
}

void reset_receive_state(call_port& port) {
  port.remote_ssrc.clear();
  port.rx_seq = 0x8000;
  port.srtp.receive.clear();
  port.rtp_source.clear();
  port.rtcp_source.clear();
  port.foreign_packets = 0;
  port.srtp_auth_failures = 0;
  port.rx_event_pt = -1;
  port.last_event_ts = 0;
  port.end_relayed = 0;
  port.end_relayed_ts = 0;
  port.event_code = -1;
  port.event_duration = 0;
  port.event_timestamp = 0;
  port.dtmf_detector.reset();
  port.tone_detector.prepare_for_call();
  port.decoder = codec();
  tone_generator_reset(port.dtmf_tone2);
  port.rx_event_position = 0;
  for (auto& e : port.reorder) e = call_port::reorder_entry();
  port.reorder_count = 0;
  port.reorder_flush = 0;
  port.seq_offset = port.ts_offset = 0;
  port.last_tx_time.clear();
  port.clock_time.clear();
  port.pull_count = 0;
  port.rtcp_timer.clear();
  port.rtcp_count = 0;
  port.last_sr.clear();
  port.last_sr_time.clear();
  port.peer_jitter = 0;
  port.xr_remote_metrics.clear();
  port.xr_local_metrics.clear();
  port.xr.clear();
}

str release_reordered_frames(call_port& port, int count) {
  str out;
  while (count-- > 0 && port.reorder_count > 0) {
    call_port::reorder_entry& e = port.reorder[0];
    if (real_audio(e.codec)) {
      out += port.decoder.decode(e.codec, e.payload, true);
      port.rx_event_position = 0;
      tone_generator_reset(port.dtmf_tone2);
    } else if (e.codec == codec_telephone_event && port.rx_event_pt != -1) {
      render_event(port, e.payload, out);
    }
    note_played(port, e.seq);
    for (int i = 1; i < port.reorder_count; i++) port.reorder[i - 1] = std::move(port.reorder[i]);
    port.reorder[--port.reorder_count] = call_port::reorder_entry();
  }
  return out;
}

str decode_in_order(call_port& port, uint32_t seq, int codec, str const& payload, bool new_source) {
  str out;
  if (port.reorder_count > 0) {
    if (new_source) {
      out += release_reordered_frames(port, port.reorder_count);
      port.reorder_flush = 0;
    } else {
      // Distances in 32-bit wrapping arithmetic.
      int32_t const distance = static_cast<int32_t>(seq - port.reorder[0].seq);
      if (distance < -reorder_window || distance > reorder_window)
        out += release_reordered_frames(port, port.reorder_count);
    }
  }
  if (port.reorder_flush > 0) {
    int32_t const behind = static_cast<int32_t>(seq - port.played_seqs[port.reorder_flush - 1]);
    if (behind > reorder_window || behind < -reorder_window)
      port.reorder_flush = 0;  // the stream jumped: play on from here
    else if (behind <= 0)
      return out;  // played already, or too late to be played in order
  }
  if (was_played(port, seq)) return out;
  for (int i = 0; i < port.reorder_count; i++)
    if (port.reorder[i].seq == seq) return out;
  if (port.reorder_count == call_port::reorder_slots) out += release_reordered_frames(port, 1);

  int at = port.reorder_count;
  for (int i = 1; i < port.reorder_count; i++) {
    if (static_cast<int32_t>(port.reorder[i].seq - seq) > 0) {
      at = i;
      break;
    }
  }
  // A packet older than the first waiting one goes first as well.
  if (port.reorder_count > 0 && static_cast<int32_t>(port.reorder[0].seq - seq) > 0) at = 0;
  for (int i = port.reorder_count; i > at; i--) port.reorder[i] = std::move(port.reorder[i - 1]);
  port.reorder[at] = call_port::reorder_entry{seq, codec, payload};
  port.reorder_count++;

  // Whatever continues the played sequence leaves at once; a gap waits
  // until the buffer is full or a later packet fills it.
  while (port.reorder_count > 0 &&
         (port.reorder_flush == 0 ||
          port.played_seqs[port.reorder_flush - 1] + 1 == port.reorder[0].seq))
    out += release_reordered_frames(port, 1);
  return out;
}

void report_dtmf(call_port& port, int key) {
  char c = 0;
  if (key >= 0 && key <= 9)
    c = static_cast<char>('0' + key);
  else if (key == 10)
    c = '*';
  else if (key == 11)
    c = '#';
  else if (key == 16)
    c = 'R';
  else if (key == 31)
    c = 'S';
  else if ((key >= '0' && key <= '9') || key == '#' || key == '*' || key == 'F')
    c = static_cast<char>(key);
  if (c) out_dialog_dtmf(port.index, c);
}

void relay_rtp_packet(call_port& to, str const& payload, int marker, int payload_type,
                      rtimestamp arrival, int copies) {
  if (payload.empty()) return;
  str body = payload;
  to.encrypt_payload(body);
  str packet = rtp_header(to, marker != 0, payload_type, to.tx_timestamp);
  packet += body;
  if (!to.local_key.empty()) packet += to.srtp.send.auth_tag(packet);
  for (int c = 0; c < copies; c++) send_rtp_datagram(to, packet);
  to.media.packets_sent += copies;
  to.media.bytes_sent += copies * (packet.length() - rtp_header_bytes);
  to.tx_seq = static_cast<int>(static_cast<uint32_t>(to.tx_seq) + 1);
  to.tx_timestamp += static_cast<uint32_t>(to.packet_time) * 8;
  to.last_tx_time = arrival;
}

void receive_rtp(call_port& port, str const& datagram, ip_port const& source, rtimestamp arrival,
                 int arrival_samples) {
  int const length = datagram.length();
  if (length < rtp_header_bytes) return;
  int const first = byte_at(datagram, 0);
  if (first == 0 || first == 1) {  // STUN and the like keep the stream alive
    port.last_rtp_time = arrival;
    return;
  }
  packet_view pkt;
  pkt.payload_type = byte_at(datagram, 1) & 0x7F;
  pkt.marker = byte_at(datagram, 1) >> 7;
  pkt.codec = port.payload_map.codec_of(pkt.payload_type);
  if ((first & 0xC0) != 0x80) {
    port.last_rtp_time = arrival;
    return;
  }
  int const header = header_length_within(port, datagram);
  if (header < 0) return;

  // The stream: one SSRC at a time; another one is taken only after 100 ms
  // without packets (and, under SRTP, only once its packet verifies).
  str const ssrc = datagram.midstr(8, 4);
  bool new_source = false;
  bool const first_packet = port.remote_ssrc.empty();
  if (first_packet) {
    // The SSRC is taken below, once the packet passed its checks: a forged
    // first packet must not lock the port to a stream nobody sends.
    if (!port.remote_key.empty() && !port.srtp.receive.keyed)
      port.srtp.receive.set_key(port.remote_key.leftstr(16), port.remote_key.midstr(16, 14),
                                str('\0', 4));
  } else if (ssrc != port.remote_ssrc && !port.last_rtp_time.empty()) {
    if (rtimestamp_diff_ms(arrival, port.last_rtp_time) < adopt_after_ms) {
      if (++port.foreign_packets > foreign_log_every) {
        if (log_wanted_domain(log_media, 5, port.domain_id))
          log_port(port, 5,
                   str_format("Ignoring media from %s (0x%h)",
                              str::arg_str(ip_port_to_str(source)), str::arg_str(ssrc)));
        port.foreign_packets = 0;
      }
      return;
    }
    new_source = true;
  }

  uint32_t const old = static_cast<uint32_t>(port.rx_seq);
  uint32_t const seq16 = get16(datagram, 2);
  uint32_t seq = 0;
  if (port.remote_key.empty()) {
    pkt.payload = datagram.midstr(header, length - header);
    if (new_source) {
      seq = seq16;
    } else {
      // Wrap-aware: the number nearest the highest one so far.
      seq = (old & 0xFFFF0000u) | seq16;
      int32_t const delta = static_cast<int32_t>(seq - old);
      if (delta < -32768) seq += 0x10000;
      else if (delta > 32768 && seq >= 0x10000) seq -= 0x10000;
    }
  } else {
    uint64_t index = 0;
    bool const ok =
        new_source ? port.srtp.receive.unprotect_rtp_new_source(datagram, header, pkt.payload, index)
                   : port.srtp.receive.unprotect_rtp(datagram, header, pkt.payload, index);
    if (!ok) {
      count_auth_failure(port);
      return;
    }
    seq = static_cast<uint32_t>(index);
  }
  if (first_packet) port.remote_ssrc = ssrc;
  if (new_source) {
    if (log_wanted_domain(log_media, 5, port.domain_id))
      log_port(port, 5, str_format("Tuning to new SSRC from %s", str::arg_str(ip_port_to_str(source))));
    port.remote_ssrc = ssrc;
    port.foreign_packets = 0;
  }
  port.rx_seq = static_cast<int>(seq);

  // Source latching: media goes back where it comes from (NAT); under SRTP
  // only a verified packet gets here.
  if (source != port.rtp_source) {
    port.rtp_source = source;
    static_cast<void>(update_rtp_destination(port));
  }
  port.peer_address = source;
  port.media.packets_received++;
  port.media.bytes_received += length;
  port.received_rtp = 1;
  port.rx_codec = pkt.codec;

  pkt.rtp_timestamp = get32(datagram, 4);
  pkt.timestamp_text = datagram.midstr(4, 4);
  port.xr.update_jitter(pkt.rtp_timestamp, static_cast<uint32_t>(rtimestamp_to_samples(arrival)));
  port.last_rtp_time = arrival;
  if (port.do_rtcp_xr())
    port.xr.add_packet(seq, pkt.rtp_timestamp, static_cast<uint32_t>(arrival_samples));
  // A copy of the last packet is counted, nothing more. The first packet
  // of a stream is never one, whatever its number.
  if (seq == old && !first_packet && !new_source) return;

  str const& payload = pkt.payload;
  if (port.rx_event_pt == -1 && payload.length() == 4 && byte_at(payload, 0) <= 11) {
    if (log_wanted_domain(log_media, 7, port.domain_id))
      log_port(port, 7, str_format("Received RFC4733 DTMF on codec %d", str::arg_int(pkt.payload_type)));
    port.rx_event_pt = pkt.payload_type;
  }
  pkt.event = pkt.payload_type == port.rx_event_pt;

  bool const detectors = port.fax_detection || (port.inband_dtmf && port.rx_event_pt == -1);
  bool const audio_needed = detectors || port.hangup_tone_detection || !port.recordings.empty() ||
                            !port.listeners.empty() || port.conference != 0;
  str const audio = audio_needed ? decode_in_order(port, seq, pkt.codec, payload, new_source) : str();

  if (pkt.event && payload.length() >= 4 && pkt.rtp_timestamp != port.last_event_ts) {
    int const key = byte_at(payload, 0);
    if (port.analyse_dtmf) report_dtmf(port, key);
    port.last_event_ts = pkt.rtp_timestamp;
    relay_dtmf_info(port, key);
  }

  if (detectors && !audio.empty()) {
    port.dtmf_detector.feed(audio);
    str const keys = port.dtmf_detector.get_dtmf_nums();
    for (int i = 0; i < keys.length(); i++) {
      char const c = keys[i];
      if (c == ' ' || c == '?') continue;
      if (c == 'F' && port.fax_detection) {
        report_dtmf(port, 'F');
      } else if (port.inband_dtmf) {
        int const key = relay_key_of(c);
        if (port.analyse_dtmf) report_dtmf(port, key);
        relay_dtmf_info(port, key);
      }
    }
    bool wants_events = false;
    for (int k : port.linked_ports) {
      call_port const* d = get_call_port(k);
      wants_events |= in_use(d) && d->dtmf_as_events;
    }
    // One conversion per packet, however many linked ports take it.
    if (wants_events) {
      str const event = inband_event_payload(port, pkt.rtp_timestamp, audio.length());
      if (!event.empty()) {
        pkt.event = true;
        pkt.codec = codec_telephone_event;
        pkt.payload = event;
        pkt.rtp_timestamp = port.event_timestamp;
        pkt.timestamp_text.clear();
        put32(pkt.timestamp_text, port.event_timestamp);
      }
    }
  }

  if (port.hangup_tone_detection && !audio.empty() && !port.hangup_tone) {
    port.tone_detector.process(audio);
    if (port.tone_detector.disconnected()) {
      port.hangup_tone = 1;
      port.rtp_timeout = 0;
      port.rtp_timer.callback(sip_timeout_queue, ms_to_ns(10), callback_argument(rtp_hangup, port.index));
    }
  }

  if ((!port.recordings.empty() || !port.listeners.empty()) && !audio.empty())
    for (int at = 0; at < audio.length(); at += audio_frame_bytes)
      call_hook(legs_receive_hook, &legs_receive_hooks::push_received_frame, port,
                audio.midstr(at, audio_frame_bytes));

  if (port.conference != 0 && !port.muted) {
    auto mix = conferences.find(port.conference);
    if (mix != conferences.end() && mix->second.hears(port.conf_moderator != 0)) {
      if (pkt.payload_type == port.rx_event_pt) {
        if (payload.length() >= 2 && (byte_at(payload, 1) & 0x80))
          mix->second.reset_part(port.index);
      } else {
        for (int at = 0; at + audio_frame_bytes <= audio.length(); at += audio_frame_bytes)
          mix->second.push(port.index, audio.midstr(at, audio_frame_bytes));
      }
    }
  }

  relay_to_linked_ports(port, pkt, arrival);
}

}  // namespace vantrel
