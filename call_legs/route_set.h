#pragma once
// Where a port's requests go: the route sets of its dialog (one per remote
// tag, the initial one from call control under the empty tag), the outbound
// proxy and the registration flow that may force it, the trunk the port is
// bound to and the port's own Contact URI. Everything runs under
// srv_run_mutex (SIP thread and SIP timer thread); the kept log setting is
// one process-wide value guarded by it too.

#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "net/ip_port.h"
#include "sip/message/from_to_spec.h"

namespace vantrel {

class call_port;
class sip_message;

// What the port needs of a registration binding.
struct legs_binding {
  str user_agent;
  int flow = 0;               // the registrar treats the binding as a flow
  str connection_key;         // socket or connection its requests came by
  ip_port source;             // address the binding's requests came from
  transport_type transport;   // and over which transport
};

// The registrar's bindings as the ports see them. Installed whole before
// threads start (by install_call_legs_hooks); without it no binding is
// found.
struct legs_registrar_hooks {
  // 1 and fills `out` when a binding has the key (its Call-ID), else 0.
  int (*find_binding)(str const& key, legs_binding& out) = nullptr;
};
extern hook_set<legs_registrar_hooks> legs_registrar_hook;

// The initial route set (`routes`: the route entries, the last one the
// remote target), the outbound proxy and, when `registration` names a
// binding, its User-Agent and its flow as the forced outbound proxy.
void set_initial_route(call_port& port, std::vector<from_to_spec> const& routes,
                       str const& outbound_proxy, str const& registration);
// Creates or updates the route set of the message's remote tag from its
// Record-Route and Contact headers (requests from the peer and the
// responses to the port's own requests).
void learn_route_set(call_port& port, sip_message const& message);
// Writes every route set of the port to the log when `log_sip_routing` is
// "true" (read at the first call and kept).
void log_route_set(call_port& port, str const& tag);
// Forgets the kept `log_sip_routing` value, as a restart does (tests).
void log_route_set_forget_setting();

// Binds the port to a trunk ("lo" the loopback trunk, empty for none) and
// takes the trunk's media settings and contact.
void set_trunk(call_port& port, str const& name);
// `local_contact` := the flow's Contact, or the placeholder template the
// message printer fills with the sending interface.
void set_local_contact(call_port& port);

// The routing members of a port at preparation (no trunk, no flow) and at
// release.
void prepare_port_routing(call_port& port);
void clear_port_routing(call_port& port);

}  // namespace vantrel
