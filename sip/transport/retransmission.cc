// Retransmission over UDP, transaction time-outs, re-routing after a
// refused destination and the PRACK stop of a reliable provisional
// response.
#include "config/run_mutex.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "sip/transport/hooks.h"
#include "sip/transport/internal/host_port.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {

namespace {

constexpr int64_t ms = 1000000LL;

bool is_concrete(str const& word) {
  return word.equal_nocase("udp") || word.equal_nocase("tcp") || word.equal_nocase("tls");
}

// Moves the packet along its route steps until one is transmitted or a
// step needs routing.
void next_route_step(int number, pending_packet& packet) {
  while (!packet.route_steps.empty()) {
    int const taken = take_concrete_step(number, packet);
    if (taken == 0) call_hook(transport_hook, &transport_hooks::route_pending_packet, number);
    if (taken != 1) return;
  }
}

}  // namespace

int take_concrete_step(int number, pending_packet& packet) {
  if (packet.route_steps.empty()) return 0;
  str const step = packet.route_steps.front();
  str const kind = step.word(0, ' ');
  if (!is_concrete(kind)) return 0;
  packet.transport = transport_type(kind);
  packet.destination = ip_port(parse_ip_adr(step.word(1, ' ')), step.word(2, ' ').to_int());
  packet.route_steps.pop_front();
  if (packet.sent.method == "DISCOVER") {
    call_hook(registrar_hook, &registrar_hooks::add_to_trusted, packet.sent.trunk, packet.transport,
              packet.destination);
    return 1;
  }
  call_hook(transport_hook, &transport_hooks::send_a_packet, packet, str("Tx"));
  // Opening a connection releases srv_run_mutex for a moment: the packet
  // may be gone (or moved on) by now.
  auto again = pending_packets().find(number);
  if (again != pending_packets().end()) arm_retransmission(number, again->second);
  return 2;
}

void resend_packet(int number) {
  srv_run_mutex.must_own("resend_packet", __LINE__);
  auto it = pending_packets().find(number);
  if (it == pending_packets().end()) {
    if (log_enabled(log_sip, 0))
      log_line(
          log_sip, 0,
          str_format("resend_packet: Could not find packet with number %d", str::arg_int(-number)));
    return;
  }
  pending_packet& packet = it->second;
  if (packet.retransmit && !packet.destination.adr.empty() && packet.transport.is_udp() &&
      packet.sent.method != "DISCOVER") {
    bool const invite = packet.sent.is_request && packet.sent.method == "INVITE";
    if (invite || packet.interval_factor <= 7) packet.interval_factor *= 2;
    call_hook(transport_hook, &transport_hooks::send_a_packet, packet, str("Tr"));
    // The send may have ended the packet (an answer at once or a failed route).
    auto again = pending_packets().find(number);
    if (again == pending_packets().end()) return;
    again->second.retransmit_timer.callback(
        sip_timeout_queue, static_cast<int64_t>(again->second.interval_factor) * 500 * ms,
        callback_argument(resend_packet, number));
    return;
  }
  next_route_step(number, packet);
}

void pending_packet_timeout(int number) {
  srv_run_mutex.must_own("pending_packet_timeout", __LINE__);
  auto it = pending_packets().find(number);
  if (it == pending_packets().end()) return;
  // Work on a copy: travel_backward and the legs may send (and so add
  // packets) before this one is removed.
  sip_message const sent = it->second.sent;
  if (!it->second.answered) {
    if (sent.is_request && sent.method != "ACK") {
      sip_message response(408, str("Request Timeout"), sent);
      response.local_timeout = 1;
      call_hook(transport_hook, &transport_hooks::travel_backward, response);
    } else if (!sent.is_request && sent.cseq_method == "INVITE" && sent.port_index >= 0 &&
               sent.port_index < 512) {
      if (log_enabled(log_sip, 5))
        log_line(
            log_sip, 5,
            str_format("Did not receive ACK, disconnecting call %s", str::arg_str(sent.call_id)));
      if (!call_hook(call_leg_hook, &call_leg_hooks::connected, sent.port_index))
        call_hook(call_leg_hook, &call_leg_hooks::ack_timeout_release, sent.port_index);
      else
        call_hook(call_leg_hook, &call_leg_hooks::disconnect_call_port, sent.port_index,
                  str("timeout"));
    }
  }
  if (sent.method == "DISCOVER" && !sent.trunk.empty())
    call_hook(registrar_hook, &registrar_hooks::set_trunk_status, sent.trunk, 4);
  erase_pending_packet(number);
}

void on_connection_refused(str const& transport, ip_port const& destination) {
  srv_run_mutex.must_own("on_connection_refused", __LINE__);
  transport_type const kind(transport);
  // Collect first: routing may add or remove packets.
  std::vector<int> numbers;
  for (auto const& [number, packet] : pending_packets())
    if (packet.transport == kind && packet.destination == destination) numbers.push_back(number);
  // A refusal of an answer sent without a transaction (a flood's refused
  // calls from sources that never listen) finds nothing: one line a second
  // at most tells of those, not one per datagram.
  if (numbers.empty()) {
    static rtimestamp last_logged;  // srv_run_mutex held
    rtimestamp const now = rtimestamp::now();
    if (!last_logged.empty() && rtimestamp_diff_ms(now, last_logged) < 1000) return;
    last_logged = now;
    if (log_enabled(log_sip, 2)) log_line(log_sip, 2, str("Could not find packet for connection refused"));
    return;
  }
  if (log_enabled(log_sip, 5))
    log_line(log_sip, 5,
             str_format("Connection refused on %s:%s", str::arg_str(transport),
                        str::arg_str(ip_port_to_str(destination))));
  for (int number : numbers)
    if (pending_packets().count(number))
      call_hook(transport_hook, &transport_hooks::route_pending_packet, number);
}

void stop_message_repetition(str const& call_id, int cseq, str const& cseq_method) {
  srv_run_mutex.must_own("stop_message_repetition", __LINE__);
  for (int const number : pending_call_ids().numbers(call_id)) {
    auto p = pending_packets().find(number);
    if (p == pending_packets().end()) continue;
    sip_message const& sent = p->second.sent;
    if (sent.is_request || sent.code >= 200 || static_cast<int>(sent.cseq) != cseq ||
        sent.cseq_method != cseq_method)
      continue;
    p->second.retransmit_timer.clear();
    return;
  }
}

}  // namespace vantrel
