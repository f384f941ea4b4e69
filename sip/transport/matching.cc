// Matching received messages to pending packets (by Call-ID, CSeq number,
// From tag and CSeq method; branches play no part).
#include "sip/transport/matching.h"

#include <vector>

#include "config/run_mutex.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/transport/hooks.h"
#include "sip/transport/internal/host_port.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/trying_answer.h"

namespace vantrel {

namespace {

void send_again(pending_packet& packet) {
  call_hook(transport_hook, &transport_hooks::send_a_packet, packet, str("Tr"));
}

// Rules for a response; -1 when this packet does not decide.
int response_rule(sip_message const& response, pending_packet& packet) {
  sip_message const& sent = packet.sent;
  if (sent.is_request && sent.method == "ACK" && response.cseq_method == "INVITE") {
    send_again(packet);  // a repeated 2xx we have acknowledged
    return 1;
  }
  if (sent.cseq_method != response.cseq_method) return -1;
  // Once answered, a packet stays answered: a provisional response that
  // arrives after the final one (reordered or repeated) must not turn the
  // transaction into a time-out.
  if (response.code >= 200) packet.answered = 1;
  packet.retransmit_timer.clear();
  if (answer_challenge_with_credentials(response, packet)) return 1;
  return response.code < 180 ? 1 : 0;
}

}  // namespace

int message_repetition(sip_message& message, str const&) {
  srv_run_mutex.must_own("message_repetition", __LINE__);
  str const tag = message.from.tag();
  // Numbers first: answering a challenge sends (and so indexes) new packets.
  std::vector<int> const numbers = pending_call_ids().numbers(message.call_id);
  // An INVITE with a later answer pending is that answer's to repeat (or,
  // while a 2xx is retransmitted, the leg's to ignore), never the 100's.
  bool invite_answered = false;
  for (int number : numbers) {
    auto p = pending_packets().find(number);
    if (p == pending_packets().end()) continue;
    pending_packet& packet = p->second;
    if (packet.sent.cseq != message.cseq || packet.sent.from.tag() != tag) continue;
    if (!packet.sent.is_request && packet.sent.cseq_method == "INVITE") invite_answered = true;
    if (!message.is_request) {
      int const result = response_rule(message, packet);
      if (result >= 0) return result;
      continue;
    }
    if (message.method == "ACK") {
      if (!packet.sent.is_request && packet.sent.code >= 200 && packet.sent.cseq_method == "INVITE") {
        packet.answered = 1;
        packet.retransmit_timer.clear();
      }
      continue;
    }
    // A packet that is not retransmitted has no retransmission timer to ask.
    if (!packet.sent.is_request && packet.sent.cseq_method == message.method &&
        (!packet.retransmit || !packet.retransmit_timer.pending())) {
      if (packet.transport.is_udp()) send_again(packet);
      return 1;
    }
  }
  if (message.is_request && !invite_answered && message.method == "INVITE")
    return repeat_trying(message);
  return 0;
}

int answer_challenge_with_credentials(sip_message const& response, pending_packet& packet) {
  if (response.code < 400 || response.code > 499) return 0;
  std::vector<str> challenges;
  for (auto const& h : response.find_other_headers(str("WWW-Authenticate"), str()))
    challenges.push_back(h.value);
  for (auto const& h : response.find_other_headers(str("Proxy-Authenticate"), str()))
    challenges.push_back(h.value);
  sip_message& sent = packet.sent;
  if (challenges.empty() || sent.auth_attempts > 0 || sent.auth_user.empty()) return 0;
  if (log_enabled(log_sip, 8))
    log_line(log_sip, 8,
             str_format("Answer challenge with username %s", str::arg_str(sent.auth_user)));
  sip_message copy = sent;
  copy.vias.clear();
  copy.branch.clear();
  copy.remove_other_header(str("Authorization"), str());
  copy.remove_other_header(str("Proxy-Authorization"), str());
  sent.auth_attempts++;
  copy.auth_attempts = sent.auth_attempts;
  if (!call_hook(registrar_hook, &registrar_hooks::answer_challenge, response, copy,
                 copy.auth_user, copy.auth_password, copy.port_index))
    return 0;
  str destinations;
  if (packet.transport.valid()) {
    destinations = str_format("%s %s %d %s", str::arg_str(packet.transport.serialize()),
                              str::arg_str(step_address(packet.destination.adr)),
                              str::arg_int(packet.destination.port),
                              str::arg_str(packet.connection_key));
    copy.destinations = destinations;
  }
  if (copy.method == "INVITE") {
    sip_message ack(str("ACK"), response.from, response.to, response.call_id, str("ACK"));
    ack.routes = sent.routes;
    ack.strict_route = sent.strict_route;
    ack.uri = sent.uri;
    ack.port_index = sent.port_index;
    ack.domain = sent.domain;
    ack.cancel_of_invite = 1;
    ack.destinations = destinations;
    ack.socket = sent.socket;
    send_packet(ack);
  }
  send_packet(copy);
  return 1;
}

}  // namespace vantrel
