// Stateless final answers: see direct_answer.h.
#include "sip/transport/direct_answer.h"

#include <string_view>

#include "foundation/address.h"
#include "sip/message/quoting.h"
#include "sip/message/sip_message.h"
#include "sip/transport/hooks.h"
#include "sip/transport/intake.h"
#include "sip/transport/internal/host_port.h"
#include "sip/transport/internal/top_via.h"
#include "sip/transport/packet_trace.h"
#include "sip/transport/sip_ports.h"

namespace vantrel {

namespace {

int send_at_once(sip_message& response) {
  str const socket = response.socket;

  if (socket.leftstr(4) == "udp:") {
    auto const it = sip_udp_sockets().find(socket);
    ip_port destination;
    if (it == sip_udp_sockets().end() || !via_udp_destination(response.vias.front(), destination))
      return 0;
    transport_type const udp(transport_type::udp);
    rewrite_top_via(response, "SIP/2.0/UDP ");
    str const text = sip_message::serialize(response, destination.adr, udp, 0);
    send_on_interface(socket, destination, text, udp);
    trace_sip_packet(response, transport_adr_to_str(udp, destination), str("Tx"), text);
    return 1;
  }

  // A connection's answer goes on that connection, its Via as received.
  if (socket.empty() || socket.leftstr(2) == "t:") return 0;
  int const kind = call_hook(transport_hook, &transport_hooks::connection_is_tls, socket);
  if (kind < 0) return 0;
  transport_type const transport(kind == 1 ? transport_type::tls : transport_type::tcp);
  str host, port_text;
  split_host_port(socket, host, port_text);
  ip_port const peer(parse_ip_adr(host), port_text.to_int());
  count_sip_packet_sent();
  str const text = sip_message::serialize(response, peer.adr, transport, 0);
  trace_sip_packet(response, transport_adr_to_str(transport, peer), str("Tx"), text);
  call_hook(transport_hook, &transport_hooks::connection_send, socket, text);
  return 1;
}

}  // namespace

int send_answer_at_once(sip_message& response) {
  if (response.is_request || response.vias.empty()) return 0;
  if (response.cseq_method == "INVITE" || response.cseq_method == "ACK") return 0;
  if (response.port_index >= 0 && response.port_index < 512) return 0;
  return send_at_once(response);
}

int send_refusal_at_once(sip_message& response) {
  if (response.is_request || response.vias.empty() || response.code < 300) return 0;
  if (response.cseq_method == "ACK") return 0;
  if (response.port_index >= 0 && response.port_index < 512) return 0;
  return send_at_once(response);
}

int via_udp_destination(str const& via, ip_port& destination) {
  str const sent_by = via.words_from(1, ' ').trim_left(' ').word(0, ';').trim(' ');
  static constexpr std::string_view names[] = {"maddr", "received", "rport"};
  str read[3];
  get_list_parameters(via.words_from(1, ';'), names, read, 3, ';');
  if (!read[0].empty()) return 0;
  str const& received = read[1];
  str const& rport = read[2];
  str host, port_text;
  split_host_port(sent_by, host, port_text);
  int port = 5060;
  if (!received.empty()) {
    host = received;
    int value = 0;
    if (decimal_value(port_text, value)) port = value;
  } else if (!port_text.empty()) {
    port = port_text.to_int();
  }
  if (!rport.empty()) port = rport.to_int();
  if (host.empty() || is_hostname(host) || port <= 0) return 0;
  destination = ip_port(parse_ip_adr(host), port);
  return 1;
}

}  // namespace vantrel
