// Route sets, outbound proxy, registration flow and trunk binding of a call
// port, and the port's own Contact URI.
#include "call_legs/route_set.h"

#include "call_legs/call_port.h"
#include "call_legs/session_hooks.h"
#include "config/run_mutex.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/trunk.h"
#include "sip/transport/connection.h"
#include "sip/transport/intake.h"

namespace vantrel {

hook_set<legs_registrar_hooks> legs_registrar_hook;

namespace {

// `log_sip_routing` as read at the first call that found it set.
str& kept_routing_setting() {
  static str* text = new str();  // never destroyed; guarded by srv_run_mutex
  return *text;
}

void note(call_port const& port, int level, str const& message, str const& extra = str()) {
  if (log_wanted_domain(log_sip, level, port.domain_id))
    log_line_domain(log_sip, level, port.domain_id, message, extra);
}

// "sip:192.0.2.7:5060;transport=udp" ("[v6]:port" for IPv6).
str flow_proxy_uri(legs_binding const& binding) {
  return str("sip:") + ip_port_to_str(binding.source) + ";transport=" +
         binding.transport.serialize();
}

// A contact at a fixed address: sip:address:port;transport=udp.
sip_uri contact_at(ip_port const& address) {
  sip_uri uri(str("sip"), str(), ip_adr_to_str(address.adr, 1), str(address.port, 0));
  uri.set_parameter(str("transport"), str("udp"));
  return uri;
}

bool address_known(ip_port const& address) {
  if (address.adr.length() != 4 && address.adr.length() != 16) return false;
  for (int i = 0; i < address.adr.length(); i++)
    if (address.adr[i] != '\0') return true;
  return false;
}

// The ring lifetime, RTP port range and media flags of a port on no trunk.
void no_trunk_values(call_port& port) {
  port.invite_lifetime = ctrl_read_registry(setting::max_ring_duration).to_int() + 32;
  port.port_begin = ctrl_read_registry(setting::port_begin).to_int();
  port.port_end = ctrl_read_registry(setting::port_end).to_int();
  port.hangup_tone_detection = 0;
  port.dtmf_as_events = 0;
  port.rtcp_xr_offer = 1;
}

}  // namespace

void set_initial_route(call_port& port, std::vector<from_to_spec> const& routes,
                       str const& outbound_proxy, str const& registration) {
  srv_run_mutex.must_own("set_initial_route", __LINE__);
  call_port::route_set& set = port.route_sets[str()];
  set.routes.assign(routes.begin(), routes.end());
  port.outbound_proxy = outbound_proxy;

  legs_binding binding;
  if (!registration.empty() &&
      call_hook(legs_registrar_hook, &legs_registrar_hooks::find_binding, registration, binding)) {
    if (port.peer_user_agent.empty()) port.peer_user_agent = binding.user_agent;
    if (binding.flow) {
      port.flow_key = binding.connection_key;
      // Over TCP or TLS the flow only holds while its connection does;
      // without it the request is routed as usual.
      bool usable = binding.transport.is_udp() ||
                    (binding.transport.is_reliable() &&
                     sip_connections().count(ip_port_to_str(binding.source)) > 0);
      if (usable) {
        port.outbound_proxy = flow_proxy_uri(binding);
        port.proxy_from_flow = 1;
        note(port, 9,
             str_format("Using outbound proxy %s because of flow-label",
                        str::arg_str(port.outbound_proxy)));
      }
    }
  }
  log_route_set(port, str());
}

void learn_route_set(call_port& port, sip_message const& message) {
  if (message.is_request) {
    if (message.contacts.empty()) return;
    str const key = message.from.tag();
    call_port::route_set& set = port.route_sets[key];
    if (!set.fixed) {
      set.routes.assign(message.record_routes.begin(), message.record_routes.end());
      set.routes.push_back(message.contacts.front());
    } else if (message.method == "INVITE") {
      // A re-INVITE refreshes the remote target only.
      if (!set.routes.empty()) set.routes.pop_back();
      set.routes.push_back(message.contacts.front());
    }
    set.fixed = 1;
    log_route_set(port, key);
    return;
  }

  if (message.code >= 300) {
    log_route_set(port, str());
    return;
  }
  str const key = message.to.tag();
  from_to_spec target;
  if (!message.contacts.empty()) {
    target = message.contacts.front();
  } else {
    auto own = port.route_sets.find(key);
    auto initial = port.route_sets.find(str());
    if (own != port.route_sets.end() && !own->second.routes.empty())
      target = own->second.routes.back();
    else if (initial != port.route_sets.end() && !initial->second.routes.empty())
      target = initial->second.routes.back();
    else
      return;
  }
  call_port::route_set& set = port.route_sets[key];
  if (!set.fixed) {
    set.routes.assign(message.record_routes.rbegin(), message.record_routes.rend());
    set.routes.push_back(target);
    if (message.code > 199) set.fixed = 1;
  }
  log_route_set(port, key);
}

void log_route_set(call_port& port, str const& tag) {
  str& kept = kept_routing_setting();
  if (kept.empty()) kept = ctrl_read_registry(setting::log_sip_routing);
  if (kept != "true") return;

  str text;
  for (auto const& [name, set] : port.route_sets) {
    text += name.empty() ? str("Route:") : str_format("Route %s:", str::arg_str(name));
    bool first = true;
    for (from_to_spec const& entry : set.routes) {
      if (!first) text += ",";
      text += " ";
      text += entry.serialize();
      first = false;
    }
    if (set.fixed) text += " (fixed)";
    text += "\r\n";
  }
  if (!port.outbound_proxy.empty())
    text += str_format("Outbound Proxy: %s\r\n", str::arg_str(port.outbound_proxy));

  str const title =
      tag.empty() ? str_format("Route Set for %s:", str::arg_str(port.call_id))
                  : str_format("Route Set for %s (tag=%s):", str::arg_str(port.call_id),
                               str::arg_str(tag));
  note(port, 5, title, text);
}

void log_route_set_forget_setting() { kept_routing_setting().clear(); }

void set_local_contact(call_port& port) {
  if (!port.flow_key.empty()) {
    port.local_contact = sip_get_contact(port.flow_key);
    return;
  }
  port.local_contact.clear();
  port.local_contact.set_scheme(str("sip"));
  port.local_contact.set_host(str("{x-pre-adr}"));
  port.local_contact.set_parameter(str("transport"), str("{x-pre-trans}"));
  port.local_contact.set_port(str("{x-pre-port}"));
}

void set_trunk(call_port& port, str const& name) {
  srv_run_mutex.must_own("set_trunk", __LINE__);
  port.trunk = name;

  if (name.empty()) {
    port.request_dest.clear();
    set_local_contact(port);
    no_trunk_values(port);
    int const symmetric =
        ctrl_read_registry(setting::symmetrical_rtp).equal_nocase("true") ? 1 : 0;
    if (symmetric != port.symmetric_rtp) {
      port.symmetric_rtp = symmetric;
      call_hook(legs_session_hook, &legs_session_hooks::update_rtp_destination, port);
    }
    return;
  }

  if (name == "lo") {
    // The loopback trunk reaches this exchange itself: its address is ours.
    if (!address_known(port.request_dest))
      set_local_contact(port);
    else
      port.local_contact = contact_at(port.request_dest);
    return;
  }

  auto it = srvtrunks().find(name);
  if (it == srvtrunks().end()) return;
  trunk const& t = it->second;
  port.request_dest = t.flow_address;
  if (t.rfc_rtp) port.symmetric_rtp = 0;
  port.rtcp_xr_offer = t.rtcp_xr;
  port.port_begin = t.rtp_begin != 0 ? t.rtp_begin
                                     : ctrl_read_registry(setting::port_begin).to_int();
  port.port_end = t.rtp_end != 0 ? t.rtp_end : ctrl_read_registry(setting::port_end).to_int();
  port.hangup_tone_detection = t.analog;
  port.dtmf_as_events = t.dtmf;
  // The Contact must reach this exchange, never the trunk's own address:
  // the address the trunk saw our registration come from when known, else
  // the sending interface's address filled in by the printer.
  if (address_known(t.mapped_address))
    port.local_contact = contact_at(t.mapped_address);
  else
    set_local_contact(port);
}

void prepare_port_routing(call_port& port) {
  port.proxy_from_flow = 0;
  no_trunk_values(port);
  set_local_contact(port);
}

void clear_port_routing(call_port& port) {
  port.route_sets.clear();
  port.outbound_proxy.clear();
  port.proxy_from_flow = 0;
  port.flow_key.clear();
  port.request_dest.clear();
  port.local_contact.clear();
  port.trunk.clear();
}

}  // namespace vantrel
