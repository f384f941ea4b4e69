// The hook groups of the SIP transport and their defaults.
#include "sip/transport/hooks.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "net/tcp.h"
#include "sip/message/sip_message.h"
#include "sip/transport/internal/stand_in_legs.h"
#include "sip/transport/internal/stand_in_bindings.h"
#include "sip/transport/connection.h"
#include "sip/transport/connection_thread.h"
#include "sip/transport/matching.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/request_dispatch.h"
#include "sip/transport/response_dispatch.h"
#include "sip/transport/route.h"
#include "sip/transport/sip_ports.h"

namespace vantrel {

namespace {

// ---- defaults until the owners exist ----------------------------------------------


}  // namespace

hook_set<call_leg_hooks> call_leg_hook{{
    .make_call_ports = stand_in_make_call_ports,
    .find_port = stand_in_find_port,
    .leg_domain = stand_in_leg_domain,
    .add_sip_trace = stand_in_add_sip_trace,
    .legs_in_use = stand_in_legs_in_use,
    .media = stand_in_media,
    .in_use = stand_in_in_use,
    .sending = stand_in_sending,
    .do_rtcp_xr = stand_in_do_rtcp_xr,
    .receive_rtp = stand_in_receive_rtp,
    .receive_rtcp = stand_in_receive_rtcp,
    .drop_call_for_cpu = stand_in_drop_call_for_cpu,
    .leg_call_id = stand_in_leg_call_id,
    .control_signalled = stand_in_control_signalled,
    .allocate_rtp_ports = stand_in_allocate_rtp_ports,
    .connected = stand_in_connected,
    .ack_timeout_release = stand_in_ack_timeout_release,
    .disconnect_call_port = stand_in_disconnect_call_port,
    .handle_call_port_response = stand_in_handle_call_port_response,
    .disconnect_reason = stand_in_disconnect_reason,
    .quality_report = stand_in_quality_report,
    .measure_disconnect_delay = stand_in_measure_disconnect_delay,
    .erase_call_port = stand_in_erase_call_port,
    .local_tag = stand_in_local_tag,
    .allocate_call_port = stand_in_allocate_call_port,
    .prepare_new_call = stand_in_prepare_new_call,
    .clear_trying = stand_in_clear_trying,
    .handle_call_port_request = stand_in_handle_call_port_request,
    .state_code = stand_in_state_code,
}};

// The call legs install the T.38 receiver; no music on hold and no
// multicast sockets yet.
hook_set<media_hooks> media_hook;

// No trunks, no Lync-type clients and no bindings yet: a STUN response or
// a REGISTER response matches none, nothing is signed, no challenge is
// answered, a connection holds no registration.
hook_set<registrar_hooks> registrar_hook{{
    .registration_domain = stand_in_registration_domain,
    .remove_registration = stand_in_remove_registration,
}};

hook_set<control_event_hooks> control_event_hook{{
    .out_dialog_hangup = stand_in_out_dialog_hangup,
    .out_sip_response = stand_in_out_sip_response,
}};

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

}  // namespace vantrel
