// Identification of requests that belong to no dialog (which trunk sent
// them) and the collection of each trunk's addresses through the DISCOVER
// pseudo-request that the router resolves without transmitting it.

#include "config/run_mutex.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/registrar/trunk.h"

namespace vantrel {

str trunk_hostport_host(str const& text) {
  if (!text.empty() && text[0] == '[') {
    int const close = text.find("]");
    return close < 0 ? text : text.leftstr(close + 1);
  }
  int const colon = text.find(":");
  return colon < 0 ? text : text.leftstr(colon);
}

str trunk_hostport_port(str const& text) {
  int from = 0;
  if (!text.empty() && text[0] == '[') {
    from = text.find("]");
    if (from < 0) return str();
  }
  str const rest = text.midstr(from);
  int const colon = rest.find(":");
  return colon < 0 ? str() : rest.midstr(colon + 1);
}

namespace {

enum { rule_count = 8 };

char const* const rule_texts[rule_count] = {
    "Identify trunk (IP address and DID match) %s",
    "Identify trunk (IP address and from match) %s",
    "Identify trunk (IP address and user match) %s",
    "Identify trunk (IP address/port and domain match) %s",
    "Identify trunk (IP address and domain match) %s",
    "Identify trunk (IP address/port match) %s",
    "Identify trunk (IP address match) %s",
    "Identify trunk (domain name match) %s",
};

struct address_match {
  bool ip = false;
  bool ip_port = false;
};

address_match match_address(trunk const& t, sip_message const& request) {
  address_match m;
  str const source = ip_adr_to_str(request.address.adr, 1);
  int const source_port = request.address.port;
  if (t.address.empty()) {
    str const transport = request.transport.serialize();
    for (str const& entry : t.trusted_addresses) {
      int const colon = entry.find(":");
      if (colon < 0 || entry.leftstr(colon) != transport) continue;
      str const rest = entry.midstr(colon + 1);
      if (trunk_hostport_host(rest) != source) continue;
      m.ip = true;
      int const port = trunk_hostport_port(rest).to_int();
      if (port == 0 || port == source_port) {
        m.ip_port = true;
        break;
      }
    }
  } else {
    m.ip_port = t.inbound_addresses.count(source + ":" + str(source_port, 0)) > 0;
    m.ip = m.ip_port || t.inbound_addresses.count(source) > 0;
  }
  return m;
}

}  // namespace

str find_trunk(sip_message const& request) {
  srv_run_mutex.must_own("find_trunk", __LINE__);
  str const line = request.uri.get_parameter("line");
  if (!line.empty()) {
    auto const i = find_from_index(trunk_lines(), line);
    if (i != srvtrunks().end()) {
      trunk const& t = i->second;
      t.log(5, str_format("Identify trunk (line match) %s", str::arg_str(t.name)));
      if (!t.disabled) return t.name;
      t.log(5, str_format("Trunk %s is disabled. Going to see if any other trunk matches the request...",
                          str::arg_str(t.name)));
    }
  }
  str const ruri_user = request.uri.get_user();
  str const ruri_host = request.uri.get_host();
  sip_uri const& from = request.from.addr_spec();
  str const from_user = from.get_user();
  str const from_host = from.get_host();
  str candidates[rule_count];
  for (auto const& [name, t] : srvtrunks()) {
    if (t.direction == "o" || t.disabled != 0) continue;
    bool const user = !t.account.empty() && t.account == ruri_user;
    bool const from_match = !t.account.empty() && !t.registrar.empty() && from_user == t.account &&
                            from_host == t.registrar;
    bool const domain = t.domains.count(ruri_host) > 0 || t.domains.count(str("localhost")) > 0;
    address_match const a = match_address(t, request);
    bool did = false;
    if (!t.dids.empty()) {
      str const global = call_hook(provisioning_hook, &provisioning_hooks::to_global_number, t.country_code,
                                   t.area_code, ruri_user);
      did = t.dids.count(global) > 0;
    }
    bool const rules[rule_count] = {
        a.ip && did,
        a.ip && from_match,
        a.ip && user,
        a.ip_port && domain,
        a.ip && domain,
        a.ip_port,
        a.ip,
        domain && t.outbound_proxy.empty() && t.address.empty(),
    };
    for (int r = 0; r < rule_count; r++)
      if (rules[r]) candidates[r] = name;
  }
  for (int r = 0; r < rule_count; r++) {
    if (candidates[r].empty()) continue;
    log_line(log_trunk, 5, str_format(rule_texts[r], str::arg_str(candidates[r])));
    return candidates[r];
  }
  log_line(log_trunk, 8, str_format("Could not find a trunk (%d trunks)",
                                    str::arg_int(static_cast<int>(srvtrunks().size()))));
  return str();
}

void send_trunk_discover(trunk& t) {
  srv_run_mutex.must_own("send_trunk_discover", __LINE__);
  init_trunk_identity(t);
  t.pending_trusted.clear();
  t.pending_inbound.clear();
  if (t.outbound_proxy.empty() && t.address.empty()) {
    t.log(8, str_format("Trunk %s: no need to send discover message", str::arg_str(t.name)));
    finish_trusted_address(t.name);
    return;
  }
  sip_message request;
  request.is_request = 1;
  request.method = "DISCOVER";
  request.cseq_method = "DISCOVER";
  request.from.assign("<sip:anonymous@anonymous.invalid>");
  request.to.assign("<sip:anonymous@anonymous.invalid>");
  request.call_id = t.call_id;
  request.uri = sip_uri("sip", str(), trunk_hostport_host(t.registrar), trunk_hostport_port(t.registrar));
  request.outbound_proxy = t.outbound_proxy;
  for (int i = 0;; i++) {
    str const item = t.address.word(i, ' ');
    if (item.empty()) {
      if (t.address.words_from(i, ' ').trim(' ').empty()) break;
      continue;
    }
    request.destinations += str("discover ") + item + "\r\n";
  }
  request.trunk = t.name;
  t.reg_state = 3;
  t.log(8, str_format("Trunk %s: sending discover message for %s", str::arg_str(t.name),
                      str::arg_str(t.registrar)));
  call_hook(trunk_hook, &trunk_hooks::send_packet, request);
}

void add_to_trusted(str const& name, transport_type const& transport, ip_port const& address) {
  srv_run_mutex.must_own("add_to_trusted", __LINE__);
  auto const i = srvtrunks().find(name);
  if (i != srvtrunks().end()) i->second.pending_trusted.insert(transport_adr_to_str(transport, address));
}

void add_to_inbound(str const& name, str const& text) {
  srv_run_mutex.must_own("add_to_inbound", __LINE__);
  auto const i = srvtrunks().find(name);
  if (i != srvtrunks().end()) i->second.pending_inbound.insert(text);
}

int finish_trusted_address(str const& name) {
  srv_run_mutex.must_own("finish_trusted_address", __LINE__);
  auto const i = srvtrunks().find(name);
  if (i == srvtrunks().end()) return 0;
  trunk& t = i->second;
  t.trusted_addresses = t.pending_trusted;
  t.inbound_addresses = t.pending_inbound;
  if (t.flow_transport.valid()) {
    t.flow_transport.clear();
    t.flow_address = ip_port();
    t.flow_socket.clear();
  }
  str list;
  for (str const& entry : t.address.empty() ? t.trusted_addresses : t.inbound_addresses)
    list += str(" ") + entry;
  if (!list.empty())
    t.log(8, str_format("Trunk %s (%s) is associated with the following addresses:%s",
                        str::arg_str(t.name), str::arg_str(t.trunk_name), str::arg_str(list)));
  if (!t.account.empty()) call_hook(trunk_hook, &trunk_hooks::send_trunk_register, str(t.name));
  return 1;
}

}  // namespace vantrel
