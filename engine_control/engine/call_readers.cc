// The engine's readers of outgoing dialogs, in-dialog requests, media paths,
// playback and recording, acting on the call ports.
#include "engine_control/engine/call_readers.h"

#include <cstdint>
#include <set>
#include <vector>

#include "call_legs/answers.h"
#include "call_legs/call_port.h"
#include "call_legs/codecs.h"
#include "call_legs/fax.h"
#include "call_legs/hooks.h"
#include "call_legs/in_dialog.h"
#include "call_legs/linked_ops.h"
#include "call_legs/media_link.h"
#include "call_legs/port_life.h"
#include "call_legs/port_table.h"
#include "call_legs/reinvite.h"
#include "call_legs/route_set.h"
#include "call_legs/rtp_send.h"
#include "call_legs/supervision.h"
#include "config/settings.h"
#include "engine_control/dialog_events.h"
#include "engine_control/dispatch.h"
#include "engine_control/engine/port_control.h"
#include "engine_control/fields.h"
#include "engine_control/lookup_index.h"
#include "engine_control/playback.h"
#include "engine_control/start_dialog.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "media/codecs/codec_numbers.h"
#include "media/files/audio_thread.h"
#include "media/mixing/confmix.h"
#include "sip/message/sip_message.h"
#include "sip/transport/datagram_queue.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {

namespace {

bool in_range(int n) { return n >= 0 && n < call_port_count; }

// The port a request names, or null (lookup_index logs why).
call_port* named(str const& call_id) {
  int const i = lookup_index(call_id);
  return in_range(i) ? get_call_port(i) : nullptr;
}

// A leg that cannot start stays silent otherwise: release it so that call
// control sees it end and the leg returns to the pool.
void release_unstartable(call_port& port, str const& call_id, char const* why) {
  log_line_domain(log_general, 4, port.domain_id,
                  str_format("StartDialog %s: %S, releasing call port %d",
                             str::arg_str(call_id), str::arg_cstr(why), str::arg_int(port.index)));
  out_dialog_hangup(port.index, str(), str());
  erase_call_port(port.index);
}

// A new SIP Call-ID: eight random lower-case hexadecimal digits and "@pbx".
str recorder_call_id() {
  static char const digits[] = "0123456789abcdef";
  uint32_t const r = random_u32();
  str id;
  for (int shift = 28; shift >= 0; shift -= 4) id += digits[(r >> shift) & 15];
  return id + "@pbx";
}

// Takes and prepares a port for an outgoing call of ours; null (with the
// log line) when all are in use.
call_port* take_outgoing_port(str const& call_id, str const& tag, int domain) {
  int const i = allocate_call_port(call_id, tag);
  if (i < 0) {
    log_line_domain(log_general, 5, domain,
                    str_format("Cannot allocate Call-ID %s", str::arg_str(call_id)));
    return nullptr;
  }
  return get_call_port(i);
}

// The port's timers are armed by the caller (arm_port_supervision).
void prepare_outgoing_port(call_port& port, str const& call_id, str const& tag, int domain) {
  reset_call_port(port, call_id);
  port.local_party.set_tag(tag);
  port.incoming = 0;
  port.domain_id = domain;
  // An outgoing port never waits for a policy or a state.
  port.policy_known = 1;
  port.state_known = 1;
  port.recordings.clear();
  port.set_play_loop(false).set_play_alert(false);
}

// Whether the port still places the call of `call_id` after its INVITE went
// out: a route that failed at once has released it.
bool still_placing(call_port const& port, str const& call_id) {
  return !port.empty() && port.call_id == call_id;
}

// The internal codec of a media destination's number, which is an RTP
// payload type of the default map (0 PCMU, 8 PCMA, ...).
int media_destination_codec(int payload_type) { return default_codec_of(payload_type); }

}  // namespace

// ---- StartDialog ---------------------------------------------------------------------------

void soap_start_dialog(str const& content) {
  start_dialog_input const in = read_start_dialog(content);
  start_dialog_values const& v = in.values;
  str const tag(static_cast<unsigned>(random_u32()), 0);
  call_port* port = take_outgoing_port(v.call_id, tag, v.domain);
  if (!port) return;
  call_port& p = *port;
  out_update_cid(v.call_id, str(p.index, 0));
  prepare_outgoing_port(p, v.call_id, tag, v.domain);
  set_play_files(p, str(), false);
  set_conference(p, 0);

  set_trunk(p, v.trunk);
  if (v.secure) {
    p.media_profile = "RTP/SAVP";
  } else {
    p.no_srtp();
  }
  if (!v.alert_info.empty()) p.set_alert_info(v.alert_info);
  p.set_diversion(v.diversion).set_picture(v.picture);
  set_codecs(p, v.codec, v.codec_lock, v.dtmf_mode);
  if (in.other_side >= 0) {
    p.set_codec_hint(in.other_side);
    call_port const* other = get_call_port(in.other_side);
    if (!v.trunk.empty() && other && !other->trunk.empty() && !v.disa)
      p.set_related(other->call_id);
    if (v.relay_ringing && other && !other->empty()) {
      p.ringing_to = in.other_side;
      p.ringing_to_call_id = other->call_id;
    }
  }
  p.policy_user = v.username;
  p.policy_password = v.password;
  reader_state(p).accept_redirect = v.accept_redirect;

  if (in.media_destination.empty()) {
    std::vector<from_to_spec> targets;
    parse_from_to_spec_list(targets, v.uri);
    if (targets.empty()) {
      release_unstartable(p, v.call_id, "no URI");
      return;
    }
    from_to_spec from(v.from);
    from.set_tag(tag);
    p.local_party = from;
    from_to_spec to(v.to);
    to.clear_tag();
    p.remote_party = to;
    p.ppi = v.ppi;
    p.pai = v.pai;
    p.rpid = v.rpi;
    p.privacy = v.privacy;
    p.charging_vector = v.pcv;
    p.user_header = v.user_header;
    set_initial_route(p, targets, v.outbound_proxy, v.registration);
    // State 100 sends the INVITE; the phone rings without waiting for the
    // rest of this hold of the lock, nor for the timers of the port and of
    // the INVITE's transaction.
    {
      prompt_send_scope const prompt;
      set_state_code(p, 100, "Trying");
    }
    send_queued_sip_datagrams();
    if (!still_placing(p, v.call_id)) return;
    arm_port_supervision(p);
    start_rtp(p);
    return;
  }
  media_destination dest;
  if (!parse_media_destination(in.media_destination, dest)) {
    release_unstartable(p, v.call_id, "media destination is not \"ip:\"");
    return;
  }
  p.set_sdp_dest(ip_port(parse_ip_adr(dest.host), dest.port));
  p.set_codec(media_destination_codec(dest.codec));
  arm_port_supervision(p);
  p.no_srtp().use_mc_ports().set_sdes(v.to);
  static_cast<void>(update_rtp_destination(p));
  start_rtp(p);
  int const timeout = ctrl_read_registry(setting::timeout_conference).to_int();
  set_rtp_timeout(p, timeout < 10 ? 10 : timeout);
}

// ---- in-dialog requests ----------------------------------------------------------------------

void soap_send_reinvite(str const& content) {
  soap_fields const f(content);
  call_port* p = named(f.text("CallID"));
  if (!p || !ports_both_connected(*p)) return;
  codec_hint_from_link(*p);
  send_reinvite(*p);
}

str notify_subscription_state(int own_event, int seconds_left) {
  if (own_event && seconds_left > 0) return str("active;expires=") + str(seconds_left, 0);
  return "terminated;reason=noresource";
}

int notify_needs_mime_version(str const& type) {
  return type.word(0, ';').trim(" \t").to_lower() == "multipart/mixed";
}

void soap_send_notify(str const& content) {
  soap_fields const f(content);
  str const call_id = f.text("CallID");
  if (!call_hook(engine_binding_hook, &engine_binding_hooks::notify_registration, call_id,
                 f.text("Event"), f.text("Type"), f.text("Body"))) {
    log_line(log_general, 8, str_format("Did not find call-id %s", str::arg_str(call_id)));
  }
}

void soap_send_notify_talk(str const& content) {
  soap_fields const f(content);
  if (call_port* p = named(f.text("CallID"))) send_talk_notify(*p, f.text("Event"));
}

void soap_send_notify_dialog(str const& content) {
  soap_fields const f(content);
  call_port* p = named(f.text("CallID"));
  if (!p) return;
  // An empty state is sent as "terminated;reason=noresource".
  send_dialog_notify(*p, f.text("Event"), f.text("Type"), f.text("Body"),
                     f.text("Subscription"));
}

void soap_send_aoc(str const& content) {
  soap_fields const f(content);
  if (call_port* p = named(f.text("CallID"))) send_info_aoc(*p, f.text("AOC"));
}

void soap_move_ivr(str const& content) {
  soap_fields const f(content);
  int const from = leg_number(f.text("From"));
  int const to = leg_number(f.text("To"));
  if (from < 0 || to < 0) return;
  call_port& src = *get_call_port(from);
  call_port& dst = *get_call_port(to);
  move_media(dst, src);
}

// ---- media path ------------------------------------------------------------------------------

void soap_set_codecs(str const& content) {
  soap_fields const f(content);
  if (call_port* p = named(f.text("CallID")))
    set_codecs(*p, f.text("Codec"), f.flag_nocase("CodecLock"), f.text("DtmfMode"));
}

void soap_change_rtp_dest(str const& content) {
  soap_fields const f(content);
  call_port* p = named(f.text("CallID"));
  if (!p) return;
  for (str const& add : f.texts("Add")) {
    int const other = lookup_index(add);
    if (other != p->index) add_rtp_dest(*p, other);
  }
  for (str const& sub : f.texts("Sub")) remove_rtp_dest(*p, lookup_index(sub));
  update_pass_through(*p);
  start_rtp(*p);
}

void soap_clear_rtp_dest(str const& content) {
  soap_fields const f(content);
  call_port* p = named(f.text("CallID"));
  if (!p) return;
  std::set<int> const dests = p->linked_ports;
  for (int d : dests) remove_rtp_dest(*p, d);
}

void soap_connect_calls(str const& content) {
  soap_fields const f(content);
  std::set<int> legs;
  for (str const& id : f.texts("CallID")) {
    int const leg = lookup_index(id);
    if (!in_range(leg)) continue;
    if (get_call_port(leg)->empty()) {
      log_line(log_media, 5,
               str_format("Connect calls: Call %d already disconnected", str::arg_int(leg)));
      return;
    }
    legs.insert(leg);
  }
  for (int leg : legs) {
    call_port& p = *get_call_port(leg);
    // Each port hears all the other ports of the request, never itself.
    std::set<int> others = legs;
    others.erase(leg);
    (void)set_rtp_dests(p, others);
    start_rtp(p);
  }
  for (int leg : legs) update_pass_through(*get_call_port(leg));
}

void soap_set_listener(str const& content) {
  soap_fields const f(content);
  call_port* p = named(f.text("CallID"));
  if (!p) return;
  // A value that is not a leg number is skipped: read as 0 it would let
  // leg 0, an unrelated call, listen in.
  for (str const& add : f.texts("Add")) {
    int const other = leg_number(add);
    if (other >= 0) add_listener(*p, other);
  }
  for (str const& sub : f.texts("Sub")) {
    int const other = leg_number(sub);
    if (other >= 0) remove_listener(*p, other);
  }
}

void soap_call_mute(str const& content) {
  soap_fields const f(content);
  if (call_port* p = named(f.text("CallID"))) p->mute(f.flag_exact("Mute"));
}

void soap_conf_mute(str const& content) {
  soap_fields const f(content);
  auto it = conferences.find(f.text("Conference").to_int());
  if (it != conferences.end()) it->second.mute(f.flag_exact("Mute"));
}

void soap_fax_detection(str const& content) {
  soap_fields const f(content);
  if (call_port* p = named(f.text("CallID"))) p->set_fax_detection(f.flag_exact("Fax"));
}

void soap_start_t38(str const& content) {
  soap_fields const f(content);
  call_port* p = named(f.text("CallID"));
  if (!p || p->t38_active) return;
  start_t38(*p, f.text("RecordFile"));
}

// ---- playback and recording ------------------------------------------------------------------

void soap_set_playfile(str const& content) {
  soap_fields const f(content);
  int const loop = f.flag_nocase("PlayLoop");
  int const alert = f.flag_nocase("PlayAlert");
  int const cache = f.flag_nocase("Cache");
  str const list = f.text("PlayFile");
  str const speed = f.text("Speed");
  for (str const& id : f.texts("CallID")) {
    call_port* p = named(id);
    if (!p) continue;
    p->set_play_loop(loop).set_play_alert(alert);
    set_play_files(*p, list, cache);
    if (!speed.empty()) p->set_playback_speed(speed.to_int());
  }
}

void soap_set_moh_file(str const& content) {
  soap_fields const f(content);
  call_port* p = named(f.text("CallID"));
  if (!p) return;
  if (f.has("MOHFile")) {
    // The same source changes nothing; an empty one ends the music.
    set_moh_file(*p, f.text("MOHFile"));
  }
  if (f.has("MOHVolume")) {
    p->set_moh_vol_val(f.integer("MOHVolume", 65536));
  } else if (f.has("MOHFile") && f.text("MOHFile").empty()) {
    p->set_moh_vol_val(0);
  }
  if (f.has("MOHDelta")) p->set_moh_vol_delta(f.integer("MOHDelta", 0));
  if (f.has("MOHDestination")) p->set_moh_vol_dst(f.integer("MOHDestination", 0));
}

void soap_set_playback_speed(str const& content) {
  soap_fields const f(content);
  if (call_port* p = named(f.text("CallID"))) p->set_playback_speed(f.integer("Speed", 1));
}

void soap_play_conference_annoucement(str const& content) {
  soap_fields const f(content);
  auto it = conferences.find(f.text("Conference").to_int());
  if (it != conferences.end()) it->second.play_announcement(f.text("Name"));
}

void soap_set_recording(str const& content) {
  set_recording_input const in = read_set_recording(content);
  call_port* port = named(in.call_id);
  if (!port) return;
  call_port& p = *port;
  if (p.empty()) {
    log_line(log_general, 8,
             str_format("Call port is empty for call_id %s", str::arg_str(in.call_id)));
    return;
  }
  if (!in.play_file.empty()) {
    set_play_files(p, in.play_file, false);
    for (int d : p.linked_ports) set_play_files(*get_call_port(d), in.play_file, false);
  }
  str const scheme = in.file.word(0, ':').to_lower();
  if (in.file.contains(':') && (scheme == "sip" || scheme == "sips")) {
    str const call_id = recorder_call_id();
    str const tag(static_cast<unsigned>(random_u32()), 0);
    call_port* recorder = take_outgoing_port(call_id, tag, 0);
    if (!recorder) return;
    call_port& rec = *recorder;
    prepare_outgoing_port(rec, call_id, tag, p.domain_id);
    set_trunk(rec, str());
    rec.no_srtp();
    rec.set_alert_info("intercom");
    from_to_spec own(p.remote_party);
    own.set_tag(tag);
    rec.local_party = own;
    from_to_spec remote(p.local_party);
    remote.clear_tag();
    rec.remote_party = remote;
    std::vector<from_to_spec> targets;
    parse_from_to_spec_list(targets, in.file);
    set_initial_route(rec, targets, str(), str());
    set_state_code(rec, 100, "Trying");
    if (!still_placing(rec, call_id)) return;
    arm_port_supervision(rec);
    start_rtp(rec);
    add_listener(p, rec.index);
    return;
  }
  set_recording(p, in.id, in.file, in.compress, in.duration, in.append);
}

void soap_set_mute_recording(str const& content) {
  soap_fields const f(content);
  if (call_port* p = named(f.text("CallID"))) p->set_mute_recording(f.flag_nocase("Mute"));
}

void soap_change_record_filename(str const& content) {
  soap_fields const f(content);
  if (call_port* p = named(f.text("CallID")))
    rename_recording(*p, f.text("ID"), f.text("RecordFile"));
}

void soap_delete_file(str const& content) {
  soap_fields const f(content);
  str const name = f.text("Name");
  if (!name.empty()) delete_something(name, f.flag_exact("Cache"));
}

void install_call_readers() {
  set_request_reader(request_start_dialog, soap_start_dialog);
  set_request_reader(request_send_reinvite, soap_send_reinvite);
  set_request_reader(request_send_notify, soap_send_notify);
  set_request_reader(request_send_notify_talk, soap_send_notify_talk);
  set_request_reader(request_send_notify_dialog, soap_send_notify_dialog);
  set_request_reader(request_send_aoc, soap_send_aoc);
  set_request_reader(request_move_ivr, soap_move_ivr);
  set_request_reader(request_set_codecs, soap_set_codecs);
  set_request_reader(request_change_rtp_dest, soap_change_rtp_dest);
  set_request_reader(request_clear_rtp_dest, soap_clear_rtp_dest);
  set_request_reader(request_connect_calls, soap_connect_calls);
  set_request_reader(request_set_listener, soap_set_listener);
  set_request_reader(request_call_mute, soap_call_mute);
  set_request_reader(request_conf_mute, soap_conf_mute);
  set_request_reader(request_fax_detection, soap_fax_detection);
  set_request_reader(request_start_t38, soap_start_t38);
  set_request_reader(request_set_playfile, soap_set_playfile);
  set_request_reader(request_set_moh_file, soap_set_moh_file);
  set_request_reader(request_set_playback_speed, soap_set_playback_speed);
  set_request_reader(request_play_conference_annoucement, soap_play_conference_annoucement);
  set_request_reader(request_set_recording, soap_set_recording);
  set_request_reader(request_set_mute_recording, soap_set_mute_recording);
  set_request_reader(request_change_record_filename, soap_change_record_filename);
  set_request_reader(request_delete_file, soap_delete_file);
}

}  // namespace vantrel
