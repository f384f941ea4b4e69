// The step loop of destination resolution and the "url" and "discover"
// steps; the DNS steps are in route_lookup.cc, the transport steps in
// transmission.cc.
#include "sip/transport/route.h"

#include "config/run_mutex.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "net/dns.h"
#include "net/interfaces.h"
#include "sip/message/sip_uri.h"
#include "sip/transport/hooks.h"
#include "sip/transport/internal/route_util.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {

namespace {

// One entry of the trunk's inbound address list for each literal address.
void add_to_inbound(pending_packet& packet, str const& address) {
  call_hook(registrar_hook, &registrar_hooks::add_to_inbound, packet.sent.trunk, address);
}

}  // namespace

int resolve_url_step(int, pending_packet& packet, str const& step) {
  packet.route_steps.pop_front();
  sip_uri const uri(step.word(1, ' '));
  str const transport = uri.get_parameter(str("transport")).to_lower();
  str const host = uri.get_host();
  str const scheme = uri.get_scheme();
  str const port = uri.get_port();
  bool const sips = scheme.equal_nocase("sips");
  std::vector<str> steps;
  if (transport.empty() && is_hostname(host)) {
    if (port.empty()) {
      steps.push_back(str(sips ? "naptrs " : "naptr ") + host);
    } else {
      str const kind = sips ? "tls" : "udp";
      if (ipv4_enabled) steps.push_back(route_words("a", kind, host, port));
      if (ipv6_enabled) steps.push_back(route_words("aaaa", kind, host, port));
    }
  } else if (transport.empty()) {
    str const kind = sips ? "tls" : "udp";
    str const use_port = port.empty() ? str(sips ? "5061" : "5060") : port;
    steps.push_back(kind + " " + host + " " + use_port);
  } else {
    str const use_port = port.empty() ? str(transport == "tls" ? "5061" : "5060") : port;
    if (ipv4_enabled) steps.push_back(route_words("a", transport, host, use_port));
    if (ipv6_enabled) steps.push_back(route_words("aaaa", transport, host, use_port));
  }
  put_in_front(packet, steps);
  return 0;
}

int resolve_discover_step(int number, pending_packet& packet, str const& step) {
  packet.set_error(500, str("Address Resolution Failed"));
  str const target = step.word(1, ' ');
  str host = host_of_hostport(target);
  int const port = port_of_hostport(target).to_int();
  if (looks_like_ipv4_literal(host) || looks_like_ipv6_literal(host)) {
    add_to_inbound(packet, target);
    packet.route_steps.pop_front();
    return 0;
  }
  // Every address of a trunk counts, whatever address families are in use.
  host = follow_cname(dns, host);
  str a_text;
  str aaaa_text;
  if (!cache_lookup(dns, host, dns_a, a_text)) {
    (void)dns_query(dns, host, dns_a, number);
    return 1;
  }
  if (!cache_lookup(dns, host, dns_aaaa, aaaa_text)) {
    (void)dns_query(dns, host, dns_aaaa, number);
    return 1;
  }
  packet.route_steps.pop_front();
  for (str const& text : {a_text, aaaa_text}) {
    if (text.empty()) continue;
    str address = text.word(0, ' ');
    if (port > 0) address += str_format(":%d", str::arg_int(port));
    if (is_hostname(text.word(0, ' ')))
      packet.route_steps.push_front(str("discover ") + address);
    else
      add_to_inbound(packet, address);
  }
  return 0;
}

void route_pending_packet(int number) {
  srv_run_mutex.must_own("route_pending_packet", __LINE__);
  auto it = pending_packets().find(number);
  if (it == pending_packets().end()) {
    route_note(4, str_format("Could not find packet with number %d", str::arg_int(-number)));
    return;
  }
  pending_packet& packet = it->second;
  while (!packet.route_steps.empty()) {
    str const step = packet.route_steps.front();
    str const kind = step.word(0, ' ');
    // Written only when it is logged: this runs for every packet sent.
    if (log_enabled(log_sip, 9))
      route_note(9, str_format("Resolve %d: %s", str::arg_int(-number), str::arg_str(step)));
    if (packet.route_budget <= 0) {
      route_note(1, str_format("Cannot route packet %d (too many iterations): %s",
                         str::arg_int(-number), str::arg_str(step)));
      packet.route_steps.clear();
      return;
    }
    packet.route_budget--;
    int stop = 0;
    if (kind == "udp") {
      stop = send_udp_step(number, packet, step);
    } else if (kind == "tcp") {
      stop = send_tcp_step(number, packet, step);
    } else if (kind == "tls") {
      stop = send_tls_step(number, packet, step);
    } else if (kind == "url") {
      stop = resolve_url_step(number, packet, step);
    } else if (kind == "enum") {
      str const user = packet.sent.uri.get_user();
      if (user.empty() || user[0] != '+')
        route_note(5, str_format("ENUM: Routing call to Request-URI %s (leading '+' missing in the "
                           "dial plan?)",
                           str::arg_str(user)));
      stop = resolve_naptr_step(number, packet, step, 0);
    } else if (kind == "naptr") {
      stop = resolve_naptr_step(number, packet, step, 0);
    } else if (kind == "naptrs") {
      stop = resolve_naptr_step(number, packet, step, 1);
    } else if (kind == "a") {
      stop = resolve_a_step(number, packet, step);
    } else if (kind == "aaaa") {
      stop = resolve_aaaa_step(number, packet, step);
    } else if (kind == "srv") {
      stop = resolve_srv_step(number, packet, step);
    } else if (kind == "discover") {
      stop = resolve_discover_step(number, packet, step);
    } else {
      route_note(0, str_format("Internal error: Unknown DNS resolve type %s", str::arg_str(kind)));
      packet.route_steps.pop_front();
    }
    if (stop) return;
    // A transmission may have ended the packet (a hook of a higher
    // layer answering at once); never touch a removed packet.
    it = pending_packets().find(number);
    if (it == pending_packets().end()) return;
  }
  if (packet.sent.method == "DISCOVER") {
    str const trunk = packet.sent.trunk;
    str const call_id = packet.sent.call_id;
    route_note(8, str_format("Trunk %s: Received reply for discover method", str::arg_str(trunk)));
    call_hook(registrar_hook, &registrar_hooks::finish_trusted_address, trunk);
    erase_pending_packet(number);
    return;
  }
  route_note(6, str_format("Could not determine destination address on %d", str::arg_int(-number)));
  // A refusal that no destination takes (its sender's port refuses it,
  // RFC 3261 §17.2.4) ends its transaction now, not after 32 s of repeats
  // to a source that never answers; an INVITE's lets its leg go.
  if (!packet.sent.is_request && packet.sent.code >= 300) pending_packet_timeout(number);
}

}  // namespace vantrel
