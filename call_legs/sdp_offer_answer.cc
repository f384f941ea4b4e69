// Applying a peer's session description to a call port, and the helpers of
// the offer/answer exchange.
#include "call_legs/sdp_offer_answer.h"

#include <string_view>

#include "call_legs/call_port.h"
#include "call_legs/fax.h"
#include "call_legs/port_table.h"
#include "call_legs/reinvite.h"
#include "call_legs/session_hooks.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

// SRTP master key and salt of the AES-CM suites (RFC 4568 section 6.2).
constexpr int srtp_key_bytes = 30;
constexpr int srtp_master_key_bytes = 16;
// A packet time must fit the outgoing buffer: 15 frames of 10 ms.
constexpr int max_ptime_ms = 150;

void log_port(call_port const& port, int level, str const& message) {
  log_line_domain(log_media, level, port.domain_id, message);
}

bool is_rtp_protocol(str const& protocol) {
  return protocol == "RTP/AVP" || protocol == "RTP/SAVP" || protocol == "RTP/SAVPF";
}

// In-band DTMF by the port's mode: "false" never, "true" always, otherwise
// when the peer's payload map has no telephone-event.
void take_dtmf_mode(call_port& port) {
  if (port.dtmf_mode == "false") {
    port.inband_dtmf = 0;
  } else if (port.dtmf_mode == "true") {
    port.inband_dtmf = 1;
  } else {
    port.inband_dtmf = port.payload_map.payload_type_of(codec_telephone_event) < 0;
  }
}

// The name of an attribute line "a=name:value" and its value.
bool split_attribute(str const& line, str& name, str& value) {
  if (line.length() < 2 || line[0] != 'a' || line[1] != '=') return false;
  str rest = line.midstr(2);
  int colon = rest.find(":");
  if (colon < 0) {
    name = rest;
    value = str();
  } else {
    name = rest.leftstr(colon);
    value = rest.midstr(colon + 1);
  }
  return true;
}

// A payload type of an rtpmap or format: a number 0 to 127, else -1.
int payload_type_value(str const& text) {
  if (text.empty() || !text.is_number() || text.length() > 3) return -1;
  int v = text.to_int();
  return v >= 0 && v <= 127 ? v : -1;
}

// The transport port of a media line: digits, optionally followed by "/"
// and a count of ports (RFC 4566 §5.14), 0 to 65535 (0 declines the
// stream, RFC 3264 §5.1); -1 for anything else, so that no arithmetic is
// ever done on an out-of-range number.
int media_port_value(str const& text) {
  std::string_view v = text.view();
  size_t const slash = v.find('/');
  if (slash != std::string_view::npos) v = v.substr(0, slash);
  if (v.empty() || v.size() > 5) return -1;
  int value = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value <= 65535 ? value : -1;
}

// The port of an "a=rtcp:" value (RFC 3605): 1 to 65535, else -1.
int rtcp_port_value(str const& value) {
  str const first = value.trim(" \t\r\n").word(0, ' ');
  if (first.find("/") >= 0) return -1;
  int const port = media_port_value(first);
  return port >= 1 ? port : -1;
}

// Third blank-separated word of a connection line "c=IN IP4 addr".
str connection_line_address(str const& line) { return line.midstr(2).trim(" \t\r\n").word(2, ' '); }

// Every static format with a codec in the default map, then every rtpmap
// line whose codec has no payload type yet. `log_index` >= 0 logs each pair.
void enter_payload_pairs(call_port& port, m_line const& line, bool log_pairs) {
  for (str const& format : line.formats) {
    int pt = payload_type_value(format);
    if (pt < 0 || pt > 95) continue;
    int codec = default_codec_of(pt);
    if (codec < 0) continue;
    if (log_pairs && log_wanted_domain(log_media, 8, port.domain_id)) {
      log_port(port, 8,
               str_format("Call port %d: Added predefined codec %d (mapped to %d)", str::arg_int(port.index),
                          str::arg_int(codec), str::arg_int(pt)));
    }
    port.payload_map.add(pt, codec);
  }
}

void enter_rtpmap(call_port& port, str const& value, bool log_pairs) {
  str v = value.trim(" \t\r\n");
  int pt = payload_type_value(v.word(0, ' '));
  str name = v.words_from(1, ' ').trim(" \t");
  if (pt < 0 || name.empty()) return;
  int codec = codec_number(name);
  if (codec < 0) return;  // the registry refused the name: no pair
  if (port.payload_map.payload_type_of(codec) >= 0) return;
  if (log_pairs && log_wanted_domain(log_media, 8, port.domain_id)) {
    log_port(port, 8,
             str_format("Call port %d: Added rtpmap codec %d (mapped to %d)", str::arg_int(port.index),
                        str::arg_int(codec), str::arg_int(pt)));
  }
  port.payload_map.add(pt, codec);
}

void log_codec_chosen(call_port const& port) {
  if (!log_wanted_domain(log_media, 6, port.domain_id)) return;
  log_port(port, 6,
           str_format("Call-leg %d: Codec %s is chosen for call id %s", str::arg_int(port.index),
                      str::arg_str(codec_name(port.send_codec)), str::arg_str(port.call_id)));
}

void set_send_codec(call_port& port, int codec) {
  call_hook(legs_session_hook, &legs_session_hooks::set_send_codec, port, codec);
}

// Step of the ordinary case: the SRTP key of the first acceptable crypto
// value of the audio line.
void take_crypto(call_port& port, m_line const& line) {
  for (str const& value : line.get_attributes("crypto")) {
    crypto_offer offer;
    if (!parse_crypto_value(value, offer)) continue;
    port.crypto_suite = offer.suite;
    port.media_profile = line.protocol;
    port.crypto_tag = offer.tag;
    if (offer.key != port.remote_key) {
      port.remote_key = offer.key;
      port.srtp.receive.set_key(offer.key.leftstr(srtp_master_key_bytes), offer.key.midstr(srtp_master_key_bytes),
                                str('\0', 4));
    }
    int tag = srtp_suite_tag_length(offer.suite);
    port.srtp.receive.set_tag_length(tag);
    port.srtp.send.set_tag_length(tag);
    // A line without MKI means packets without one: an MKI length left from
    // an earlier description would cut the tail off every packet.
    port.srtp.receive.rx_mki = offer.has_mki ? offer.mki : 0;
    port.srtp.receive.rx_mki_length = offer.has_mki ? offer.mki_length : 0;
    return;
  }
}

void take_ptime(call_port& port, str const& value) {
  port.ptime = value;
  port.packet_time = value.trim(" \t\r\n").to_int();
  if (port.packet_time > 0 && port.packet_time % 10 == 0 && port.packet_time <= max_ptime_ms) {
    if (log_wanted_domain(log_media, 7, port.domain_id)) {
      log_port(port, 7, str_format("Set packet length to %d", str::arg_int(port.packet_time)));
    }
    return;
  }
  log_port(port, 4, str_format("Cannot process ptime %s", str::arg_str(value)));
  str size = ctrl_read_registry(setting::packet_size);
  port.packet_time = size.empty() ? 20 : size.to_int();
  port.ptime.clear();
}

// The relay of a description to the linked ports' peers, with transparent
// streams for fax and video.
void relay_description(call_port& port, sdp const& description) {
  port.relay_sdp = description;
  // The parsed description keeps its direction apart from the attribute
  // lines; the relayed text must still carry it (a held call stays held).
  for (m_line& m : port.relay_sdp.media_lines) {
    if (!m.direction.empty()) m.attributes.push_back(m.direction);
  }
  port.relay_state = port.relay_state == 2 ? 3 : 2;
  str const session_address = parse_ip_adr(port.relay_sdp.connection_address);
  for (m_line& m : port.relay_sdp.media_lines) {
    int const media_port = media_port_value(m.port);
    if (media_port <= 0) continue;
    str address = session_address;
    media_connection_address(m.attributes, address);
    int kind = media_line_kind(m);
    if (address.empty() || kind == 0) continue;
    call_hook(legs_session_hook, &legs_session_hooks::set_transparent_destination, port, kind,
              ip_port(address, media_port));
    str const bind = address.length() == 16 ? str('\0', 16) : str('\0', 4);
    call_hook(legs_session_hook, &legs_session_hooks::open_transparent_stream, port, kind, port, bind);
    for (int linked : port.linked_ports) {
      call_port* other = get_call_port(linked);
      if (!other) continue;
      int local = call_hook(legs_session_hook, &legs_session_hooks::open_transparent_stream, *other, kind,
                            static_cast<call_port const&>(port), bind);
      if (local > 0) m.port = str(local, 0);
    }
  }
  use_local_placeholders(port.relay_sdp);
  for (int linked : port.linked_ports) {
    call_port* other = get_call_port(linked);
    if (!other) continue;
    other->relay_state = port.relay_state;
    update_session(*other);
  }
}

}  // namespace

int parse_crypto_value(str const& value, crypto_offer& out) {
  str v = value.trim(" \t\r\n");
  str tag = v.word(0, ' ');
  str suite = v.word(1, ' ');
  str params = v.words_from(2, ' ').trim(" \t");
  if (!tag.is_number() || tag.length() > 9) return 0;
  if (suite != "AES_CM_128_HMAC_SHA1_32" && suite != "AES_CM_128_HMAC_SHA1_80" &&
      suite != "AES_CM_128_HMAC_SHA1_0") {
    return 0;
  }
  if (params.length() < 7 || !params.leftstr(7).equal_nocase("inline:")) return 0;
  str key_params = params.midstr(7).word(0, ' ');
  str key = base64_decode(key_params.word(0, '|'));
  if (key.length() != srtp_key_bytes) return 0;
  crypto_offer r;
  r.tag = tag.to_int();
  r.suite = suite;
  r.key = key;
  // Fields after the key: an optional lifetime and an optional "MKI:length"
  // (RFC 4568 section 6.1); only the MKI field holds a colon.
  for (int i = 1;; i++) {
    str field = key_params.word(i, '|');
    if (field.empty()) break;
    int colon = field.find(":");
    if (colon < 0) continue;
    str mki = field.leftstr(colon);
    str length = field.midstr(colon + 1);
    if (!mki.is_number() || !length.is_number() || length.length() > 3 || mki.length() > 9) return 0;
    int n = length.to_int();
    if (n < 1 || n > 128) return 0;
    r.has_mki = 1;
    r.mki = mki.to_int();
    r.mki_length = n;
  }
  out = r;
  return 1;
}

int media_line_kind(m_line const& line) {
  if (line.media == "image" && line.protocol.equal_nocase("udptl")) return 1;
  if (line.media == "video" && (line.protocol == "RTP/AVP" || line.protocol == "RTP/SAVP")) return 2;
  return 0;
}

void media_connection_address(std::vector<str> const& attributes, str& address) {
  for (str const& line : attributes) {
    if (line.length() < 2 || line[0] != 'c' || line[1] != '=') continue;
    address = parse_ip_adr(connection_line_address(line));
  }
}

void use_local_placeholders(sdp& description) {
  description.connection_address = "{x-pre-adrs}";
  description.origin_address = "{x-pre-adrs}";
  for (m_line& m : description.media_lines) {
    if (m.media == "audio") m.port = "{x-pre-lport}";
    for (str& line : m.attributes) {
      if (line.length() >= 1 && line[0] == 'c') line = "c=IN {x-pre-ipv} {x-pre-adrs}";
    }
  }
}

void mark_offer_answer(call_port& port) {
  if (port.sdp_state == 4 || port.sdp_state == 5) {
    port.local_sdp_mark = sdp_state_answer;
  } else if (port.sdp_state == 3) {
    port.local_sdp_mark = sdp_state_offer;
  } else {
    port.local_sdp_mark.clear();
  }
}

void choose_codec_from_answer(call_port& port) {
  for (m_line const& m : port.local_sdp.media_lines) {
    if (m.media != "audio") continue;
    if (!m.formats.empty()) {
      int codec = port.payload_map.codec_of(payload_type_value(m.formats.front()));
      if (codec >= 0) {
        set_send_codec(port, codec);
        log_codec_chosen(port);
      }
    }
    port.payload_map.clear();
    enter_payload_pairs(port, m, false);
    str name, value;
    for (str const& line : m.attributes) {
      if (split_attribute(line, name, value) && name.equal_nocase("rtpmap")) enter_rtpmap(port, value, false);
    }
  }
}

bool media_ports_valid(sdp const& description, str& bad) {
  for (m_line const& m : description.media_lines) {
    if (media_port_value(m.port) < 0) {
      bad = m.port;
      return false;
    }
    str name, value;
    for (str const& line : m.attributes) {
      if (split_attribute(line, name, value) && name.equal_nocase("rtcp") && rtcp_port_value(value) < 0) {
        bad = value.trim(" \t\r\n");
        return false;
      }
    }
  }
  return true;
}

void retake_dtmf_mode(call_port& port) {
  for (m_line const& m : port.remote_sdp.media_lines) {
    if (m.media != "audio" || !is_rtp_protocol(m.protocol)) continue;
    take_dtmf_mode(port);
    return;
  }
}

int process_sdp(call_port& port, sdp const& description, bool crypto_allowed) {
  str bad;
  if (!media_ports_valid(description, bad)) {
    // Nothing of it is taken: the port keeps its state and destinations.
    log_port(port, 3,
             str_format("Call port %d: session description with media port %s refused", str::arg_int(port.index),
                        str::arg_str(bad.leftstr(20))));
    return 0;
  }
  port.sdp_state = port.sdp_state == 3 ? 2 : 1;
  // While the fax receiver runs, descriptions only move its UDPTL peer.
  if (port.fax_receiving) {
    take_t38_description(port, description);
    return 1;
  }
  // The peer's T.38 offer on an established dialog starts the receiver.
  if (take_t38_offer(port, description)) return 1;

  str const search_audio = ctrl_read_registry(setting::search_audio);
  if (!port.linked_ports.empty() && (search_audio == "true" || port.relay_state == 2)) {
    relay_description(port, description);
    return 1;
  }

  port.remote_sdp = description;
  port.payload_map.clear();
  port.sdp_dest.adr = parse_ip_adr(description.connection_address);
  int rtcp_port = -1;
  str rtcp_address;
  for (m_line const& m : description.media_lines) {
    if (m.media != "audio" || !is_rtp_protocol(m.protocol)) continue;
    // An answer only takes up the keying its offer proposed (RFC 4568
    // §5.1.2): a phone whose SRTP is optional may answer a plain offer with
    // a key of its own and still send plain RTP, which a receive key would
    // refuse packet by packet.
    bool const answer_to_plain_offer = port.sdp_state == 2 && port.local_key.empty();
    if (crypto_allowed && !answer_to_plain_offer) take_crypto(port, m);
    if (port.remote_key.empty()) port.local_key.clear();
    port.sdp_dest.port = media_port_value(m.port);
    enter_payload_pairs(port, m, true);
    str name, value;
    for (str const& line : m.attributes) {
      if (split_attribute(line, name, value)) {
        if (name.equal_nocase("rtpmap")) {
          enter_rtpmap(port, value, true);
        } else if (name.equal_nocase("ptime")) {
          take_ptime(port, value);
        } else if (name.equal_nocase("rtcp-xr")) {
          port.xr.parse_sdp_attribute(value.trim(" \t\r\n"));
        } else if (name.equal_nocase("rtcp")) {
          str v = value.trim(" \t\r\n");
          rtcp_port = rtcp_port_value(v);
          str ip_version = v.word(2, ' ');
          if (v.word(1, ' ').equal_nocase("IN") && (ip_version.equal_nocase("IP4") || ip_version.equal_nocase("IP6"))) {
            rtcp_address = parse_ip_adr(v.word(3, ' '));
          }
        }
      } else if (line.length() >= 2 && line[0] == 'c' && line[1] == '=') {
        port.sdp_dest.adr = parse_ip_adr(connection_line_address(line));
      }
    }
    for (str const& format : m.formats) {
      int codec = port.payload_map.codec_of(payload_type_value(format));
      if (codec < 0) continue;
      bool listed = false;
      for (int c : port.payload_map.order) listed = listed || c == codec;
      if (!listed) port.payload_map.order.push_back(codec);
    }
    take_dtmf_mode(port);
    if (port.sdp_state == 2 && !port.payload_map.order.empty()) {
      set_send_codec(port, port.payload_map.order.front());
      log_codec_chosen(port);
    }
    break;
  }

  if (port.sdp_dest.adr == str('\0', 4) && port.sdp_state == 1 && !port.via_web_gateway) {
    port.remote_sdp.set_audio_direction("sendonly");
  }
  // RTCP on the next port (RFC 3550 §11) only where there is one.
  port.rtcp_dest.port = rtcp_port > 0 ? rtcp_port : port.sdp_dest.port > 0 && port.sdp_dest.port < 65535 ? port.sdp_dest.port + 1 : 0;
  port.rtcp_dest.adr = !rtcp_address.empty() ? rtcp_address : port.sdp_dest.adr;
  call_hook(legs_session_hook, &legs_session_hooks::update_rtp_destination, port);
  return 1;
}

}  // namespace vantrel
