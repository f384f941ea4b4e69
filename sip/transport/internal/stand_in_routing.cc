// Least routing and transmission: see stand_in_routing.h.
#include "sip/transport/internal/stand_in_routing.h"

#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/transport/hooks.h"
#include "sip/transport/intake.h"
#include "sip/transport/packet_trace.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/sip_ports.h"

namespace vantrel {

namespace {

// 4 for an IPv4 literal, 6 for an IPv6 literal (brackets allowed), else 0.
int literal_family(str const& host) {
  if (host.contains(':')) return 6;
  int dots = 0;
  for (int i = 0; i < host.length(); i++) {
    if (host[i] == '.') {
      dots++;
    } else if (host[i] < '0' || host[i] > '9') {
      return 0;
    }
  }
  return dots == 3 ? 4 : 0;
}

// The concrete step a "url" step names when its host is an address
// literal; empty when it needs a lookup.
str url_to_concrete(str const& text) {
  sip_uri const uri(text);
  str const host = uri.get_host();
  if (!literal_family(host)) return str();
  bool const secure = uri.get_scheme().equal_nocase("sips");
  str transport = uri.get_parameter(str("transport")).to_lower();
  if (transport.empty()) transport = secure ? "tls" : "udp";
  int port = uri.get_port().to_int();
  if (port <= 0) port = transport == "tls" ? 5061 : 5060;
  return str_format("%s %s %d", str::arg_str(transport), str::arg_str(host), str::arg_int(port));
}

}  // namespace

void stand_in_route_pending_packet(int number) {
  auto it = pending_packets().find(number);
  if (it == pending_packets().end()) return;
  pending_packet& packet = it->second;
  while (!packet.route_steps.empty()) {
    if (--packet.route_budget < 0) {
      packet.route_steps.clear();
      return;
    }
    str const step = packet.route_steps.front();
    str const kind = step.word(0, ' ');
    if (kind == "url") {
      str const concrete = url_to_concrete(step.words_from(1, ' '));
      packet.route_steps.pop_front();
      if (!concrete.empty()) packet.route_steps.push_front(concrete);
      continue;
    }
    if (kind == "a" || kind == "aaaa") {
      str const host = step.word(2, ' ');
      packet.route_steps.pop_front();
      if (literal_family(host) == (kind == "a" ? 4 : 6))
        packet.route_steps.push_front(str_format("%s %s %s", str::arg_str(step.word(1, ' ')),
                                                 str::arg_str(host),
                                                 str::arg_str(step.word(3, ' '))));
      continue;
    }
    int const taken = take_concrete_step(number, packet);
    if (taken == 2) return;
    if (taken == 1) continue;
    if (log_enabled(log_sip, 5))
      log_line(log_sip, 5,
               str_format("SIP: packet %d: step \"%s\" needs a name lookup, skipped",
                          str::arg_int(-number), str::arg_str(step)));
    packet.route_steps.pop_front();
  }
}

void stand_in_send_a_packet(pending_packet& packet, str const& direction) {
  sip_message& sent = packet.sent;
  if (!packet.transport.is_udp()) {
    if (log_enabled(log_sip, 5))
      log_line(log_sip, 5,
               str_format("SIP: no %s connection service, %s not sent",
                          str::arg_str(packet.transport.serialize()),
                          str::arg_str(ip_port_to_str(packet.destination))));
    return;
  }
  if (!sip_udp_sockets().count(packet.connection_key))
    packet.connection_key = sip_get_socket(packet.destination.adr, sent.domain);
  sent.socket = packet.connection_key;
  if (sent.is_request && !sent.vias.empty() && sent.vias.front().leftstr(12) == "SIP/2.0/XXX ")
    sent.vias.front() = str("SIP/2.0/UDP ") + sent.vias.front().midstr(12);
  int media_port = 0;
  if (sent.port_index >= 0 && sent.port_index < 512)
    media_port = call_hook(call_leg_hook, &call_leg_hooks::allocate_rtp_ports, sent.port_index);
  packet.text = sip_message::serialize(sent, packet.destination.adr, packet.transport, media_port);
  trace_sip_packet(sent, transport_adr_to_str(packet.transport, packet.destination), direction,
                   packet.text);
  send_on_interface(packet.connection_key, packet.destination, packet.text, packet.transport);
}

}  // namespace vantrel
