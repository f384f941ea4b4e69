// The engine's readers of outgoing dialogs, in-dialog requests, media paths,
// playback and recording.
#include "engine_control/engine/call_readers.h"

#include <cstdint>
#include <set>

#include "config/settings.h"
#include "engine_control/dialog_events.h"
#include "engine_control/dispatch.h"
#include "engine_control/engine/dialog_readers.h"
#include "engine_control/engine/outgoing_invite.h"
#include "engine_control/engine/port_standin.h"
#include "engine_control/fields.h"
#include "engine_control/lookup_index.h"
#include "engine_control/playback.h"
#include "engine_control/start_dialog.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "media/codecs/codec_numbers.h"
#include "sip/message/sip_message.h"

namespace vantrel {

namespace {

bool in_range(int n) { return n >= 0 && n < call_port_count; }

// The leg a request names, or -1 (lookup_index logs why).
int named(str const& call_id) {
  int const i = lookup_index(call_id);
  return in_range(i) ? i : -1;
}

void act(int leg, std::string const& line) { standin_port(leg).actions.push_back(line); }

std::string text(str const& s) { return std::string(s.view()); }

// The codec preference of a leg from a list text, its lock and DTMF mode.
void set_codecs(int leg, str const& list, int lock, str const& dtmf_mode) {
  port_standin& p = standin_port(leg);
  p.codecs.clear();
  if (list.empty()) {
    p.codecs = default_codec_list();
  } else {
    for (int n = 0;; ++n) {
      str const word = list.word(n, ' ').trim(" \t\r\n");
      if (word.empty()) break;
      int const codec = parse_codec_word(word);
      if (codec >= 0) p.codecs.push_back(codec);
    }
    p.codecs.push_back(codec_telephone_event);
  }
  p.codec_lock = lock;
  p.dtmf_mode = dtmf_mode;
  log_line(log_media, 7,
           str_format("Call port %d: Set codecs to \"%s\" preference count %d", str::arg_int(leg),
                      str::arg_str(list), str::arg_int(static_cast<int>(p.codecs.size()))));
}

// A leg that cannot start stays silent otherwise: release it so that call
// control sees it end and the leg returns to the pool.
void release_unstartable(int leg, str const& call_id, char const* why) {
  log_line_domain(log_general, 4, standin_port(leg).domain,
                  str_format("StartDialog %s: %S, releasing call port %d",
                             str::arg_str(call_id), str::arg_cstr(why), str::arg_int(leg)));
  out_dialog_hangup(leg, str(), str());
  standin_erase_port(leg);
}

void set_play_files(int leg, str const& list, int cache) {
  port_standin& p = standin_port(leg);
  if (list == p.play_files) return;
  p.play_files = list;
  p.play_cache = cache;
  act(leg, list.empty() ? std::string("stop playback") : "play " + text(list));
}

// A new SIP Call-ID: eight random lower-case hexadecimal digits and "@pbx".
str recorder_call_id() {
  static char const digits[] = "0123456789abcdef";
  uint32_t const r = random_u32();
  str id;
  for (int shift = 28; shift >= 0; shift -= 4) id += digits[(r >> shift) & 15];
  return id + "@pbx";
}

}  // namespace

// ---- StartDialog ---------------------------------------------------------------------------

void soap_start_dialog(str const& content) {
  start_dialog_input const in = read_start_dialog(content);
  str const tag(static_cast<unsigned>(random_u32()), 0);
  int const i = standin_allocate_port(in.call_id, tag);
  if (i < 0) {
    log_line_domain(log_general, 5, in.domain,
                    str_format("Cannot allocate Call-ID %s", str::arg_str(in.call_id)));
    return;
  }
  out_update_cid(in.call_id, str(i, 0));
  port_standin& p = standin_port(i);
  p.domain = in.domain;
  p.admission.state_received = 1;
  p.trunk = in.trunk;
  p.secure = in.secure;
  if (!in.alert_info.empty()) p.alert_info = in.alert_info;
  p.diversion = in.diversion;
  p.picture = in.picture;
  set_codecs(i, in.codec, in.codec_lock, in.dtmf_mode);
  if (in.other_side >= 0) {
    p.codec_hint = in.other_side;
    port_standin const& other = standin_port(in.other_side);
    if (!in.trunk.empty() && !other.trunk.empty() && !in.disa) p.related = other.sip_call_id;
  }
  p.username = in.username;
  p.password = in.password;
  p.accept_redirect = in.accept_redirect;

  if (in.media_destination.empty()) {
    std::vector<from_to_spec> targets;
    parse_from_to_spec_list(targets, in.uri);
    if (targets.empty()) {
      release_unstartable(i, in.call_id, "no URI");
      return;
    }
    from_to_spec from(in.from);
    from.set_tag(tag);
    p.from = from.format();
    from_to_spec to(in.to);
    to.clear_tag();
    p.to = to.format();
    p.ppi = in.ppi;
    p.pai = in.pai;
    p.rpi = in.rpi;
    p.privacy = in.privacy;
    p.pcv = in.pcv;
    p.user_header = in.user_header;
    p.route = in.uri;
    standin_set_state_code(i, 100, "Trying");
    act(i, "start_rtp");
    return;
  }
  media_destination dest;
  if (!parse_media_destination(in.media_destination, dest)) {
    release_unstartable(i, in.call_id, "media destination is not \"ip:\"");
    return;
  }
  p.is_sip = 0;
  p.sdp_dest = (dest.host.contains(':') ? str("[") + dest.host + "]" : dest.host) + ":" +
               str(dest.port, 0);
  p.codec = default_payload_type_of(dest.codec);
  p.secure = 0;
  p.mc_ports = 1;
  p.sdes = in.to;
  act(i, "start_rtp");
  int const timeout = ctrl_read_registry(setting::timeout_conference).to_int();
  p.rtp_timeout = timeout < 10 ? 10 : timeout;
}

// ---- in-dialog requests ----------------------------------------------------------------------

int choose_reinvite_leg(reinvite_facts const& f, int leg, int other) {
  if (!f.leg_on_trunk && !f.other_on_trunk) {
    if (f.leg_at_answer) return other;
    if (f.other_at_answer) return leg;
    return -1;
  }
  if (!f.leg_on_trunk) return leg;
  if (!f.other_on_trunk) return other;
  log_line(log_sip, 5, "Re-INVITE on trunk");
  return f.trunk_reinvite ? leg : -1;
}

void soap_send_reinvite(str const& content) {
  soap_fields const f(content);
  int const leg = named(f.text("CallID"));
  if (leg < 0) return;
  port_standin& p = standin_port(leg);
  if (p.state_code < 200 || p.destinations.size() != 1) return;
  int const other = *p.destinations.begin();
  port_standin& o = standin_port(other);
  if (o.state_code < 200) return;
  p.codec_hint = other;
  reinvite_facts facts;
  facts.leg_on_trunk = !p.trunk.empty();
  facts.other_on_trunk = !o.trunk.empty();
  facts.leg_at_answer = !p.offer_outstanding;
  facts.other_at_answer = !o.offer_outstanding;
  facts.trunk_reinvite = ctrl_read_registry(setting::trunk_reinvite) == "true";
  int const chosen = choose_reinvite_leg(facts, leg, other);
  if (chosen < 0) {
    log_line(log_sip, 5, "Cannot perform Re-INVITE");
    return;
  }
  port_standin& c = standin_port(chosen);
  bool const update = c.accepts_update && ctrl_read_registry(setting::support_update) != "false";
  if (c.offer_outstanding && !update) {
    log_line(log_sip, 5,
             "Cannot send Re-INVITE (offer has already been sent and UA does not support UPDATE)");
    return;
  }
  log_line(log_sip, 7, "Performing Re-INVITE");
  act(chosen, c.offer_outstanding ? "UPDATE with a new offer" : "re-INVITE with a new offer");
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
  int const leg = named(f.text("CallID"));
  if (leg >= 0) act(leg, "NOTIFY Event: " + text(f.text("Event")));
}

void soap_send_notify_dialog(str const& content) {
  soap_fields const f(content);
  int const leg = named(f.text("CallID"));
  if (leg < 0) return;
  str state = f.text("Subscription");
  if (state.empty()) state = "terminated;reason=noresource";
  act(leg, "NOTIFY Subscription-State: " + text(state) + " | Event: " + text(f.text("Event")) +
               " | Content-Type: " + text(f.text("Type")) + " | " + text(f.text("Body")));
}

void soap_send_aoc(str const& content) {
  soap_fields const f(content);
  int const leg = named(f.text("CallID"));
  if (leg >= 0) {
    act(leg, "INFO Content-Type: application/vnd.etsi.aoc+xml | " + text(f.text("AOC")));
  }
}

void soap_move_ivr(str const& content) {
  soap_fields const f(content);
  int const from = leg_number(f.text("From"));
  int const to = leg_number(f.text("To"));
  if (from < 0 || to < 0) return;
  port_standin& src = standin_port(from);
  port_standin& dst = standin_port(to);
  dst.play_files = src.play_files;
  dst.play_cache = src.play_cache;
  dst.play_loop = src.play_loop;
  dst.play_alert = src.play_alert;
  dst.moh_source = src.moh_source;
  dst.moh_volume = src.moh_volume;
  dst.moh_delta = src.moh_delta;
  dst.moh_target = src.moh_target;
  dst.conference = src.conference;
  std::set<int> const dests = dst.destinations;
  for (int d : dests) standin_remove_rtp_dest(to, d);
  for (auto const& [name, t] : src.timers) arm_dialog_timer(to, name, t.extra, t.due);
  act(to, "update_pass_through");
}

// ---- media path ------------------------------------------------------------------------------

void soap_set_codecs(str const& content) {
  soap_fields const f(content);
  int const leg = named(f.text("CallID"));
  if (leg >= 0) set_codecs(leg, f.text("Codec"), f.flag_nocase("CodecLock"), f.text("DtmfMode"));
}

void soap_change_rtp_dest(str const& content) {
  soap_fields const f(content);
  int const leg = named(f.text("CallID"));
  if (leg < 0) return;
  for (str const& add : f.texts("Add")) standin_add_rtp_dest(leg, lookup_index(add));
  for (str const& sub : f.texts("Sub")) standin_remove_rtp_dest(leg, lookup_index(sub));
  act(leg, "update_pass_through");
  act(leg, "start_rtp");
}

void soap_clear_rtp_dest(str const& content) {
  soap_fields const f(content);
  int const leg = named(f.text("CallID"));
  if (leg < 0) return;
  std::set<int> const dests = standin_port(leg).destinations;
  for (int d : dests) standin_remove_rtp_dest(leg, d);
}

void soap_connect_calls(str const& content) {
  soap_fields const f(content);
  std::set<int> legs;
  for (str const& id : f.texts("CallID")) {
    int const leg = lookup_index(id);
    if (!in_range(leg)) continue;
    if (standin_port(leg).index < 0) {
      log_line(log_media, 5,
               str_format("Connect calls: Call %d already disconnected", str::arg_int(leg)));
      return;
    }
    legs.insert(leg);
  }
  for (int leg : legs) {
    std::set<int> others = legs;
    others.erase(leg);
    standin_set_rtp_dests(leg, others);
    act(leg, "start_rtp");
  }
  for (int leg : legs) act(leg, "update_pass_through");
}

void soap_set_listener(str const& content) {
  soap_fields const f(content);
  int const leg = named(f.text("CallID"));
  if (leg < 0) return;
  // A value that is not a leg number is skipped: read as 0 it would let
  // leg 0, an unrelated call, listen in.
  for (str const& add : f.texts("Add")) {
    int const other = leg_number(add);
    if (other >= 0) standin_add_listener(leg, other);
  }
  for (str const& sub : f.texts("Sub")) {
    int const other = leg_number(sub);
    if (other >= 0) standin_remove_listener(leg, other);
  }
}

void soap_call_mute(str const& content) {
  soap_fields const f(content);
  int const leg = named(f.text("CallID"));
  if (leg >= 0) standin_port(leg).mute = f.flag_exact("Mute");
}

void soap_conf_mute(str const& content) {
  soap_fields const f(content);
  auto& mutes = standin_conference_mutes();
  auto it = mutes.find(f.text("Conference").to_int());
  if (it != mutes.end()) it->second = f.flag_exact("Mute");
}

void soap_fax_detection(str const& content) {
  soap_fields const f(content);
  int const leg = named(f.text("CallID"));
  if (leg >= 0) standin_port(leg).fax_detection = f.flag_exact("Fax");
}

void soap_start_t38(str const& content) {
  soap_fields const f(content);
  int const leg = named(f.text("CallID"));
  if (leg < 0 || standin_port(leg).t38) return;
  standin_port(leg).t38 = 1;
  act(leg, "re-INVITE image udptl t38, fax to " + text(f.text("RecordFile")));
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
    int const leg = named(id);
    if (leg < 0) continue;
    standin_port(leg).play_loop = loop;
    standin_port(leg).play_alert = alert;
    set_play_files(leg, list, cache);
    if (!speed.empty()) standin_port(leg).playback_speed = speed.to_int();
  }
}

void soap_set_playback_speed(str const& content) {
  soap_fields const f(content);
  int const leg = named(f.text("CallID"));
  if (leg >= 0) standin_port(leg).playback_speed = f.integer("Speed", 1);
}

void soap_set_recording(str const& content) {
  set_recording_input const in = read_set_recording(content);
  int const leg = named(in.call_id);
  if (leg < 0) return;
  port_standin& p = standin_port(leg);
  if (p.index < 0) {
    log_line(log_general, 8,
             str_format("Call port is empty for call_id %s", str::arg_str(in.call_id)));
    return;
  }
  if (!in.play_file.empty()) {
    set_play_files(leg, in.play_file, 0);
    for (int d : p.destinations) set_play_files(d, in.play_file, 0);
  }
  str const scheme = in.file.word(0, ':').to_lower();
  if (in.file.contains(':') && (scheme == "sip" || scheme == "sips")) {
    str const call_id = recorder_call_id();
    str const tag(static_cast<unsigned>(random_u32()), 0);
    int const r = standin_allocate_port(call_id, tag);
    if (r < 0) {
      log_line(log_general, 5, str_format("Cannot allocate Call-ID %s", str::arg_str(call_id)));
      return;
    }
    port_standin& rec = standin_port(r);
    rec.domain = p.domain;
    rec.admission.state_received = 1;
    rec.alert_info = "intercom";
    from_to_spec own(p.to);
    own.set_tag(tag);
    rec.from = own.format();
    from_to_spec remote(p.from);
    remote.clear_tag();
    rec.to = remote.format();
    rec.route = in.file;
    standin_set_state_code(r, 100, "Trying");
    act(r, "start_rtp");
    standin_add_listener(leg, r);
    return;
  }
  if (in.file.empty()) {
    if (p.recordings.erase(in.id)) act(leg, "close recording " + text(in.id));
  } else {
    p.recordings[in.id] = text(in.file);
    act(leg, "record " + text(in.id) + " to " + text(in.file) + " tag " +
                 (in.compress ? "49" : "7") + " limit " + std::to_string(in.duration * 100) +
                 (in.append ? " append" : " fresh"));
  }
  act(leg, "update_pass_through");
}

void soap_set_mute_recording(str const& content) {
  soap_fields const f(content);
  int const leg = named(f.text("CallID"));
  if (leg >= 0) standin_port(leg).mute_recording = f.flag_nocase("Mute");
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
  set_request_reader(request_set_playback_speed, soap_set_playback_speed);
  set_request_reader(request_set_recording, soap_set_recording);
  set_request_reader(request_set_mute_recording, soap_set_mute_recording);
}

}  // namespace vantrel
