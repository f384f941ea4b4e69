// SIP intake: the one door of every received SIP text.
#include "sip/transport/intake.h"

#include <atomic>

#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "net/address_list.h"
#include "sip/message/request_faults.h"
#include "sip/message/sip_message.h"
#include "sip/transport/hooks.h"
#include "sip/transport/packet_trace.h"
#include "sip/transport/request_dispatch.h"

namespace vantrel {

namespace {

std::atomic<uint64_t> received_count{0};

void answer_keep_alive(sip_message const& request, str const& socket, ip_port const& source) {
  sip_message response(200, str("Keep Alive"), request);
  str const text = sip_message::serialize(response, source.adr, request.transport, 0);
  send_on_interface(socket, source, text, request.transport);
}

// Refuses a request whose text shows a fault (request_faults.h): it is
// answered at once, without a transaction (a repetition gets the same
// answer again), and never handled; a faulty ACK is only dropped. True when
// the request was refused.
bool refuse_faulty_request(sip_message& request, str const& socket, ip_port const& source, int datagram) {
  request_fault const fault = find_request_fault(request, datagram);
  if (!fault.code) return false;
  if (log_enabled(log_sip, 4))
    log_line(log_sip, 4,
             str_format("Refused %s request from %s: %d %s", str::arg_str(request.method),
                        str::arg_str(ip_port_to_str(source)), fault.code, str::arg_str(fault.reason)));
  if (request.method == "ACK") return true;
  if (request.to.tag().empty()) tag_request(request);
  sip_message response(fault.code, fault.reason, request);
  if (!fault.unsupported.empty()) response.add_other_header(str("Unsupported"), fault.unsupported);
  str const text = sip_message::serialize(response, source.adr, request.transport, 0);
  send_on_interface(socket, source, text, request.transport);
  return true;
}

}  // namespace

uint64_t sip_packets_received() { return received_count.load(std::memory_order_relaxed); }

bool parse_received(str const& socket, str const& text, ip_port const& source, str const& transport,
                    ip_port const* checked_source, sip_message& message) {
  if (text.length() <= 4) return false;
  str const& judged = checked_source ? checked_source->adr : source.adr;
  if (!bw_valid_source(judged, 1)) {
    if (log_enabled(log_sip, 9))
      log_line(log_sip, 9,
               str_format("Traffic from %s ignored", str::arg_str(ip_adr_to_str(judged, 1))));
    return false;
  }
  bool const datagram = transport.equal_nocase("udp");
  message.assign(text, datagram ? 1 : 0);
  message.address = source;
  message.transport = transport_type(transport);
  message.socket = socket;
  return true;
}

void receive_packet(str const& socket, str const& text, ip_port const& source, str const& transport,
                    int authenticated, ip_port const* checked_source) {
  sip_message message;
  if (parse_received(socket, text, source, transport, checked_source, message))
    dispatch_received(message, socket, text, source, transport, authenticated);
}

void dispatch_received(sip_message& message, str const& socket, str const& text,
                       ip_port const& source, str const& transport, int authenticated) {
  bool const datagram = transport.equal_nocase("udp");

  // Nothing is counted against the sender here: honest phones behind one
  // address send many requests before any of them authenticates. The
  // checks themselves count their failures (sip/registrar's digest checks).
  received_count.fetch_add(1, std::memory_order_relaxed);

  if (!message.is_request && (message.code < 100 || message.code > 699)) {
    if (log_enabled(log_sip, 8))
      log_line(log_sip, 8, str_format("Response with status %d dropped", message.code));
    return;
  }
  if (message.is_request && !message.vias.empty()) {
    if (message.method == "NOTIFY" && datagram &&
        message.get_other_header(str("Event"), str("o")).equal_nocase("keep-alive")) {
      answer_keep_alive(message, socket, source);
      return;
    }
    if (message.method == "PING") {
      answer_keep_alive(message, socket, source);
      return;
    }
    // Texts call control injects are our own and need no check.
    if (!authenticated && refuse_faulty_request(message, socket, source, datagram ? 1 : 0)) return;
  }

  str const local_tag = message.is_request ? message.to.tag() : message.from.tag();
  str const remote_tag = message.is_request ? message.from.tag() : message.to.tag();
  message.port_index = find_leg_port(message.call_id, local_tag, remote_tag);
  if (message.port_index >= 0 && message.port_index < 512) {
    message.domain = call_hook(call_leg_hook, &call_leg_hooks::leg_domain, message.port_index);
  }

  trace_sip_packet(message, transport_adr_to_str(message.transport, source), str("Rx"), text);

  if (call_hook(transport_hook, &transport_hooks::message_repetition, message, transport)) {
    log_line(log_sip, 9, str("Message repetition, packet dropped"));
    return;
  }
  if (message.is_request) {
    set_via_received(message, source);
    call_hook(transport_hook, &transport_hooks::travel_forward, message, text, authenticated);
  } else {
    call_hook(transport_hook, &transport_hooks::travel_backward, message);
  }
}

void refuse_unframed_request(str const& socket, str const& text, ip_port const& source,
                             str const& transport) {
  if (!bw_valid_source(source.adr, 1)) return;
  sip_message message;
  message.assign(text, 0);
  message.address = source;
  message.transport = transport_type(transport);
  message.socket = socket;
  if (message.is_request && !message.vias.empty())
    (void)refuse_faulty_request(message, socket, source, transport.equal_nocase("udp") ? 1 : 0);
}

}  // namespace vantrel
