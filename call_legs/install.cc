// The call legs' entries in the hook groups of the layers below.
#include "call_legs/install.h"

#include <set>
#include <vector>

#include "call_legs/call_port.h"
#include "call_legs/fax.h"
#include "call_legs/hooks.h"
#include "call_legs/internal/call_id_lookup.h"
#include "call_legs/media_link.h"
#include "call_legs/linked_ops.h"
#include "call_legs/outgoing_invite.h"
#include "call_legs/media_pull.h"
#include "call_legs/port_life.h"
#include "call_legs/port_requests.h"
#include "call_legs/port_table.h"
#include "call_legs/quality_report.h"
#include "call_legs/rtcp.h"
#include "call_legs/rtp_receive.h"
#include "call_legs/rtp_send.h"
#include "call_legs/session_hooks.h"
#include "call_legs/sip_trace.h"
#include "call_legs/supervision.h"
#include "media/mixing/leg_buffers.h"
#include "server/hooks.h"
#include "sip/registrar/challenge.h"
#include "sip/registrar/system_readers.h"
#include "sip/transport/dialog_cseq.h"
#include "sip/transport/hooks.h"

namespace vantrel {

namespace {

// Each entry runs with srv_run_mutex held by the transport or the mixer.

call_port* in_use(int index) {
  call_port* port = get_call_port(index);
  return port && !port->empty() ? port : nullptr;
}

int leg_domain(int index) {
  call_port* port = in_use(index);
  return port ? port->domain_id : 0;
}

// The ports in use in the order of the Call-ID map.
void legs_in_use(std::vector<int>& out) {
  out.clear();
  for (auto const& [call_id, index] : call_id_map_nolock()) out.push_back(index);
}

leg_media* leg_media_of(int index) {
  call_port* port = get_call_port(index);
  return port ? &port->media : nullptr;
}

int leg_in_use(int index) { return in_use(index) ? 1 : 0; }

int leg_sending(int index) {
  call_port* port = in_use(index);
  return port ? port->sending() : 0;
}

int leg_rtcp_xr(int index) {
  call_port* port = in_use(index);
  return port ? port->do_rtcp_xr() : 0;
}

// Every datagram of a port's RTP and RTCP sockets.
void leg_receive_rtp(int index, str const& data, ip_port const& source, rtimestamp arrival,
                     int samples) {
  if (call_port* port = in_use(index)) receive_rtp(*port, data, source, arrival, samples);
}

void leg_receive_t38(int index, str const& data, ip_port const& source, rtimestamp arrival) {
  if (call_port* port = in_use(index)) receive_t38_datagram(*port, data, source, arrival);
}

void leg_receive_rtcp(int index, str const& data, ip_port const& source, rtimestamp arrival) {
  if (call_port* port = in_use(index)) receive_rtcp(*port, data, source, arrival);
}

str leg_call_id(int index) {
  call_port* port = in_use(index);
  return port ? port->call_id : str();
}

int leg_connected(int index) {
  call_port* port = in_use(index);
  return port && !port->connect_time.empty() ? 1 : 0;
}

str leg_disconnect_reason(int index) {
  call_port* port = in_use(index);
  return port ? port->get_disconnect_reason() : str();
}

str leg_quality_report(int index) {
  call_port* port = in_use(index);
  return port ? call_hook(legs_sender_hook, &legs_sender_hooks::quality_report, *port) : str();
}

// The mixer's access to the outgoing buffers: `port` is the port whose
// buffer is meant, (source_leg, source_kind) the source that owns it.
void mixer_bind(int port, int source_leg, int source_kind) {
  if (call_port* p = get_call_port(port)) p->bind_outgoing_buffer(source_leg, source_kind);
}

void mixer_push(int port, int source_leg, int source_kind, int codec, str const& frame) {
  if (call_port* p = get_call_port(port))
    static_cast<void>(p->push_frame(source_leg, source_kind, codec, frame));
}

void mixer_release(int port, int source_leg, int source_kind) {
  if (call_port* p = get_call_port(port)) p->release_outgoing_buffer(source_leg, source_kind);
}

void release_port(call_port& port) { erase_call_port(port.index); }

str leg_local_tag(int index) {
  call_port* port = get_call_port(index);
  return port ? port->local_party.tag() : str();
}

int leg_state_code(int index) {
  call_port* port = get_call_port(index);
  return port ? port->state_code : 0;
}

void update_destination(call_port& port) { static_cast<void>(update_rtp_destination(port)); }

// The receive path's hand-over to the outgoing side of the ports: the ring
// of received audio, out-of-band events and relayed frames of a linked
// port (kind 0).
void ring_received_audio(call_port& port, str const& audio) {
  static_cast<void>(push_received_frame(port, audio));
}

void start_linked_event(call_port& to, int source, uint32_t timestamp, str const& timestamp_text,
                        int code) {
  to.set_oob(source, 0, timestamp, timestamp_text, static_cast<char>(code));
}

void end_linked_event(call_port& to, int source) { static_cast<void>(to.clear_jitter(source, 0)); }

int deliver_linked_frame(call_port& to, int source, int codec, str const& frame, uint32_t timestamp) {
  return insert_frame(to, source, 0, codec, timestamp, frame);
}

// A port without a SIP dialog (a media leg) has no report.
str port_quality_report(call_port& port) { return port.is_sip() ? VQSessionReport(port) : str(); }

// The ports the engine's Reset ends: those of the Call-ID map, in map
// order, each once.
std::vector<int> ports_to_reset() {
  std::vector<int> out;
  std::set<int> seen;
  for (auto const& [call_id, index] : call_id_map_nolock()) {
    if (seen.insert(index).second) out.push_back(index);
  }
  return out;
}

challenge_state* leg_challenge(int index) {
  call_port* port = get_call_port(index);
  return port ? &port->challenge : nullptr;
}

}  // namespace

int first_port_of_call_id(str const& call_id) {
  // Entries of one Call-ID stay in insertion order: the lower bound is the
  // first port that took it.
  auto& map = call_id_map_nolock();
  auto it = map.lower_bound(call_id);
  return it == map.end() || it->first != call_id ? -1 : it->second;
}

void install_call_legs_hooks() {
  call_leg_hook.install({
      .make_call_ports = build_call_ports,
      .find_port = find_port,
      .leg_domain = leg_domain,
      .add_sip_trace = add_sip_trace_by_index,
      .legs_in_use = legs_in_use,
      .media = leg_media_of,
      .in_use = leg_in_use,
      .sending = leg_sending,
      .do_rtcp_xr = leg_rtcp_xr,
      .receive_rtp = leg_receive_rtp,
      .receive_rtcp = leg_receive_rtcp,
      .drop_call_for_cpu = drop_call_for_cpu,
      .leg_call_id = leg_call_id,
      .allocate_rtp_ports = allocate_rtp_ports_by_index,
      .connected = leg_connected,
      .ack_timeout_release = ack_timeout_release,
      .disconnect_call_port = disconnect_call_port_by_index,
      .disconnect_reason = leg_disconnect_reason,
      .quality_report = leg_quality_report,
      .erase_call_port = erase_call_port,
      // The request dispatch's entries: new legs are taken from this
      // table; preparing a new call and handing requests to a leg are
      // merged in by install_port_request_hooks below.
      .local_tag = leg_local_tag,
      .allocate_call_port = allocate_call_port,
      .state_code = leg_state_code,
  });
  outgoing_buffer_hook.install({
      .bind_outgoing_buffer = mixer_bind,
      .push_frame = mixer_push,
      .release_outgoing_buffer = mixer_release,
  });
  legs_transaction_hook.install({
      .new_dialog_cseq = new_dialog_cseq,
      .delete_dialog_cseq = delete_dialog_cseq,
  });
  // The RTP time-out and the release; the dialog's senders, the RTP
  // destination and the media wiring are merged in below.
  legs_session_hook.install({
      .arm_rtp_timeout = set_rtp_timeout,
      .erase_call_port = release_port,
  });
  install_call_id_lookup();
  // Requests on a port, its answers and the new calls of the dispatcher
  // (merged into the groups installed above).
  install_port_request_hooks();
  // The RTP destination is this folder's own; the other session entries
  // keep what is installed.
  legs_session_hooks session = legs_session_hook.installed();
  session.update_rtp_destination = update_destination;
  // The media wiring (media_link.h): pass-through, the send codec and the
  // transparent streams (fax, video) of a relayed description.
  session.update_pass_through = update_pass_through;
  session.set_send_codec = set_send_codec;
  session.set_transparent_destination = set_transparent_stream_destination;
  session.open_transparent_stream = open_transparent_stream;
  legs_session_hook.install(session);
  // Listener removal, pass-through, the RTCP BYE and the voice-quality
  // report that goes with DialogHangup are this folder's own; the other
  // senders keep what is installed.
  legs_sender_hooks sender = legs_sender_hook.installed();
  sender.quality_report = port_quality_report;
  sender.remove_listener = remove_listener;
  sender.update_pass_through = update_pass_through;
  sender.send_rtcp_bye = send_rtcp_bye;
  legs_sender_hook.install(sender);
  call_legs_hook.install({.open_mcast_sockets = open_multicast_sockets});
  // The datagrams of a port's T.38 sockets go to its fax receiver.
  install_entry(media_hook, &media_hooks::receive_t38, leg_receive_t38);
  // The music-on-hold streams and the multicast sockets the media thread
  // watches besides the legs'.
  install_entry(media_hook, &media_hooks::other_media_sockets, other_media_sockets);
  // DTMF keys that arrive in INFO requests are reported to call control
  // (their relay to linked ports is installed with the request handling).
  legs_info_hooks info = legs_info_hook.installed();
  info.report_dtmf = report_dtmf;
  legs_info_hook.install(info);
  legs_receive_hooks receive = legs_receive_hook.installed();
  receive.push_received_frame = ring_received_audio;
  receive.start_event = start_linked_event;
  receive.end_event = end_linked_event;
  receive.deliver_frame = deliver_linked_frame;
  legs_receive_hook.install(receive);
  // The trunks' entry belongs to the registrar: kept as installed.
  challenge_holder_hook.install({
      .leg_challenge = leg_challenge,
      .trunk_challenge = challenge_holder_hook.installed().trunk_challenge,
  });
  // The dialog's BYE, CANCEL and response handling, and the registrar's
  // bindings as the ports see them.
  install_port_dialog_hooks();
  // The engine's Reset ends every port of the Call-ID map and releases it
  // at once, then forgets the map.
  install_entry(reset_hook, &reset_hooks::legs_in_use, ports_to_reset);
  install_entry(reset_hook, &reset_hooks::disconnect_call_port, disconnect_call_port_by_index);
  install_entry(reset_hook, &reset_hooks::erase_call_port, erase_call_port);
  install_entry(reset_hook, &reset_hooks::clear_call_id_map, +[] { call_id_map_nolock().clear(); });
}

}  // namespace vantrel
