// Preparation, disconnection, CANCEL and release of a call port.
#include "call_legs/port_life.h"

#include <cstdint>
#include <vector>

#include "call_legs/call_port.h"
#include "call_legs/hooks.h"
#include "call_legs/media_pull.h"
#include "call_legs/outgoing_invite.h"
#include "call_legs/port_description.h"
#include "call_legs/port_requests.h"
#include "call_legs/port_table.h"
#include "call_legs/route_set.h"
#include "call_legs/rtp_receive.h"
#include "call_legs/supervision.h"
#include "config/run_mutex.h"
#include "config/settings.h"
#include "engine_control/dialog_events.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "media/mixing/confmix.h"

namespace vantrel {

namespace {

bool setting_true(int index) { return ctrl_read_registry(index).equal_nocase("true"); }

void cleanup_line(char const* format, str const& call_id) {
  if (log_enabled(log_general, 1))
    log_line(log_general, 1, str_format(format, str::arg_str(call_id)));
}

bool port_index(int index) { return index >= 0 && index < call_port_count; }

// What a fresh call sends its RTP with.
struct fresh_rtp_numbers {
  str ssrc;              // 4 bytes
  int sequence = 0;      // 16384 to 49151
  uint32_t timestamp = 0;  // a multiple of 80
};

// The numbers from one call into the system's generator (each call is a
// system call): the sequence number from 15 random bits, the time stamp
// from 64 (a negligible bias over the 53,687,091 multiples of 80).
fresh_rtp_numbers draw_rtp_numbers() {
  unsigned char bytes[4 + 2 + 8];
  random_fill(bytes, sizeof bytes);
  fresh_rtp_numbers n;
  n.ssrc = str(bytes, 4);
  n.sequence = 16384 + ((bytes[4] << 8 | bytes[5]) & 0x7FFF);
  uint64_t wide = 0;
  for (int i = 6; i < 14; i++) wide = wide << 8 | bytes[i];
  n.timestamp = static_cast<uint32_t>(wide % (0xFFFFFFFFu / 80)) * 80;
  return n;
}

}  // namespace

void init_call_port(call_port& port, str const& call_id) {
  mutex_guard guard(srv_run_mutex, "init_call_port", __LINE__);
  reset_call_port(port, call_id);
  arm_port_supervision(port);
}

void arm_port_supervision(call_port& port) {
  int const max_duration = ctrl_read_registry(setting::max_call_duration).to_int();
  if (max_duration > 0) arm_duration_timer(port, max_duration, "Maximum call duration");
  int const rtp_seconds = ctrl_read_registry(setting::timeout_connected).to_int();
  set_rtp_timeout(port, rtp_seconds < 10 ? 10 : rtp_seconds);
}

void reset_call_port(call_port& port, str const& call_id) {
  mutex_guard guard(srv_run_mutex, "reset_call_port", __LINE__);
  port.call_id = call_id;

  // What the previous call of the port left behind.
  if (!port.linked_ports.empty()) {
    cleanup_line("Dangling connection for call %s, cleaning up", call_id);
    port.linked_ports.clear();
    port.media.listeners.clear();
  }
  if (!port.listeners.empty()) {
    cleanup_line("Still other ports listening into call call %s, cleaning up", call_id);
    port.listeners.clear();
  }
  for (auto& b : port.outgoing) {
    if (port_index(b.key))
      cleanup_line("Still other ports sending into call call %s, cleaning up", call_id);
    b.reset();
  }

  // The values of a fresh call.
  port.peer_address.clear();
  port.sip_trace.clear();
  port.policy_known = 0;
  port.state_known = 0;
  port.media_timeout_notice = 1;
  port.play_loop = 0;
  port.play_alert = 0;
  port.moh_vol_val = port.moh_vol_delta = port.moh_vol_dst = 0;
  port.mute_recording = 0;
  port.rec_read = port.rec_write = 0;
  port.state_code = 0;
  port.ring_180 = 0;
  port.ringing_to = -1;
  port.ringing_to_call_id.clear();
  port.ringing_relayed = 0;
  port.ringing_pending = 0;
  port.disconnected = 0;
  port.hangup_tone = 0;
  port.t38_active = 0;
  port.fax_receiving = 0;
  port.t38_answer_pending = 0;
  port.fax.reset();
  port.media.packets_received = port.media.packets_sent = 0;
  port.media.bytes_received = port.media.bytes_sent = 0;
  port.rx_seq = 0x8000;
  port.rx_codec = -1;
  port.received_rtp = 0;
  port.analyse_dtmf = 1;
  port.codec_hint = -1;
  port.symmetric_rtp = setting_true(setting::symmetrical_rtp) ? 1 : 0;
  port.conference = 0;
  port.conf_moderator = 0;
  port.muted = 0;
  port.cname.clear();
  port.fax_detection = 0;
  port.send_codec = -1;
  port.rtp_ipv4 = port.rtp_ipv6 = 1;
  port.mc_ports = 0;
  port.sending_media = 0;
  port.challenge = challenge_state();
  reset_receive_state(port);

  // Codecs and session descriptions of a fresh call; init_local_sdp also
  // draws the SRTP master key (16 bytes) and salt (14 bytes) of what the
  // port sends. The send context's session keys are derived from them when
  // the port starts sending with the key still set (start_rtp): a plain
  // call, which drops the key, derives none.
  port.codec_prefs = default_codec_list();
  port.media_profile = "RTP/AVP";
  port.sdp_state = 0;
  // The peer's and the relayed descriptions are blank until one comes: no
  // random session id is drawn for them.
  static sdp const blank;
  port.remote_sdp = blank;
  port.relay_sdp = blank;
  init_local_sdp(port);
  // One draw for the SSRC, the first sequence number and time stamp.
  fresh_rtp_numbers numbers = draw_rtp_numbers();
  port.local_ssrc = numbers.ssrc;
  port.srtp.send.keyed = 0;

  // RTP sending: fresh sequence number and time stamp for every call; the
  // media ports are opened when the first message needs them.
  port.port_begin = port.port_end = 0;
  port.tos = ctrl_read_registry(setting::tos_rtp);
  port.rtp_dest.clear();
  port.rtcp_active = 0;
  port.ms_since_packet = 0;
  port.audio_marker_sent = port.event_marker_sent = 0;
  port.pass_through = port.relay_offsets_set = 0;
  port.hold_rounds = 0;
  port.tx_seq = numbers.sequence;
  port.tx_timestamp = numbers.timestamp;

  for (auto& b : port.outgoing) b.reset();
  reset_outgoing_media(port);
  port.start_time = rtimestamp::now();
  // Policy, held and queued requests and the answers of a fresh dialog.
  prepare_port_requests(port);

  // The control side sets the domain later with the dialog policy.
  port.domain_id = 0;
  // No trunk and no flow yet: the settings' port range and ring lifetime,
  // the placeholder Contact.
  prepare_port_routing(port);
  // Voice-quality times, peer flags and open requests of a fresh dialog.
  prepare_port_dialog(port);
}

void disconnect_call_port(call_port& port, str const& reason) {
  mutex_guard guard(srv_run_mutex, "disconnect_call_port", __LINE__);
  if (port.disconnected) {
    if (port.disconnect_reason != "forced_cleanup") {
      port.rtp_timer.callback(sip_timeout_queue, sec_to_ns(30),
                              callback_argument(rtp_hangup, port.index));
      port.disconnect_reason = "forced_cleanup";
      if (log_wanted_domain(log_media, 5, port.domain_id))
        log_line_domain(log_media, 5, port.domain_id,
                        str_format("The call port %d - 30 seconds callback set for force cleanup",
                                   str::arg_int(port.index)));
    } else if (log_wanted_domain(log_media, 5, port.domain_id)) {
      log_line_domain(log_media, 5, port.domain_id,
                      str_format("The call port %d was already in the %s state",
                                 str::arg_int(port.index), str::arg_str(port.disconnect_reason)));
    }
    return;
  }
  port.disconnected = 1;
  port.disconnect_reason = reason;
  port.vq_end_side = "OR";

  if (!port.connect_time.empty())
    call_hook(legs_sender_hook, &legs_sender_hooks::send_bye, port);
  else
    call_hook(legs_sender_hook, &legs_sender_hooks::end_unanswered, port);
  call_hook(legs_sender_hook, &legs_sender_hooks::send_rtcp_bye, port, str("Disconnect Call"));

  port.sending_media = 0;
  port.media_timeout_notice = 0;
  set_rtp_timeout(port, 8);
}

void disconnect_call_port_by_index(int index, str const& reason) {
  call_port* port = get_call_port(index);
  mutex_guard guard(srv_run_mutex, "disconnect_call_port", __LINE__);
  // A free port has no dialog to end (and its timers would carry index -1).
  if (port && !port->empty()) disconnect_call_port(*port, reason);
}

void handle_cancel(call_port& port, sip_message const& cancel) {
  mutex_guard guard(srv_run_mutex, "handle_cancel", __LINE__);
  call_hook(legs_sender_hook, &legs_sender_hooks::answer_cancel, port, cancel);
  if (port.connect_time.empty()) {
    call_hook(legs_sender_hook, &legs_sender_hooks::answer_invite, port, 487,
              str("Request Terminated"));
    port.state_code = 487;
  } else {
    call_hook(legs_sender_hook, &legs_sender_hooks::send_bye, port);
  }
  str report = call_hook(legs_sender_hook, &legs_sender_hooks::quality_report, port);
  out_dialog_hangup(port.index, "cancel", report);
}

void erase_call_port(int index) {
  call_port* port = get_call_port(index);
  if (!port) return;
  mutex_guard guard(srv_run_mutex, "erase_call_port", __LINE__);
  str call_id = port->call_id;
  str local_tag = port->local_party.tag();

  // Whoever listens in on this call hears that it ended.
  std::vector<int> listeners(port->listeners.begin(), port->listeners.end());
  for (int l : listeners) {
    call_port* listener = get_call_port(l);
    if (!listener) continue;
    if (log_wanted_domain(log_media, 5, listener->domain_id))
      log_line_domain(log_media, 5, listener->domain_id,
                      str_format("Monitored call on %s ended", str::arg_str(listener->call_id)));
    call_hook(legs_sender_hook, &legs_sender_hooks::remove_listener, *port, l);
    listener->release_outgoing_buffer(index, 1);
    disconnect_call_port(*listener, "bye");
  }
  port->listeners.clear();

  // Linked ports stop receiving what this port relayed into them.
  for (int k : port->linked_ports) {
    call_port* linked = get_call_port(k);
    if (!linked) continue;
    linked->release_outgoing_buffer(index, 0);
    linked->linked_ports.erase(index);
    linked->media.listeners.erase(index);
    call_hook(legs_sender_hook, &legs_sender_hooks::update_pass_through, *linked);
  }
  port->linked_ports.clear();

  unmap_call_port_entry_nolock(index);
  keep_issued_nonces(*port);
  clear_call_port(*port);
  call_hook(legs_transaction_hook, &legs_transaction_hooks::delete_dialog_cseq, call_id, local_tag);
  out_dialog_end(index);
}

void clear_call_port(call_port& port) {
  mutex_guard guard(srv_run_mutex, "clear_call_port", __LINE__);
  if (!port_index(port.index)) return;
  if (port.conference != 0) conference_leave(port.conference, port.index);
  port.conference = 0;

  if (port.domain_id != 0 && !port.sip_trace.empty() &&
      log_domain_enabled(log_sip, 7, port.domain_id))
    log_add_message(log_sip, 7, port.domain_id,
                    str_format("Messages in the call port %d", str::arg_int(port.index)),
                    port.sip_trace);
  if (log_wanted_domain(log_general, 8, port.domain_id))
    log_line_domain(log_general, 8, port.domain_id,
                    str_format("Clearing call port %d, SIP call id %s", str::arg_int(port.index),
                               str::arg_str(port.call_id)));

  int old = port.index;
  port.index = -1;

  // Sockets closed, the media thread's view of the port emptied.
  port.media.clear();
  port.rtp_port = port.rtp_local_port = port.rtp_local_port6 = 0;
  port.rtp_dest.clear();
  port.sending_media = port.rtcp_active = 0;
  port.call_id.clear();
  port.local_party.clear();
  port.remote_party.clear();
  clear_port_routing(port);
  port.sip_trace.clear();
  port.connect_time = rtimestamp();
  port.start_time = rtimestamp();
  for (auto& r : port.rec_queue) r.clear();
  port.rec_read = port.rec_write = 0;

  // Buffers this port kept for another port's media: that port forgets it.
  for (auto& b : port.outgoing) {
    if (call_port* source = get_call_port(b.key)) {
      if (b.kind == 0) {
        source->linked_ports.erase(old);
        source->media.listeners.erase(old);
      }
      if (b.kind == 1) source->listeners.erase(old);
    }
    b.reset();
  }

  port.recordings.clear();
  reset_outgoing_media(port);
  port.alert_info.clear();
  port.peer_user_agent.clear();
  port.diversion.clear();
  port.related.clear();
  port.picture.clear();
  port.state_reason.clear();
  port.bye_reason.clear();
  port.disconnect_reason.clear();

  for (int k : port.linked_ports)
    if (call_port* linked = get_call_port(k)) linked->release_outgoing_buffer(old, 0);
  port.linked_ports.clear();
  for (int k : port.listeners)
    if (call_port* listener = get_call_port(k)) listener->release_outgoing_buffer(old, 1);
  port.listeners.clear();

  port.last_rtp_time = rtimestamp();
  port.last_rtcp_time = rtimestamp();
  port.peer_address.clear();
  port.conf_moderator = 0;
  port.muted = 0;
  port.cname.clear();
  port.payload_map.clear();
  port.sdp_dest.clear();
  port.crypto_suite.clear();
  port.remote_key.clear();
  port.local_key.clear();
  port.sending_media = 0;
  port.hangup_tone = 0;
  port.t38_active = 0;
  port.fax_receiving = 0;
  port.t38_answer_pending = 0;
  port.fax.reset();
  port.challenge = challenge_state();
  // The requests and policy of the old dialog (held copies can be many).
  prepare_port_requests(port);
  // No timer of the old call may act on the next one.
  port.rtp_timer.clear();
  port.duration_timer.clear();
  port.ring_timer.clear();
  port.duration_label.clear();
  port.clear_timeouts();
  reset_receive_state(port);
}

}  // namespace vantrel
