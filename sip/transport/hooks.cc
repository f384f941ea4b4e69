// The hook groups of the SIP transport and the defaults of its own units.
#include "sip/transport/hooks.h"

#include "net/tcp.h"
#include "sip/message/sip_message.h"
#include "sip/transport/connection.h"
#include "sip/transport/connection_thread.h"
#include "sip/transport/matching.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/request_dispatch.h"
#include "sip/transport/response_dispatch.h"
#include "sip/transport/route.h"
#include "sip/transport/sip_ports.h"

namespace vantrel {

// The call legs, the media code, the registrar and the engine-event writers
// install their groups; an entry left null is skipped.
hook_set<call_leg_hooks> call_leg_hook;
hook_set<media_hooks> media_hook;

hook_set<registrar_hooks> registrar_hook;
hook_set<control_event_hooks> control_event_hook;

hook_set<transport_hooks> transport_hook{{
    .message_repetition = message_repetition,
    .travel_forward = travel_forward,
    .travel_backward = travel_backward,
    .fork_sip_tcp = fork_sip_tcp,
    .on_connection_refused = on_connection_refused,
    .route_pending_packet = route_pending_packet,
    .connection_send = connection_send,
    .connection_local = connection_local,
    .connection_is_tls = connection_is_tls,
    .connection_thread_count = sip_connection_thread_count,
    .connection_keep_for_call = connection_keep_for_call,
    .send_a_packet = send_a_packet,
    .connection_add_registration = connection_add_registration,
    .connection_remove_registration = connection_remove_registration,
    .connection_registrations = connection_registrations,
    .connection_raise_idle = connection_raise_idle,
}};

int find_leg_port(str const& call_id, str const& local_tag, str const& remote_tag) {
  if (!hook_present(call_leg_hook, &call_leg_hooks::find_port)) return -1;
  return call_hook(call_leg_hook, &call_leg_hooks::find_port, call_id, local_tag, remote_tag);
}

int allocate_leg_port(str const& call_id, str const& local_tag) {
  if (!hook_present(call_leg_hook, &call_leg_hooks::allocate_call_port)) return -1;
  return call_hook(call_leg_hook, &call_leg_hooks::allocate_call_port, call_id, local_tag);
}

int registration_domain_of(str const& call_id) {
  if (!hook_present(registrar_hook, &registrar_hooks::registration_domain)) return -1;
  return call_hook(registrar_hook, &registrar_hooks::registration_domain, call_id);
}

}  // namespace vantrel
