// The hook groups of the SIP transport and their defaults.
#include "sip/transport/hooks.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "net/tcp.h"
#include "sip/message/sip_message.h"
#include "sip/transport/internal/stand_in_legs.h"
#include "sip/transport/sip_ports.h"

namespace vantrel {

namespace {

// ---- defaults until the owners exist ----------------------------------------------

int no_repetition(sip_message&, str const&) { return 0; }

void undispatched_request(sip_message& message, str const&, int) {
  if (!log_enabled(log_sip, 5)) return;
  log_line(log_sip, 5,
           str_format("SIP: %s request from %s dropped, no request dispatch",
                      str::arg_str(message.method),
                      str::arg_str(transport_adr_to_str(message.transport, message.address))));
}

void undispatched_response(sip_message& message) {
  if (!log_enabled(log_sip, 5)) return;
  log_line(log_sip, 5,
           str_format("SIP: %d response from %s dropped, no response dispatch",
                      str::arg_int(message.code),
                      str::arg_str(transport_adr_to_str(message.transport, message.address))));
}

// Without connection threads an accepted connection is closed at once.
void accept_and_close(tcp_tls_socket& listener) {
  tcp::connection connection;
  connection.accept(listener.listener);
  if (connection.get_socket() < 0 || !log_enabled(log_sip, 5)) return;
  log_line(log_sip, 5,
           str_format("SIP: connection from %s closed, no connection service",
                      str::arg_str(ip_port_to_str(connection.get_peer()))));
}

void refused_unrouted(str const& transport, ip_port const& destination) {
  if (!log_enabled(log_sip, 5)) return;
  log_line(log_sip, 5,
           str_format("SIP: %s destination %s refused", str::arg_str(transport),
                      str::arg_str(ip_port_to_str(destination))));
}

void unrouted_packet(int packet) {
  if (!log_enabled(log_sip, 9)) return;
  log_line(log_sip, 9,
           str_format("SIP: packet %d has no route step to take", str::arg_int(-packet)));
}

int no_connection_kind(str const&) { return -1; }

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
}};

// No music on hold and no multicast sockets yet.
hook_set<media_hooks> media_hook{{.receive_t38 = stand_in_receive_t38}};

// No trunks yet: a STUN response matches none.
hook_set<registrar_hooks> registrar_hook;

// Null entries: no connection can be sent on, none has a local end, none
// has a thread.
hook_set<transport_hooks> transport_hook{{
    .message_repetition = no_repetition,
    .travel_forward = undispatched_request,
    .travel_backward = undispatched_response,
    .fork_sip_tcp = accept_and_close,
    .on_connection_refused = refused_unrouted,
    .route_pending_packet = unrouted_packet,
    .connection_is_tls = no_connection_kind,
}};

}  // namespace vantrel
