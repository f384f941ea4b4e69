// The readers' per-port records and the state code of a port.
#include "engine_control/engine/port_control.h"

#include <deque>

#include "call_legs/call_port.h"
#include "call_legs/codecs.h"
#include "call_legs/in_dialog.h"
#include "call_legs/port_description.h"
#include "call_legs/rtp_send.h"
#include "call_legs/sdp_offer_answer.h"
#include "call_legs/session_hooks.h"
#include "engine_control/engine/outgoing_invite.h"
#include "foundation/hooks.h"
#include "sip/message/sip_message.h"
#include "sip/transport/hooks.h"

namespace vantrel {

namespace {

reader_port_state states[call_port_count];

// The answer to the port's pending INVITE through the ports' session entry.
void answer(call_port& port, int code, str const& reason, sdp const* body) {
  call_hook(legs_session_hook, &legs_session_hooks::send_invite_response, port, code, reason,
            body);
}

}  // namespace

reader_port_state& reader_state(call_port& port) {
  reader_port_state& st = states[port.index >= 0 && port.index < call_port_count ? port.index : 0];
  str const tag = port.local_party.tag();
  if (st.call_id != port.call_id || st.tag != tag) {
    st = reader_port_state{};
    st.call_id = port.call_id;
    st.tag = tag;
  }
  return st;
}

void reset_reader_states() {
  for (auto& st : states) st = reader_port_state{};
}

void set_reader_play_files(call_port& port, str const& list, int cache) {
  reader_port_state& st = reader_state(port);
  if (list == st.play_files) return;
  st.play_files = list;
  st.play_cache = cache;
}

void send_outgoing_invite(call_port& port) {
  reader_port_state& st = reader_state(port);
  static_cast<void>(allocate_rtp_ports(port));
  update_codecs(port);
  write_audio_line(port);
  port.sdp_state = 3;
  mark_offer_answer(port);

  sip_message invite = dialog_request(port, str("INVITE"));
  // The identity headers and the user header are the dialog builder's; only
  // the INVITE's own ones are added here.
  outgoing_invite_values v;
  v.trunk = port.trunk;
  v.accept_redirect = st.accept_redirect;
  v.diversion = port.diversion;
  v.related = port.related;
  v.picture = port.picture;
  for (namepair const& h : outgoing_invite_headers(v)) invite.add_other_header(h.name, h.value);
  invite.content_type = "application/sdp";
  invite.sdps.push_back(port.local_sdp);
  invite.timeout = port.invite_lifetime;
  port.invite_pending = 1;
  port.vq_request_time = rtimestamp::now();
  st.invite_sent = 1;
  send_dialog_request(port, invite);
}

void apply_state_code(call_port& port, int code, str const& reason) {
  reader_port_state& st = reader_state(port);
  leg_state_facts const facts{port.state_code, port.incoming, port.ring_180,
                              st.answered || !port.connect_time.empty(), st.invite_sent};
  state_code_change const c = decide_state_code(facts, code);
  if (c.applied) {
    port.state_code = c.code;
    port.state_reason = reason;
    if (c.completed_elsewhere) port.completed_elsewhere = 1;
    bool const needs_codec = c.send == state_send_provisional || c.send == state_send_ringing ||
                             c.send == state_send_answer;
    if (c.recompute_codecs || (port.incoming && needs_codec)) update_codecs(port);
    // An offer of the peer that leaves no codec cannot be answered.
    if (port.incoming && needs_codec && port.sdp_state == 1 && port.available_codecs.empty()) {
      port.state_code = 415;
      port.state_reason = "Unsupported Media Type";
      answer(port, 415, port.state_reason, nullptr);
    } else {
      switch (c.send) {
        case state_send_invite:
          send_outgoing_invite(port);
          break;
        case state_send_ringing:
          answer(port, 180, reason, nullptr);
          break;
        case state_send_provisional:
          write_audio_line(port);
          answer(port, c.code, reason, &port.local_sdp);
          break;
        case state_send_answer:
          st.answered = 1;
          call_hook(legs_session_hook, &legs_session_hooks::send_connected, port);
          break;
        case state_send_final:
          answer(port, c.code, reason, nullptr);
          break;
        case state_send_cancel:
          send_cancel(port);
          break;
        case state_send_bye:
          send_bye(port, port.remote_party.tag());
          break;
        default:
          break;
      }
    }
  }
  std::deque<sip_message> held;
  held.swap(st.admission.state_held);
  for (sip_message& r : held)
    call_hook(call_leg_hook, &call_leg_hooks::handle_call_port_request, port.index, r);
}

}  // namespace vantrel
