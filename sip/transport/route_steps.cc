// The first route steps of a new pending packet: preset steps, the CANCEL's
// INVITE destination, the Route set, the outbound proxy or the
// Request-URI for a request; the top Via for a response (RFC 3261
// §18.2.2).
#include <string_view>

#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/message/quoting.h"
#include "sip/transport/hooks.h"
#include "sip/transport/internal/host_port.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/route.h"
#include "sip/transport/sip_ports.h"

namespace vantrel {

namespace {

str lookup_step(char const* kind, str const& transport, str const& host, int port) {
  return str_format("%S %s %s %d", str::arg_cstr(kind), str::arg_str(transport),
                    str::arg_str(host), str::arg_int(port));
}

// "+1 23" at host h -> "3.2.1.h"; empty when the user part has a letter.
str enum_domain(sip_uri const& uri) {
  str const user = uri.get_user();
  str digits;
  for (int i = 0; i < user.length(); i++) {
    char const c = user[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return str();
    if ((c >= '0' && c <= '9') || (c == '+' && i == 0)) digits += c;
  }
  if (!digits.empty() && digits[0] == '+') digits = digits.midstr(1);
  if (digits.empty()) return str();
  str out;
  for (int i = digits.length() - 1; i >= 0; i--) {
    out += digits[i];
    out += '.';
  }
  out += uri.get_host();
  return out;
}

// The CANCEL goes first where its INVITE went, with the INVITE's branch.
// Candidates come from the Call-ID index (a busy table holds hundreds of
// thousands of packets); the lowest packet number wins, as in a walk of the
// whole table.
void cancel_steps(sip_message& message, pending_packet& packet) {
  str const tag = message.from.tag();
  pending_packet const* found = nullptr;
  int found_number = 0;
  for (int const number : pending_call_ids().numbers(message.call_id)) {
    auto const p = pending_packets().find(number);
    if (p == pending_packets().end() || (found && p->first >= found_number)) continue;
    sip_message const& sent = p->second.sent;
    if (!sent.is_request || sent.cseq != message.cseq || sent.from.tag() != tag ||
        !p->second.transport.valid())
      continue;
    found = &p->second;
    found_number = p->first;
  }
  if (!found) return;
  packet.route_steps.push_back(str_format("%s %s %d", str::arg_str(found->transport.serialize()),
                                          str::arg_str(step_address(found->destination.adr)),
                                          str::arg_int(found->destination.port)));
  message.branch = found->sent.branch;
}

// "sip:loopback": the first SIP UDP socket bound to a loopback or
// wildcard address. 1 when a step was added.
int loopback_steps(pending_packet& packet) {
  for (auto& [name, socket] : sip_udp_sockets()) {
    str const bound = ip_adr_to_str(socket.get_binding(), 0);
    if (bound == "0.0.0.0" || bound == "127.0.0.1") {
      packet.route_steps.push_back(
          str_format("udp 127.0.0.1 %d", str::arg_int(socket.get_port())));
      return 1;
    }
    if (socket.get_binding().length() == 16 && (bound == "::" || bound == "::1")) {
      packet.route_steps.push_back(str_format("udp ::1 %d", str::arg_int(socket.get_port())));
      return 1;
    }
  }
  return 0;
}

void request_steps(sip_message& message, pending_packet& packet) {
  if (!message.destinations.empty()) {
    str rest = message.destinations;
    while (!rest.empty()) {
      int const end = rest.find(str("\n"));
      str line = end < 0 ? rest : rest.leftstr(end);
      rest = end < 0 ? str() : rest.midstr(end + 1);
      line = line.trim_right(str("\r"));
      if (line.empty()) continue;
      packet.route_steps.push_back(line);
      packet.route_budget += 4;
    }
    return;
  }
  if (message.method == "CANCEL") cancel_steps(message, packet);

  sip_uri target;
  if (message.strict_route || message.routes.empty()) {
    if (message.outbound_proxy.empty()) {
      if (message.uri.get_parameter(str("enum")).equal_nocase("true")) {
        str const domain = enum_domain(message.uri);
        if (!domain.empty()) {
          if (log_enabled(log_sip, 8))
            log_line(log_sip, 8,
                     str_format("Converting phone %s into %s", str::arg_str(message.uri.get_user()),
                                str::arg_str(domain)));
          packet.route_steps.push_back(str("enum ") + domain);
          return;
        }
      }
      target = message.uri;
    } else if (message.outbound_proxy == "sip:loopback") {
      if (loopback_steps(packet)) return;
    } else {
      target = sip_uri(message.outbound_proxy);
      if (target.get_scheme().empty()) target.set_scheme(str("sip"));
    }
  } else {
    target = message.routes.front().addr_spec();
  }

  str const maddr = target.get_parameter(str("maddr"));
  if (maddr.empty()) {
    packet.route_steps.push_back(str("url ") + target.serialize());
    return;
  }
  str transport = target.get_parameter(str("transport")).to_lower();
  if (transport.empty()) transport = "udp";
  int port = target.get_port().to_int();
  if (target.get_port().empty()) port = transport == "tls" ? 5061 : 5060;
  packet.route_steps.push_back(lookup_step("aaaa", transport, maddr, port));
  packet.route_steps.push_back(lookup_step("a", transport, maddr, port));
}

void response_steps(sip_message& message, pending_packet& packet) {
  str const via = message.vias.front();
  str const protocol = via.word(0, ' ');
  str const sent_by = via.words_from(1, ' ').trim_left(' ').word(0, ';').trim(' ');
  static constexpr std::string_view names[] = {"received", "maddr", "rport"};
  str read[3];
  get_list_parameters(via.words_from(1, ';'), names, read, 3, ';');
  str const& received = read[0];
  str const& maddr = read[1];
  str const& rport = read[2];

  str transport;
  if (protocol.equal_nocase("SIP/2.0/UDP")) transport = "udp";
  if (protocol.equal_nocase("SIP/2.0/TCP")) transport = "tcp";
  if (protocol.equal_nocase("SIP/2.0/TLS")) transport = "tls";
  // The answer goes back the way the request came (RFC 3261 §18.2.2),
  // whatever transport the Via claims: over UDP to the address the request
  // came from (received and rport), over a connection on that connection.
  if (message.socket.leftstr(4) == "udp:") {
    transport = "udp";
  } else if (!message.socket.empty() && message.socket.leftstr(2) != "t:") {
    int const kind = call_hook(transport_hook, &transport_hooks::connection_is_tls, message.socket);
    if (kind >= 0) transport = kind ? "tls" : "tcp";
  }
  if (transport.empty() && log_enabled(log_sip, 0))
    log_line(log_sip, 0, str_format("Unsupported transport layer in %s", str::arg_str(via)));

  str host, port_text;
  split_host_port(sent_by, host, port_text);
  int port = transport == "tls" ? 5061 : 5060;
  int value = 0;
  if (!port_text.empty()) port = port_text.to_int();
  if (!rport.empty()) port = rport.to_int();

  if (!message.socket.empty() && (transport == "tcp" || transport == "tls")) {
    str socket_host, socket_port;
    split_host_port(message.socket, socket_host, socket_port);
    packet.route_steps.push_back(str_format("%s %s %s", str::arg_str(transport),
                                            str::arg_str(socket_host), str::arg_str(socket_port)));
    return;
  }
  if (!maddr.empty()) {
    str const chosen = !rport.empty() ? rport : port_text;
    int const maddr_port = chosen.empty() ? port : decimal_value(chosen, value) ? value : 5060;
    packet.route_steps.push_back(lookup_step("aaaa", transport, maddr, maddr_port));
    packet.route_steps.push_back(lookup_step("a", transport, maddr, maddr_port));
    return;
  }
  if (!received.empty()) {
    int received_port = decimal_value(port_text, value) ? value : 5060;
    if (!rport.empty()) received_port = rport.to_int();
    if (!transport.empty())
      packet.route_steps.push_back(str_format("%s %s %d", str::arg_str(transport),
                                              str::arg_str(received),
                                              str::arg_int(received_port)));
    return;
  }
  if (!transport.empty()) {
    // An IPv4 address needs no lookup: the step both lookups would come to
    // (the AAAA one passes it by), with the packet as the A step leaves it.
    // Most phones write their address in the Via.
    if (looks_like_ipv4_literal(host)) {
      packet.set_error(500, str("Address Resolution Failed"));
      packet.host_name = host;
      packet.route_steps.push_back(
          str_format("%s %s %d", str::arg_str(transport), str::arg_str(host), str::arg_int(port)));
      return;
    }
    packet.route_steps.push_back(lookup_step("aaaa", transport, host, port));
    packet.route_steps.push_back(lookup_step("a", transport, host, port));
    return;
  }
  if (log_enabled(log_sip, 5))
    log_line(log_sip, 5, str_format("Unsupported transport layer %s", str::arg_str(via)));
}

}  // namespace

void initial_route_steps(sip_message& message, pending_packet& packet) {
  if (message.is_request)
    request_steps(message, packet);
  else if (!message.vias.empty())
    response_steps(message, packet);
}

}  // namespace vantrel
