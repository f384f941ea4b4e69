// Codec preference and the available codecs of a call port.
#include "call_legs/codecs.h"

#include <set>

#include "call_legs/call_port.h"
#include "call_legs/port_table.h"
#include "call_legs/sdp_offer_answer.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

// States in which the port knows its peer's description.
bool knows_peer(int sdp_state) {
  return sdp_state == 1 || sdp_state == 2 || sdp_state == 4 || sdp_state == 5;
}

// States in which the port is about to answer its peer's offer.
bool answering(int sdp_state) { return sdp_state == 1 || sdp_state == 4; }

void log_port(call_port const& port, int level, str const& message) {
  log_line_domain(log_media, level, port.domain_id, message);
}

}  // namespace

void set_codecs(call_port& port, str const& codec_text, bool lock, str const& dtmf_mode) {
  if (codec_text.empty()) {
    port.codec_prefs = default_codec_list();
  } else {
    port.codec_prefs.clear();
    str rest = codec_text.trim(" \t\r\n");
    while (!rest.empty()) {
      str word = rest.word(0, ' ');
      rest = rest.words_from(1, ' ').trim(" \t\r\n");
      int codec = parse_codec_word(word.trim(" \t\r\n"));
      if (codec < 0) continue;
      port.codec_prefs.push_back(codec);
    }
    port.codec_prefs.push_back(codec_telephone_event);
  }
  port.codec_lock = lock ? 1 : 0;
  if (dtmf_mode != port.dtmf_mode) {
    port.dtmf_mode = dtmf_mode;
    // The peer's description may have been taken under the mode before.
    retake_dtmf_mode(port);
  }
  if (log_wanted_domain(log_media, 7, port.domain_id)) {
    log_port(port, 7,
             str_format("Call port %d: Set codecs to \"%s\" preference count %d", str::arg_int(port.index),
                        str::arg_str(codec_text), str::arg_int(static_cast<int>(port.codec_prefs.size()))));
  }
}

void update_codecs(call_port& port) {
  port.available_codecs.clear();
  bool telephone_event = false;
  std::set<int> taken;
  auto take = [&](int codec) {
    taken.insert(codec);
    if (codec == codec_telephone_event) {
      telephone_event = true;
      return;
    }
    port.available_codecs.push_back(codec);
    if (log_wanted_domain(log_media, 9, port.domain_id)) {
      log_port(port, 9,
               str_format("Call port %d: Adding codec %s to available list", str::arg_int(port.index),
                          str::arg_str(codec_name(codec))));
    }
  };

  // While this port is about to answer, a codec of the other leg enters only
  // when this port's own peer offered it too: an answer may hold only codecs
  // of the offer (RFC 3264 section 6.1). When the port writes an offer, the
  // other leg's codecs simply come first.
  bool const restrict_to_own_peer = answering(port.sdp_state);
  if (port.codec_hint >= 0 && port.codec_hint < call_port_count) {
    call_port const* other = get_call_port(port.codec_hint);
    if (other && knows_peer(other->sdp_state)) {
      for (int codec : port.codec_prefs) {
        if (taken.count(codec)) continue;
        if (other->payload_map.payload_type_of(codec) < 0) continue;
        if (restrict_to_own_peer && port.payload_map.payload_type_of(codec) < 0) continue;
        take(codec);
      }
    }
  }

  for (int codec : port.codec_prefs) {
    if (knows_peer(port.sdp_state) && port.payload_map.payload_type_of(codec) < 0) {
      if (log_wanted_domain(log_media, 9, port.domain_id)) {
        log_port(port, 9,
                 str_format("Call port %d: Connected device does not support codec %s",
                            str::arg_int(port.index), str::arg_str(codec_name(codec))));
      }
      continue;
    }
    if (!taken.count(codec)) take(codec);
  }

  if (telephone_event && !port.available_codecs.empty()) port.available_codecs.push_back(codec_telephone_event);

  int const prefs = static_cast<int>(port.codec_prefs.size());
  if (port.available_codecs.empty()) {
    log_port(port, 3,
             str_format("Call port %d: update_codecs for %s: codec_preference size %d, available codecs list is empty",
                        str::arg_int(port.index), str::arg_str(port.call_id), str::arg_int(prefs)));
  } else if (log_wanted_domain(log_media, 9, port.domain_id)) {
    log_port(port, 9,
             str_format("Call port %d: update_codecs for %s: codec_preference size %d, available codecs size %d",
                        str::arg_int(port.index), str::arg_str(port.call_id), str::arg_int(prefs),
                        str::arg_int(static_cast<int>(port.available_codecs.size()))));
  }
}

}  // namespace vantrel
