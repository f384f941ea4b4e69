// The route steps that read DNS answers: NAPTR (SIP, SIPS and ENUM modes),
// SRV, A and AAAA, and the helpers that read the cached answer texts.
#include <map>

#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/regex.h"
#include "foundation/text_helpers.h"
#include "net/dns.h"
#include "net/interfaces.h"
#include "sip/message/sip_uri.h"
#include "sip/transport/internal/route_util.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/route.h"

namespace vantrel {

namespace {

// Follows cached CNAMEs and reads the cache. 1 with the step left in front
// when a query had to be started (or was refused: an empty name is never
// answered, the packet then waits for its time-out); 0 with the step
// removed and `text` holding the answer (empty: no records).
int cached_answer(int number, pending_packet& packet, str& name, int type, str& text) {
  name = follow_cname(dns, name);
  if (!cache_lookup(dns, name, type, text)) {
    (void)dns_query(dns, name, type, number);
    return 1;
  }
  packet.route_steps.pop_front();
  return 0;
}

int unknown_transport(pending_packet& packet, str const& transport) {
  route_note(0, str_format("Unknown transport layer %s", str::arg_str(transport)));
  packet.route_steps.pop_front();
  return 0;
}

// The service tokens of a NAPTR line.
struct naptr_services {
  int sip = 0, sips = 0, d2u = 0, d2t = 0, e2u = 0;
};

naptr_services read_services(str const& field) {
  naptr_services out;
  int start = 0;
  for (int i = 0; i <= field.length(); i++) {
    if (i < field.length() && field[i] != ':' && field[i] != '+') continue;
    str const token = field.midstr(start, i - start);
    start = i + 1;
    if (token.equal_nocase("sip")) out.sip = 1;
    if (token.equal_nocase("sips")) out.sips = 1;
    if (token.equal_nocase("d2u")) out.d2u = 1;
    if (token.equal_nocase("d2t")) out.d2t = 1;
    if (token.equal_nocase("e2u")) out.e2u = 1;
  }
  return out;
}

// The steps of one NAPTR line that apply in the mode; empty when none.
void naptr_line_steps(pending_packet& packet, str const& line, int enum_mode,
                      std::vector<str>& steps) {
  str regexp = line.word(4, ' ');
  if (regexp == "-") regexp.clear();
  str target = line.word(5, ' ');
  if (!regexp.empty()) {
    // The rule comes from DNS: outside input, run by the bounded matcher.
    str const rewritten = regex_replace(packet.sent.uri.get_user(), regexp);
    if (!rewritten.empty()) target = rewritten;
  }
  if (target.empty()) return;
  naptr_services const services = read_services(line.word(3, ' '));
  int s = 0, a = 0, u = 0, p = 0;
  parse_naptr_flags(line.word(2, ' '), s, a, u, p);
  str transport;
  str port;
  if (!enum_mode && services.sip && services.d2u) {
    transport = "udp", port = "5060";
  } else if (!enum_mode && services.sip && services.d2t) {
    transport = "tcp", port = "5060";
  } else if (!enum_mode && services.sips && services.d2t) {
    transport = "tls", port = "5061";
  } else if (enum_mode && services.e2u) {
    if (s) steps.push_back(str("srv ? ") + target);
    if (a) {
      if (ipv6_enabled) steps.push_back(route_words("aaaa", "udp", target, "5060"));
      if (ipv4_enabled) steps.push_back(route_words("a", "udp", target, "5060"));
    }
    if (u) {
      packet.sent.uri = sip_uri(target);
      packet.route_steps.clear();
      steps.push_back(str("url ") + target);
    }
    if (p) route_note(1, str("P Flag on NAPTR record ignored"));
    if (!s && !a && !u && !p) route_note(1, str("NAPTR: No flag set"));
    return;
  } else {
    return;
  }
  if (s) steps.push_back(route_words("srv", transport, target));
  if (a) {
    if (ipv6_enabled) steps.push_back(route_words("aaaa", transport, target, port));
    if (ipv4_enabled) steps.push_back(route_words("a", transport, target, port));
  }
  if (u) steps.push_back(str("url ") + target);
  if (p) {
    steps.push_back(str("url ") + target);
    route_note(1, str("P Flag on NAPTR record ignored"));
  }
  if (!s && !a && !u && !p) route_note(1, str("NAPTR: No flag set"));
}

int resolve_address_step(int number, pending_packet& packet, str const& step, int type) {
  packet.set_error(500, str("Address Resolution Failed"));
  str const kind = step.word(0, ' ');
  str const transport = step.word(1, ' ');
  str host = step.word(2, ' ');
  str port = step.word(3, ' ');
  if (port.empty()) port = "5060";
  if (!is_route_transport(transport)) return unknown_transport(packet, transport);
  if (type == dns_a ? looks_like_ipv6_literal(host) : looks_like_ipv4_literal(host)) {
    packet.route_steps.pop_front();
    return 0;
  }
  str address;
  if (host.length() >= 3 && host[0] == '[' && host[host.length() - 1] == ']') {
    address = host;
    packet.route_steps.pop_front();
  } else if (is_hostname(host)) {
    if (cached_answer(number, packet, host, type, address)) return 1;
  } else {
    address = host;
    packet.route_steps.pop_front();
  }
  if (address.empty()) return 0;
  str const first = address.word(0, ' ');
  if (address[0] != '[' && is_hostname(first)) {
    packet.route_steps.push_front(route_words(kind, transport, first, port));
    return 0;
  }
  packet.host_name = host;
  packet.route_steps.push_front(route_words(transport, address[0] == '[' ? address : first, port));
  return 0;
}

}  // namespace

int looks_like_ipv4_literal(str const& text) {
  int dots = 0;
  for (int i = 0; i < text.length(); i++) {
    int const c = text[i];
    if (c == '.')
      dots++;
    else if (c < '0' || c > '9')
      return 0;
  }
  return dots == 3;
}

int looks_like_ipv6_literal(str const& text) {
  int colons = 0;
  for (int i = 0; i < text.length(); i++) {
    int const c = text[i];
    if (c == ':')
      colons++;
    else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      return 0;
  }
  return colons >= 1;
}

int is_sip_naptr_service(str const& services) {
  naptr_services const found = read_services(services);
  return found.sip || found.sips;
}

void parse_naptr_flags(str const& flags, int& s, int& a, int& u, int& p) {
  for (int i = 0; i < flags.length(); i++) {
    switch (flags[i]) {
      case 's': case 'S': s = 1; break;
      case 'a': case 'A': a = 1; break;
      case 'u': case 'U': u = 1; break;
      case 'p': case 'P': p = 1; break;
      default: break;
    }
  }
}

std::vector<str> sort_dns_records(str const& text, int srv) {
  // SRV: a multimap keeps equal keys in insertion (answer) order, so two
  // equal-priority weight-0 targets both stay failover candidates. NAPTR:
  // a later line with an equal key replaces the earlier one.
  std::multimap<uint32_t, str> srv_lines;
  std::map<uint32_t, str> naptr_lines;
  str rest = text;
  for (;;) {
    int const end = rest.find(str("\r\n"));
    str const line = end < 0 ? rest : rest.leftstr(end);
    if (line.empty()) break;
    uint32_t key = line.word(0, ' ').to_unsigned() << 16;
    uint32_t const second = line.word(1, ' ').to_unsigned();
    if (srv) {
      uint32_t const r = random_below(32768);
      key += (r * second + 16384) >> 15;
      srv_lines.emplace(key, line);
    } else {
      key += second;
      naptr_lines[key] = line;
    }
    if (end < 0) break;
    rest = rest.midstr(end + 2);
  }
  std::vector<str> out;
  if (srv)
    for (auto const& [key, line] : srv_lines) out.push_back(line);
  else
    for (auto const& [key, line] : naptr_lines) out.push_back(line);
  return out;
}

int resolve_naptr_step(int number, pending_packet& packet, str const& step, int secure) {
  int const enum_mode = step.word(0, ' ') == "enum";
  str const target = step.word(1, ' ');
  str host = host_of_hostport(target);
  str port = port_of_hostport(target);
  str text;
  if (cached_answer(number, packet, host, dns_naptr, text)) return 1;
  std::vector<str> steps;
  if (text.empty()) {
    if (port.empty()) port = secure ? "5061" : "5060";
    steps.push_back(str("srv tls _sip._tls.") + host);
    steps.push_back(str("srv tls _sips._tcp.") + host);
    if (!secure) {
      steps.push_back(str("srv tcp _sip._tcp.") + host);
      steps.push_back(str("srv udp _sip._udp.") + host);
    }
    str const transport = secure ? "tls" : "udp";
    if (ipv6_enabled) steps.push_back(route_words("aaaa", transport, host, port));
    if (ipv4_enabled) steps.push_back(route_words("a", transport, host, port));
    put_in_front(packet, steps);
    return 0;
  }
  std::vector<str> const lines = sort_dns_records(text, 0);
  str order;
  bool chosen = false;
  for (str const& line : lines) {
    if (!is_sip_naptr_service(line.word(3, ' '))) continue;
    if (!chosen) order = line.word(0, ' '), chosen = true;
    if (line.word(0, ' ') != order) continue;
    naptr_line_steps(packet, line, enum_mode, steps);
  }
  put_in_front(packet, steps);
  return 0;
}

int resolve_srv_step(int number, pending_packet& packet, str const& step) {
  packet.set_error(500, str("Address Resolution Problem"));
  str const transport = step.word(1, ' ');
  str name = step.word(2, ' ');
  if (!is_route_transport(transport)) return unknown_transport(packet, transport);
  str text;
  if (cached_answer(number, packet, name, dns_srv, text)) return 1;
  if (text.empty()) return 0;
  std::vector<str> steps;
  for (str const& line : sort_dns_records(text, 1)) {
    str const target = line.word(2, ' ');
    str const port = line.word(3, ' ');
    if (!is_hostname(target)) {
      steps.push_back(route_words(transport, target, port));
      continue;
    }
    if (ipv4_enabled) steps.push_back(route_words("a", transport, target, port));
    if (ipv6_enabled) steps.push_back(route_words("aaaa", transport, target, port));
    if (packet.sent.method == "DISCOVER") packet.route_budget += 4;
  }
  put_in_front(packet, steps);
  return 0;
}

int resolve_a_step(int number, pending_packet& packet, str const& step) {
  return resolve_address_step(number, packet, step, dns_a);
}

int resolve_aaaa_step(int number, pending_packet& packet, str const& step) {
  return resolve_address_step(number, packet, step, dns_aaaa);
}

}  // namespace vantrel
