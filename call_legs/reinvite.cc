// re-INVITE, UPDATE and hold of a call port.
#include "call_legs/reinvite.h"

#include "call_legs/call_port.h"
#include "call_legs/codecs.h"
#include "call_legs/fax.h"
#include "call_legs/port_description.h"
#include "call_legs/port_table.h"
#include "call_legs/sdp_offer_answer.h"
#include "call_legs/session_hooks.h"
#include "config/settings.h"
#include "engine_control/dialog_events.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"

namespace vantrel {

namespace {

constexpr int srtp_master_key_bytes = 16;

void raise_version(call_port& port) {
  port.local_sdp.session_version = increment_number_text(port.local_sdp.session_version);
}

void key_send_context(call_port& port) {
  port.srtp.send.set_key(port.local_key.leftstr(srtp_master_key_bytes), port.local_key.midstr(srtp_master_key_bytes),
                         port.local_ssrc);
}

void arm_rtp_timeout(call_port& port, int setting_index) {
  call_hook(legs_session_hook, &legs_session_hooks::arm_rtp_timeout, port, rtp_timeout_seconds(setting_index));
}

void update_pass_through(call_port& port) {
  call_hook(legs_session_hook, &legs_session_hooks::update_pass_through, port);
}

void send_invite_response(call_port& port, int code, str const& reason, sdp const* body) {
  call_hook(legs_session_hook, &legs_session_hooks::send_invite_response, port, code, reason, body);
}

bool answered(call_port const& port) { return port.sdp_state == 4 || port.sdp_state == 5; }

// The peer takes UPDATE and the exchange may send it.
bool update_allowed(call_port const& port) {
  return port.peer_update && ctrl_read_registry(setting::support_update) != "false";
}

str peer_direction(call_port const& port) {
  str direction = port.remote_sdp.get_audio_direction();
  return direction.empty() ? str("sendrecv") : direction;
}

// The description `update_session` sends: the port's own, marked, or the
// one relayed from its linked port.
sdp session_body(call_port& port) {
  if (port.relay_state == 0) {
    mark_offer_answer(port);
    return port.local_sdp;
  }
  return relay_offer(port);
}

// A re-INVITE the port answers itself.
void answer_reinvite(call_port& port) {
  update_codecs(port);
  if (port.on_hold && !port.local_key.empty()) {
    // Leaving hold starts a new SRTP stream: new key, announced at once.
    port.local_key = random_bytes(30);
    refresh_crypto_lines(port);
    raise_version(port);
    key_send_context(port);
  }
  sdp const before = port.local_sdp;
  write_audio_line(port);
  if (port.local_sdp != before) raise_version(port);
  update_session(port);
  str const direction = peer_direction(port);
  out_dialog_hold(port.index, direction);
  if (direction == "recvonly" || direction == "sendonly" || direction == "inactive") {
    port.on_hold = 1;
    port.hold_rounds = 0;
    arm_rtp_timeout(port, setting::timeout_hold);
    update_pass_through(port);
    return;
  }
  if (port.on_hold && !port.local_key.empty()) {
    port.local_ssrc = random_bytes(4);
    port.tx_seq = 0x4000 + static_cast<int>(random_u32() & 0x7FFF);
    key_send_context(port);
  }
  port.on_hold = 0;
  port.audio_marker_sent = 0;
  for (int linked : port.linked_ports) {
    call_port* other = get_call_port(linked);
    if (!other || other->empty()) continue;
    if (call_port::outgoing_buffer* b = other->find_buffer(port.index, 0)) {
      // Frames queued before the hold would be played after it.
      while (b->out_size() > 0) b->pop_frame();
    }
  }
  arm_rtp_timeout(port, setting::timeout_connected);
  update_pass_through(port);
}

}  // namespace

int rtp_timeout_seconds(int setting_index) {
  int seconds = ctrl_read_registry(setting_index).to_int();
  return seconds < 10 ? 10 : seconds;
}

void handle_invite(call_port& port) {
  int const code = port.state_code;
  if (code >= 300) {
    send_invite_response(port, code, port.state_reason, nullptr);
  } else if (code >= 200) {
    if (!port.dialog_started) {
      call_hook(legs_session_hook, &legs_session_hooks::send_connected, port);
    } else if (port.relay_state != 0) {
      arm_rtp_timeout(port, setting::timeout_hold);
    } else if (!answer_t38_offer(port)) {
      answer_reinvite(port);
    }
  }
  port.dialog_started = 1;
}

void handle_update(call_port& port) {
  bool const has_body = !port.current_request.sdps.empty();
  if (has_body) {
    update_codecs(port);
    raise_version(port);
    write_audio_line(port);
    port.sdp_state = 5;
    choose_codec_from_answer(port);
    mark_offer_answer(port);
  }
  call_hook(legs_session_hook, &legs_session_hooks::send_response, port, 200, str("Ok"),
            has_body ? static_cast<sdp const*>(&port.local_sdp) : nullptr);
  port.current_request.clear();
}

void update_session(call_port& port) {
  int const code = port.state_code;
  if (code <= 100) return;
  if (code >= 300) {
    log_line_domain(log_sip, 8, port.domain_id,
                    str_format("Update: Don't update codecs because call is in state %d", str::arg_int(code)));
    return;
  }
  if (is_ringing_code(code) && port.ring_180) {
    send_invite_response(port, 180, str("Ringing"), nullptr);
    return;
  }
  if (port.relay_state == 0 && port.available_codecs.empty()) return;

  bool const provisional = code < 200;
  switch (port.sdp_state) {
    case 0:
    case 2:
    case 3:
      port.sdp_state = 3;
      break;
    case 1:
      port.sdp_state = provisional ? 4 : 5;
      break;
    case 4:
      if (provisional) break;
      port.sdp_state = 5;
      // The answer went out in a provisional response already: the final
      // response repeats it without choosing the codec again.
      if (!port.last_invite.empty()) {
        sdp const body = session_body(port);
        send_invite_response(port, code, port.state_reason, &body);
        return;
      }
      break;
    default:
      break;
  }

  if (port.relay_state == 0 && answered(port)) choose_codec_from_answer(port);

  sdp const body = session_body(port);
  if (!port.last_invite.empty()) {
    send_invite_response(port, code, port.state_reason, &body);
    return;
  }
  if (update_allowed(port)) {
    call_hook(legs_session_hook, &legs_session_hooks::send_dialog_request, port, str("UPDATE"), body);
  } else if (code >= 200) {
    port.dialog_started = 1;
    call_hook(legs_session_hook, &legs_session_hooks::send_dialog_request, port, str("INVITE"), body);
  }
}

sdp relay_offer(call_port& port) {
  sdp result;
  result.media_lines.clear();
  if (port.linked_ports.empty()) return result;
  call_port* linked = get_call_port(*port.linked_ports.begin());
  if (!linked) return result;
  raise_version(port);
  sdp& relayed = linked->relay_sdp;
  relayed.session_id = port.local_sdp.session_id;
  relayed.session_version = port.local_sdp.session_version;
  relayed.origin_user = "-";
  relayed.session_name = "-";
  use_local_placeholders(relayed);
  return relayed;
}

void send_reinvite(call_port& port) {
  if (port.linked_ports.size() != 1) {
    log_line_domain(log_sip, 5, port.domain_id, "Re-INVITE is not possible because there is no other side");
    return;
  }
  call_port* other = get_call_port(*port.linked_ports.begin());
  if (!other) return;
  bool const own_trunk = !port.trunk.empty();
  bool const other_trunk = !other->trunk.empty();
  call_port* sender = nullptr;
  if (!own_trunk && !other_trunk) {
    if (answered(port)) {
      sender = other;
    } else if (answered(*other)) {
      sender = &port;
    }
  } else if (own_trunk && !other_trunk) {
    sender = other;
  } else if (!own_trunk) {
    sender = &port;
  } else {
    log_line_domain(log_sip, 5, port.domain_id, "Re-INVITE on trunk");
    if (ctrl_read_registry(setting::trunk_reinvite) == "true") sender = &port;
  }
  if (!sender) {
    log_line_domain(log_sip, 5, port.domain_id, "Cannot perform Re-INVITE");
    return;
  }
  if (sender->sdp_state == 3 && !update_allowed(*sender)) {
    log_line_domain(log_sip, 5, port.domain_id,
                    "Cannot send Re-INVITE (offer has already been sent and UA does not support UPDATE)");
    return;
  }
  log_line_domain(log_sip, 7, port.domain_id, "Performing Re-INVITE");
  update_codecs(*sender);
  raise_version(*sender);
  write_audio_line(*sender);
  update_session(*sender);
}

}  // namespace vantrel
