// Transmission of pending packets: the transport route steps and
// send_a_packet over a SIP UDP socket or a TCP/TLS connection (opened on
// demand for requests).
#include <string_view>
#include <utility>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "net/address_list.h"
#include "sip/message/sip_message.h"
#include "sip/transport/connection.h"
#include "sip/transport/connection_thread.h"
#include "sip/transport/datagram_queue.h"
#include "sip/transport/hooks.h"
#include "sip/transport/intake.h"
#include "sip/transport/internal/top_via.h"
#include "sip/transport/packet_trace.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/route.h"
#include "sip/transport/sip_ports.h"

namespace vantrel {

namespace {

void note(int level, str const& text) {
  if (log_enabled(log_sip, level)) log_line(log_sip, level, text);
}

// Transport step common part: 1 when transmitted, 0 to go on.
int send_step(int number, pending_packet& packet) {
  packet.set_error(500, str("Network Failure"));
  return take_concrete_step(number, packet) == 2 ? 1 : 0;
}

// Opens an outgoing connection for a request and queues its text.
void open_connection(pending_packet& packet, str const& name, int media_port, str const& direction)
    VANTREL_REQUIRES(srv_run_mutex);
void open_connection(pending_packet& packet, str const& name, int media_port,
                     str const& direction) {
  sip_message& sent = packet.sent;
  bool const secure = packet.transport.is_tls();
  tcp::connection socket;
  socket.connect(packet.destination, 1, 1);
  srv_run_mutex.must_own("send_a_packet", __LINE__);
  auto [it, added] = sip_connections().try_emplace(name, socket, 0);
  sip_connection& connection = it->second;
  connection.tls_flag = secure ? 1 : 0;
  connection.idle_timeout = sent.connection.empty() ? 60 : 3600;
  int const number = next_sip_thread_number();
  sip_thread_table()[number] = name;
  note(8, str_format("Received SIP connection %d from %s", str::arg_int(number),
                     str::arg_str(name)));
  int const maximum = ctrl_read_registry(setting::sip_threads).to_int();
  int const size = static_cast<int>(sip_thread_table().size());
  if (size >= maximum)
    note(3, str_format("Current number of SIP threads %d has reached maximum %d, further "
                       "connections will not be accepted",
                       str::arg_int(size), str::arg_int(maximum)));
  packet.text = sip_message::serialize(sent, packet.destination.adr, packet.transport, media_port);
  trace_sip_packet(sent, transport_adr_to_str(packet.transport, packet.destination), direction,
                   packet.text);
  if (secure) {
    tls& endpoint = connection.endpoint;
    endpoint.set_server_name(sent.uri.get_host());
    endpoint.set_alternative_name(packet.host_name);
    endpoint.set_domain(0);
    endpoint.set_description(
        str_format("SIP %s", str::arg_str(ip_port_to_str(packet.destination))));
    endpoint.verify_certs(true);
    endpoint.set_lowest_version(
        tls::parse_version_setting(ctrl_read_registry(setting::tls_lowest_version), tls_1_0));
    endpoint.start_client();
  }
  // The connection's thread writes it (encrypted on TLS) once it runs.
  (void)sip_connection_send(connection, packet.text);
  run_sip_connection(number);
}

}  // namespace

str rewritten_top_via(str const& via, char const* protocol) {
  // Already in that form: the common case keeps its text as it is.
  std::string_view const word(protocol);
  std::string_view const now = via.view();
  if (now.size() > word.size() && now.substr(0, word.size()) == word) {
    char const next = now[word.size()];
    if (next != ' ' && next != '\t' && next != '\r' && next != '\n') return via;
  }
  str const rest = via.trim_left(str(" \t\r\n"));
  int i = 0;
  while (i < rest.length() && rest[i] != ' ' && rest[i] != '\t' && rest[i] != '\r' &&
         rest[i] != '\n')
    i++;
  return str(protocol) + rest.midstr(i).trim_left(str(" \t\r\n"));
}

void rewrite_top_via(sip_message& sent, char const* protocol) {
  if (sent.vias.empty()) return;
  str& top = sent.vias.front();
  str rewritten = rewritten_top_via(top, protocol);
  if (rewritten.view().data() != top.view().data()) top = std::move(rewritten);
}

int send_udp_step(int number, pending_packet& packet, str const&) {
  return send_step(number, packet);
}
int send_tcp_step(int number, pending_packet& packet, str const&) {
  return send_step(number, packet);
}
int send_tls_step(int number, pending_packet& packet, str const&) {
  return send_step(number, packet);
}

void send_a_packet(pending_packet& packet, str const& direction) {
  sip_message& sent = packet.sent;
  int media_port = 0;
  if (sent.port_index >= 0 && sent.port_index < 512) {
    sent.domain = call_hook(call_leg_hook, &call_leg_hooks::leg_domain, sent.port_index);
    media_port = call_hook(call_leg_hook, &call_leg_hooks::allocate_rtp_ports, sent.port_index);
  }
  // A destination the system sends requests to is a known peer.
  if (sent.is_request)
    authentication_result(rtimestamp::now(), packet.destination.adr, true, 1, str("sip"), str());
  str const peer_text = transport_adr_to_str(packet.transport, packet.destination);

  if (packet.transport.is_udp()) {
    if (sip_udp_sockets().empty()) return;
    rewrite_top_via(sent, "SIP/2.0/UDP ");
    if (packet.connection_key.empty())
      packet.connection_key = sip_get_socket(packet.destination.adr, sent.domain);
    sent.socket = packet.connection_key;
    packet.text =
        sip_message::serialize(sent, packet.destination.adr, packet.transport, media_port);
    send_on_interface(packet.connection_key, packet.destination, packet.text, packet.transport);
    if (prompt_sending()) send_queued_sip_datagrams();
    trace_sip_packet(sent, peer_text, direction, packet.text);
    return;
  }
  if (!packet.transport.is_tcp() && !packet.transport.is_tls()) {
    note(0, str_format("send_a_packet: Transport %s not supported",
                       str::arg_str(packet.transport.serialize())));
    return;
  }
  rewrite_top_via(sent, packet.transport.is_tls() ? "SIP/2.0/TLS " : "SIP/2.0/TCP ");
  if (packet.destination.port <= 0) return;
  count_sip_packet_sent();
  str const name =
      sent.connection.empty() ? ip_port_to_str(packet.destination) : sent.connection;
  packet.connection_key = name;
  sent.socket = name;
  srv_run_mutex.must_own("send_a_packet", __LINE__);
  auto it = sip_connections().find(name);
  if (it != sip_connections().end()) {
    packet.text =
        sip_message::serialize(sent, packet.destination.adr, packet.transport, media_port);
    trace_sip_packet(sent, peer_text, direction, packet.text);
    (void)sip_connection_send(it->second, packet.text);
    return;
  }
  if (!sent.is_request) {
    note(6, str_format("Response to %s must be sent over existing connection",
                       str::arg_str(name)));
    return;
  }
  open_connection(packet, name, media_port, direction);
}

}  // namespace vantrel
