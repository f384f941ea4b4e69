// The state code of a call port and its answers to the peer.
#include "call_legs/answers.h"

#include <utility>
#include <vector>

#include "call_legs/call_port.h"
#include "call_legs/codecs.h"
#include "call_legs/in_dialog.h"
#include "call_legs/port_description.h"
#include "call_legs/port_life.h"
#include "call_legs/port_requests.h"
#include "call_legs/port_table.h"
#include "call_legs/reinvite.h"
#include "config/run_mutex.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/message/sdp.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/trunk.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {

hook_set<legs_invite_hooks> legs_invite_hook;

namespace {

str user_agent() { return ctrl_read_registry(setting::app_user_agent) + "/5.1.1"; }

// The headers every answer to an INVITE or UPDATE carries.
void add_answer_headers(sip_message& response) {
  response.add_other_header(str("Supported"), str("100rel, replaces, norefersub"));
  response.add_other_header(str("Allow-Events"), str("refer"));
  response.add_other_header(str("Allow"), str("INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE"));
  response.add_other_header(str("Accept"), str("application/sdp"));
  response.add_other_header(str("User-Agent"), user_agent());
}

void add_body(sip_message& response, sdp const& body) {
  response.content_type = "application/sdp";
  response.sdps.push_back(body);
}

// Reliable provisional answers are allowed unless the port's trunk is known
// and switched them off.
bool trunk_allows_100rel(call_port const& port) {
  srv_run_mutex.must_own("send_invite_response", __LINE__);
  if (port.trunk.empty()) return true;
  auto it = srvtrunks().find(port.trunk);
  return it == srvtrunks().end() || it->second.prack != 0;
}

void no_codec(call_port& port, char const* format) {
  port.state_code = 415;
  port.state_reason = "Unsupported Media Type";
  if (log_wanted_domain(log_media, 5, port.domain_id))
    log_line_domain(log_media, 5, port.domain_id, str_format(format, str::arg_str(port.call_id)));
  disconnect_call_port(port, "bye");
}

int invite_response(call_port& port, int code, str const& reason, sdp const* body) {
  if (port.last_invite.empty()) return 0;
  uint32_t const cseq = port.last_invite.cseq;
  if (is_repeated_final(port, code, cseq)) return 1;
  sip_message response(code, reason, port.last_invite);
  set_response_contact(port, response, port.last_invite);
  if (body) add_body(response, *body);
  add_answer_headers(response);
  if (code > 100 && code < 200 && port.peer_100rel && trunk_allows_100rel(port)) {
    // RFC 3262 §3: each reliable provisional answer to one INVITE takes the
    // next RSeq, so the peer does not drop a 183 after a 180 as a repeat.
    if (port.rseq == 0 || port.rseq_cseq != cseq) {
      port.rseq = 0;
      port.rseq_cseq = cseq;
    }
    port.rseq++;
    response.add_other_header(str("Require"), str("100rel"));
    response.add_other_header(str("RSeq"), str(static_cast<int>(port.rseq), 0));
  }
  if (!port.picture.empty())
    response.add_other_header(str("Call-Info"),
                              str_format("<%s>;purpose=icon", str::arg_str(port.picture)));
  response.timeout = port.invite_lifetime;
  // Only an answer carrying the description is the port's to time out: its
  // lost ACK ends the call.
  response.port_index = body ? port.index : -1;
  response.domain = port.domain_id;
  send_packet(std::move(response));
  return 0;
}

}  // namespace

void set_state_code(call_port& port, int code, str const& reason) {
  if (port.state_code >= 300 || (port.state_code >= 200 && code < 200)) return;
  if (port.ringing_relayed) {
    // Call control's state from before it heard of the relayed ringing.
    if (code < 180) return;
    port.ringing_relayed = 0;
  }
  if (log_wanted_domain(log_media, 8, port.domain_id))
    log_line_domain(log_media, 8, port.domain_id,
                    str_format("Call port %d: state code from %d to %d", str::arg_int(port.index),
                               str::arg_int(port.state_code), str::arg_int(code)));
  if (code > 1000) {
    code -= 1000;
    port.completed_elsewhere = 1;
  }
  int const old = port.state_code;
  port.state_code = code;
  port.state_reason = reason;
  replay_queued_requests(port);
  if (port.state_code == old) return;

  if (code < 200) {
    if (!port.incoming) {
      // Only the first code sends the INVITE; later provisional codes of a
      // port placing a call change nothing on the wire. The sender gives
      // the port its codecs and description (send_first_invite).
      if (old != 0) return;
      port.vq_request_time = rtimestamp::now();
      port.vq_ring_state = "NR";
      call_hook(legs_invite_hook, &legs_invite_hooks::send_invite, port);
      return;
    }
    refresh_session(port);
    if (port.available_codecs.empty()) no_codec(port, "Available codec list is empty for %s");
  } else if (code < 300) {
    if (port.incoming) send_connected(port);
  } else {
    disconnect_call_port(port, "bye");
  }
}

namespace {

void ring_relayed(call_port& caller, int from) {
  caller.ringing_pending = 0;
  if (log_wanted_domain(log_sip, 7, caller.domain_id))
    log_line_domain(log_sip, 7, caller.domain_id,
                    str_format("Call port %d: ringing relayed to call port %d",
                               str::arg_int(from), str::arg_int(caller.index)));
  caller.set_ring_180(true);
  set_state_code(caller, 180, str("Ringing"));
  // After the state code: the relay's own 180 has ended any earlier mark.
  caller.ringing_relayed = caller.state_code == 180 ? 1 : 0;
}

}  // namespace

int relay_ringing(call_port const& callee) {
  if (callee.incoming || callee.ringing_to < 0) return 0;
  call_port* caller = get_call_port(callee.ringing_to);
  if (!caller || caller->empty() || caller->call_id != callee.ringing_to_call_id) return 0;
  if (!caller->incoming || caller->state_code >= 180) return 0;
  if (!caller->state_known) {
    // Call control's first state of the caller is still on its way (the
    // phone was rung before call control finished the call's set-up).
    caller->ringing_pending = callee.index + 1;
    return 0;
  }
  ring_relayed(*caller, callee.index);
  return 1;
}

void ring_pending_relay(call_port& caller) {
  if (!caller.ringing_pending) return;
  int const from = caller.ringing_pending - 1;
  caller.ringing_pending = 0;
  if (caller.empty() || !caller.incoming || !caller.state_known || caller.state_code >= 180) return;
  ring_relayed(caller, from);
}

int send_invite_response(call_port& port, int code, str const& reason) {
  return invite_response(port, code, reason, nullptr);
}

int send_invite_response(call_port& port, int code, str const& reason, sdp const& body) {
  return invite_response(port, code, reason, &body);
}

void send_session_request(call_port& port, str const& method, sdp const& body) {
  sip_message request = dialog_request(port, method);
  add_answer_headers(request);
  add_body(request, body);
  send_dialog_request(port, std::move(request));
}

void send_connected(call_port& port) {
  refresh_session(port);
  if (!port.available_codecs.empty()) {
    port.connect_time = rtimestamp::now();
    return;
  }
  no_codec(port, "send_connected: available codec list is empty for %s");
}

void refresh_session(call_port& port) {
  if (port.available_codecs.empty()) {
    update_codecs(port);
    if (port.available_codecs.empty()) return;
  }
  if (port.local_sdp.media_lines.empty() || port.local_sdp.media_lines.front().formats.empty())
    write_audio_line(port);
  update_session(port);
}

void answer_request(call_port& port, int code, str const& reason, uint32_t cseq,
                    str const& method, str const& header_name, str const& header_value) {
  sip_message& request = port.current_request;
  if (request.empty() || request.cseq != cseq || request.method != method) return;
  sip_message response(code, reason, request);
  set_response_contact(port, response, request);
  response.add_other_header(str("User-Agent"), user_agent());
  if (!header_name.empty()) response.add_other_header(header_name, header_value);
  send_packet(std::move(response));
  if (code >= 200) request.clear();
}

void send_session_response(call_port& port, int code, str const& reason, sdp const* body) {
  sip_message const& request = port.current_request;
  if (request.empty()) return;
  sip_message response(code, reason, request);
  set_response_contact(port, response, request);
  if (body) add_body(response, *body);
  add_answer_headers(response);
  send_packet(std::move(response));
}

void set_response_contact(call_port& port, sip_message& response, sip_message const&) {
  str const& policy_user = port.policy_user;
  int const at = policy_user.find(str("@"));
  bool const full_address = at >= 0 && at + 1 < policy_user.length();
  str const user = policy_user.empty() || full_address ? response.to.addr_spec().get_user()
                                                      : policy_user;
  port.local_contact.set_user(user);
  response.contacts.clear();
  response.contacts.emplace_back(port.local_contact);
}

void end_unanswered_call(call_port& port) {
  if (!port.incoming) {
    send_cancel(port);
    return;
  }
  if (port.last_invite.empty()) return;
  // Ended while still provisional (time-out, overload, reset): a final
  // status, or the caller would ring until its own timer gives up.
  if (port.state_code < 200) {
    port.state_code = 480;
    port.state_reason = "Temporarily Unavailable";
  }
  static_cast<void>(send_invite_response(port, port.state_code, port.state_reason));
}

}  // namespace vantrel
