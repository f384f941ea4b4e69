// Responses to the port's own requests: see own_responses.h.
#include "call_legs/own_responses.h"

#include <vector>

#include "call_legs/answers.h"
#include "call_legs/call_port.h"
#include "call_legs/in_dialog.h"
#include "call_legs/outgoing_invite.h"
#include "call_legs/port_table.h"
#include "call_legs/route_set.h"
#include "call_legs/sdp_offer_answer.h"
#include "call_legs/session_hooks.h"
#include "engine_control/dialog_events.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/message/quoting.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/trunk.h"
#include "sip/transport/datagram_queue.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {

namespace {

void note(call_port const& port, int category, int level, str const& message) {
  if (log_wanted_domain(category, level, port.domain_id))
    log_line_domain(category, level, port.domain_id, message);
}

str call_line(char const* format, call_port const& port) {
  return str_format(format, str::arg_str(port.call_id));
}

// The comma-separated items of every header of that name, trimmed.
std::vector<str> list_items(sip_message const& message, char const* name, char const* compact) {
  std::vector<str> items;
  for (str const& value : message.get_other_headers(str(name), str(compact), 0, ',')) {
    str rest = value;
    while (!rest.empty()) {
      int const comma = rest.find(str(","));
      items.push_back((comma < 0 ? rest : rest.leftstr(comma)).trim(str(" \t")));
      rest = comma < 0 ? str() : rest.midstr(comma + 1);
    }
  }
  return items;
}

bool requires_100rel(sip_message const& response) {
  for (str const& item : list_items(response, "Require", ""))
    if (item.equal_nocase("100rel")) return true;
  return false;
}

// The first 18x or 2xx fixes the setup delay and the trunk's failure count
// of that moment (which then starts again).
void note_setup_delay(call_port& port, int code) {
  if (code < 180 || code > 299 || port.vq_ring_state != "NR") return;
  if (!port.vq_request_time.empty())
    port.vq_setup_delay = rtimestamp_diff_ms(rtimestamp::now(), port.vq_request_time);
  port.vq_ring_state = "RG";
  if (!port.trunk.empty() && port.trunk != "0") {
    port.vq_fail_count = get_service_access_fail_count(port.trunk);
    reset_service_access_fail_count(port.trunk);
  }
}

void clear_open_request(call_port& port, sip_message const& response) {
  if (!port.sent_request.empty() && response.cseq_method == port.sent_request.method) {
    note(port, log_sip, 7, call_line("Call %s: Clear last request", port));
    port.sent_request = sip_message();
  } else if (!port.sent_invite.empty() && response.cseq_method == port.sent_invite.method) {
    note(port, log_sip, 7, call_line("Call %s: Clear last INVITE", port));
    port.sent_invite = sip_message();
  } else {
    note(port, log_sip, 8, call_line("Call %s: Response does not correspond to open request", port));
  }
}

// Authentication-Info: nextnonce="..." gives the nonce of the port's next
// credentials.
void take_next_nonce(call_port& port, sip_message const& response) {
  str const info = response.get_other_header(str("Authentication-Info"), str());
  if (info.empty()) return;
  str const next = get_list_parameter(info, str("nextnonce"), ',');
  if (!next.empty()) port.challenge.nonce = next;
}

void update_pass_through_all(call_port& port) {
  call_hook(legs_session_hook, &legs_session_hooks::update_pass_through, port);
  for (int k : port.linked_ports)
    if (call_port* linked = get_call_port(k); linked && !linked->empty())
      call_hook(legs_session_hook, &legs_session_hooks::update_pass_through, *linked);
}

void report(call_port const& port, sip_message const& response) {
  str const state = response.sdps.empty() ? str() : response.sdps.front().get_audio_direction();
  str const redirect = response.contacts.size() == 1 ? response.contacts.front().serialize() : str();
  out_dialog_response(port.index, response.code, response.reason, response.cseq,
                      response.cseq_method, state, redirect, response.sdps.empty() ? 0 : 1);
}

// 3xx to a port that accepts redirects, with exactly one target: the INVITE
// goes again to that target alone, with the port's credentials.
bool follow_redirect(call_port& port, sip_message& response) {
  if (!port.accept_redirect || response.contacts.size() != 1 || response.code >= 400) return false;
  note(port, log_sip, 5, str("Redirecting call"));
  response.code = 299;
  call_port::route_set target;
  target.routes.emplace_back(response.contacts.front().addr_spec());
  port.route_sets[str()] = target;
  port.remote_party.clear_tag();
  port.outbound_proxy.clear();
  send_invite(port);
  return true;
}

}  // namespace

void handle_call_port_response(call_port& port, sip_message& response) {
  int const code = response.code;
  note_setup_delay(port, code);
  if (code >= 300 && response.local_timeout && response.cseq_method == "INVITE") send_cancel(port);
  if (code >= 200) clear_open_request(port, response);
  static_cast<void>(process_message_sdp(port, response));
  note_peer_capabilities(port, response);
  take_next_nonce(port, response);
  if (response.cseq_method == "INVITE")
    handle_invite_response(port, response);
  else
    clear_last_request(port);
}

void handle_invite_response(call_port& port, sip_message& response) {
  learn_route_set(port, response);
  str const tag = response.to.tag();
  if (requires_100rel(response)) {
    str const rseq = response.get_other_header(str("RSeq"), str()).trim(str(" \t"));
    send_prack(port, tag,
               str_format("%s %u %s", str::arg_str(rseq), str::arg_unsigned_int(response.cseq),
                          str::arg_str(response.cseq_method)));
  }

  int const code = response.code;
  if (code >= 200 && code <= 299) {
    port.ring_timer.clear();
    if (!port.disconnected) {
      port.connect_time = rtimestamp::now();
      port.remote_party.set_tag(tag);
      send_ack_for_success(port, tag);
      if (port.srtp_on && port.remote_key.empty()) {
        send_bye(port, tag);
        note(port, log_media, 5, str("Did not receive a SRTP key, sending 415 Unsupported Media Type"));
        out_dialog_response(port.index, 415, str("Unsupported Media Type"), response.cseq,
                            response.cseq_method, str(), str(), 0);
      }
      note(port, log_media, 7, str("Determine pass-through mode after receiving response"));
      update_pass_through_all(port);
    } else {
      note(port, log_sip, 7, call_line("Call %s disconnected, sending BYE", port));
      send_ack_for_success(port, tag);
      send_bye(port, tag);
    }
    port.invite_pending = 0;
  } else if (code >= 300) {
    if (!response.local_timeout) send_ack_for_failure(port, tag);
    port.invite_pending = 0;
    if (follow_redirect(port, response)) return;
  } else if (code == 180) {
    // The caller hears it before call control is told, before the engine
    // lock is let go, and before the 180's trace and timers.
    prompt_send_scope const prompt;
    if (relay_ringing(port)) send_queued_sip_datagrams();
  }
  report(port, response);
}

int process_message_sdp(call_port& port, sip_message const& message) {
  if (!message.sdps.empty()) {
    int const result = process_sdp(port, message.sdps.front(), message.transport.is_tls());
    if (message.is_request && port.relay_state != 0)
      send_packet(sip_message(100, str("Trying"), message));
    return result;
  }
  if (message.is_request) {
    if (message.method == "INVITE") port.local_sdp.init_origin();
    return 1;
  }
  if (message.code >= 300 && port.relay_state == 2) {
    note(port, log_sip, 5, str("Re-INVITE was rejected"));
    port.relay_state = 0;
    for (int k : port.linked_ports) {
      call_port* linked = get_call_port(k);
      if (!linked || linked->empty()) continue;
      linked->relay_state = 0;
      if (!linked->last_invite.empty())
        call_hook(legs_session_hook, &legs_session_hooks::send_invite_response, *linked, message.code,
                  message.reason, static_cast<sdp const*>(nullptr));
    }
  }
  return 1;
}

}  // namespace vantrel
