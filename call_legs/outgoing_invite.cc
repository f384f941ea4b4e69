// The INVITE of a port that places a call: see outgoing_invite.h.
#include "call_legs/outgoing_invite.h"

#include <map>
#include <utility>
#include <vector>

#include "call_legs/answers.h"
#include "call_legs/call_port.h"
#include "call_legs/codecs.h"
#include "call_legs/hooks.h"
#include "call_legs/in_dialog.h"
#include "call_legs/own_responses.h"
#include "call_legs/port_description.h"
#include "call_legs/port_requests.h"
#include "call_legs/port_table.h"
#include "call_legs/ring_tones.h"
#include "call_legs/route_set.h"
#include "call_legs/sdp_offer_answer.h"
#include "call_legs/session_hooks.h"
#include "call_legs/supervision.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/regex.h"
#include "foundation/timeout.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/binding.h"
#include "sip/transport/hooks.h"
#include "sip/transport/plug_and_play.h"

namespace vantrel {

namespace {

char const* ring_header_name(int kind) {
  if (kind == 1) return "Call-Info";
  if (kind == 2) return "Answer-Mode";
  return "Alert-Info";
}

// ---- the entries installed into the hooks of the layers below ---------------------

void bye_of_port(call_port& port) { send_bye(port, port.remote_party.tag()); }

// An unanswered outgoing call is cancelled; an incoming one is answered with
// its state code through the answer sender of the port's INVITE.
void end_unanswered_port(call_port& port) {
  if (!port.incoming) {
    send_cancel(port);
    return;
  }
  call_hook(legs_session_hook, &legs_session_hooks::send_invite_response, port, port.state_code,
            port.state_reason, static_cast<sdp const*>(nullptr));
}

call_port* port_in_use(int index) {
  call_port* port = get_call_port(index);
  return port && !port->empty() ? port : nullptr;
}

void response_of_leg(int index, sip_message& response) {
  if (call_port* port = port_in_use(index)) handle_call_port_response(*port, response);
}

void disconnect_delay_of_leg(int index) {
  if (call_port* port = port_in_use(index)) measure_disconnect_delay(*port);
}

// The registrar's binding of that Call-ID as the port needs it.
int binding_of_registration(str const& key, legs_binding& out) {
  auto const it = reg_ins().find(key);
  if (it == reg_ins().end()) return 0;
  reg_in const& binding = it->second;
  out.user_agent = binding.texts.get(binding_text::user_agent);
  out.flow = binding.flow;
  out.connection_key = binding.texts.get(binding_text::socket);
  out.source = binding.address;
  out.transport = binding.transport;
  return 1;
}

}  // namespace

void add_ring_headers(sip_message& request, str const& ring_tone, str const& user_agent) {
  std::vector<ringtone_vendor_entry> vendors;
  bool found = false;
  if (call_hook(legs_ringtone_hook, &legs_ringtone_hooks::find_ringtone, ring_tone, vendors)) {
    std::map<str, str> const variables = {
        {str("from-uri"), request.from.addr_spec().serialize()},
        {str("to-uri"), request.to.addr_spec().serialize()},
    };
    for (ringtone_vendor_entry const& vendor : vendors) {
      if (!vendor.ua.empty() && regex_match(user_agent, vendor.ua, 0).empty()) continue;
      found = true;
      if (vendor.value.empty()) continue;
      str const value = call_hook(pnp_provisioning_hook, &pnp_provisioning_hooks::expand_map_variables,
                                  vendor.value, variables);
      request.add_other_header(str(ring_header_name(vendor.header)), value);
    }
  }
  if (!found && log_enabled(log_sip, 3))
    log_line(log_sip, 3,
             str_format("Could not find ringtone in ringtones.xml %s", str::arg_str(ring_tone)));
}

void send_invite(call_port& port) {
  sip_message invite = dialog_request(port, str("INVITE"));

  // The port's description goes out as the offer.
  port.sdp_state = 3;
  mark_offer_answer(port);
  invite.content_type = "application/sdp";
  invite.sdps.push_back(port.local_sdp);

  invite.add_other_header(str("Supported"), str("100rel, replaces, norefersub"));
  invite.add_other_header(str("Allow-Events"), str("refer"));
  invite.add_other_header(str("Allow"), str("INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE"));
  invite.add_other_header(str("Accept"), str("application/sdp"));
  str const product = ctrl_read_registry(setting::app_user_agent);
  if (!product.empty()) invite.add_other_header(str("User-Agent"), product + "/5.1.1");

  if (!port.alert_info.empty()) add_ring_headers(invite, port.alert_info, port.peer_user_agent);
  // A trunk gets the diversion only when call control lets the call be
  // redirected; a call to a registered device always carries it.
  if (!port.diversion.empty() && (port.trunk.empty() || port.accept_redirect))
    invite.add_other_header(str("Diversion"), port.diversion);
  if (!port.related.empty()) invite.add_other_header(str("In-Reply-To"), port.related);
  if (!port.picture.empty())
    invite.add_other_header(str("Call-Info"),
                            str_format("<%s>;purpose=icon", str::arg_str(port.picture)));

  port.invite_pending = 1;

  // The ring time runs from the first INVITE only: a redirect or a new
  // offer keeps the timer that runs.
  int const ring_seconds = ctrl_read_registry(setting::max_ring_duration).to_int();
  if (!port.dialog_started && ring_seconds > 0)
    port.ring_timer.callback(sip_timeout_queue, sec_to_ns(ring_seconds),
                             callback_argument(ring_timer_expired, port.index));

  // Only the first INVITE after preparation lives as long as the ring time
  // (plus the 32 s of a transaction); later ones the standard 32 s.
  invite.timeout = port.invite_lifetime;
  port.invite_lifetime = 0;
  port.dialog_started = 1;

  send_dialog_request(port, std::move(invite));
}

void send_first_invite(call_port& port) {
  update_codecs(port);
  write_audio_line(port);
  send_invite(port);
}

void prepare_port_dialog(call_port& port) {
  clear_vq_times(port);
  port.vq_ring_state.clear();
  port.peer_callerid = port.peer_100rel = port.peer_from_change = port.peer_dtmf_events = 0;
  port.peer_update = 0;
  port.accept_redirect = 0;
  port.dialog_started = 0;
  port.invite_pending = 0;
  port.completed_elsewhere = 0;
  port.sent_invite = sip_message();
  port.sent_request = sip_message();
}

void install_port_dialog_hooks() {
  // The answer code of incoming ports may have installed its own end of an
  // unanswered call (which also cancels outgoing ones): it is kept.
  legs_sender_hooks senders = legs_sender_hook.installed();
  senders.send_bye = bye_of_port;
  if (!senders.end_unanswered) senders.end_unanswered = end_unanswered_port;
  legs_sender_hook.install(senders);

  call_leg_hooks legs = call_leg_hook.installed();
  legs.handle_call_port_response = response_of_leg;
  legs.measure_disconnect_delay = disconnect_delay_of_leg;
  call_leg_hook.install(legs);

  legs_registrar_hook.install({.find_binding = binding_of_registration});

  // The state code's INVITE of a port placing a call, and the description
  // of the requests a port receives.
  legs_invite_hook.install({.send_invite = send_first_invite});
  legs_info_hooks info = legs_info_hook.installed();
  info.process_message_sdp = process_message_sdp;
  legs_info_hook.install(info);
}

}  // namespace vantrel
