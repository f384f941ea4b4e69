// The dialog policy and state messages.
#include "engine_control/dialog_policy.h"

#include "config/schema.h"
#include "engine_control/fields.h"
#include "engine_control/frame.h"
#include "engine_control/prompt_names.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"

namespace vantrel {

// ---- decoding ----------------------------------------------------------------------------

set_dialog_policy_input read_set_dialog_policy(str const& content) {
  soap_fields const f(content);
  set_dialog_policy_input in;
  in.call_id = f.text("CallID");
  in.found = f.has("Found") ? f.flag_nocase("Found") : 1;
  if (in.found) {
    in.trusted = f.text("Trusted");
    in.realm = f.text("Realm");
    in.username = f.text("Username");
    in.password = f.text("Password");
    in.trunk = f.flag_nocase("Trunk");
  }
  in.challenge_cancel = f.flag_nocase("ChallengeCancel");
  in.challenge_bye = f.flag_nocase("ChallengeBye");
  in.challenge_other = f.flag_nocase("ChallengeOther");
  in.domain = f.integer("Domain", 0);
  return in;
}

set_dialog_credentials_input read_set_dialog_credentials(str const& content) {
  soap_fields const f(content);
  return {f.text("CallID"), f.text("Username"), f.text("Password")};
}

set_dialog_state_input read_set_dialog_state(str const& content) {
  soap_fields const f(content);
  set_dialog_state_input in;
  in.call_id = f.text("CallID");
  in.state_code = f.integer("StateCode", 0);
  in.state_reason = f.text("StateReason");
  in.play_file = f.text("PlayFile");
  in.cache = f.flag_nocase("Cache");
  in.play_loop = f.flag_nocase("PlayLoop");
  in.play_alert = f.flag_nocase("PlayAlert");
  in.conf_dest = f.text("ConfDest");
  in.moderator = f.flag_nocase("Moderator");
  in.picture = f.text("Picture");
  in.has_ring_180 = f.has("Ring180");
  in.ring_180 = f.flag_nocase("Ring180");
  // Duration is read by the Part's readers and has no effect; not kept.
  return in;
}

// ---- engine-side writers ------------------------------------------------------------------

void out_get_dialog_policy(int index, str const& transport, str const& from, str const& to,
                           str const& trunk) {
  soap_writer("GetDialogPolicy")
      .port("Call-ID", index)
      .text("From", from)
      .text("To", to)
      .text("Transport", transport)
      .text("Trunk", trunk)
      .post_event();
}

void out_get_dialog_state(int index, str const& sip_call_id, str const& from, str const& to,
                          str const& uri, str const& trunk, str const& replaces, int codec,
                          str const& identity, str const& registration_id, int privacy,
                          str const& transport, str const& auto_answer) {
  soap_writer w("GetDialogState");
  w.port("Call-ID", index)
      .text("SIP-ID", sip_call_id)
      .text("From", from)
      .text("To", to)
      .text("URI", uri)
      .text("Transport", transport)
      .number("Codec", codec)
      .text_if("Trunk", trunk)
      .text_if("Replaces", replaces)
      .text_if("Identity", identity)
      .text_if("Id", registration_id);
  if (privacy) w.text("Privacy", "true");
  w.text_if("Alert-Info", auto_answer);
  // Wrapped straight from the writer's buffer: the element is not made a
  // text of its own first.
  w.post_event();
}

// ---- control-side writers -----------------------------------------------------------------

void post_set_dialog_policy(int found, int trunk, int domain, str const& call_id,
                            str const& trusted, str const& realm, str const& username,
                            str const& password) {
  soap_writer w("SetDialogPolicy");
  w.leg("CallID", call_id).flag("Found", found);
  if (found) {
    w.text("Trusted", trusted)
        .text("Realm", realm)
        .text("Username", username)
        .text("Password", password)
        .flag("Trunk", trunk)
        .number("Domain", domain);
  }
  post_soap_request(w.finish());
}

void post_set_dialog_credentials(str const& call_id, str const& username, str const& password) {
  post_soap_request(soap_writer("SetDialogCredentials")
                        .leg("CallID", call_id)
                        .text("Username", username)
                        .text("Password", password)
                        .finish());
}

namespace {

// The leg row's part of a new state code.
void update_leg_row(int row, int code) {
  if (code >= 200 && code <= 299 && tables::legs.get(row, "connect").empty()) {
    tables::legs.set(row, "connect", atimestamp::now().to_str(), true);
  }
  if (code >= 101 && code <= 199) {
    str const state = tables::legs.get(row, "inbound") == "true" ? "ringback" : "alerting";
    call_hook(dialog_control_hook, &dialog_control_hooks::set_leg_state, row, state);
  } else if (code >= 200 && code <= 299) {
    str const state = tables::legs.get(row, "state");
    if (state.empty() || state == "alerting" || state == "ringback") {
      call_hook(dialog_control_hook, &dialog_control_hooks::set_leg_state, row,
                str("connected"));
    }
  }
}

}  // namespace

void post_set_dialog_state(int leg_row, str const& call_id, str const& play_list, int play_loop,
                           int play_alert, int cache, str const& conference, int state_code,
                           str const& reason, str const& picture, int moderator) {
  if (leg_row != 0) update_leg_row(leg_row, state_code);
  str const files = expand_audio_files(call_id, play_list);
  if (!files.empty()) {
    log_line(log_media, 8,
             str_format("Play %s, caching %s", str::arg_str(files), str::arg_str(soap_bool(cache))));
  }
  soap_writer w("SetDialogState");
  w.leg("CallID", call_id)
      .text("PlayFile", files)
      .flag("PlayLoop", play_loop)
      .flag("PlayAlert", play_alert)
      .text("ConfDest", conference)
      .flag("Cache", cache)
      .number("StateCode", state_code);
  if (state_code == 180 || state_code == 183) w.flag("Ring180", state_code == 180);
  w.text("StateReason", reason).text_if("Picture", picture).flag("Moderator", moderator);
  post_soap_request(w.finish());
}

// ---- control-side readers -----------------------------------------------------------------

void soap_get_dialog_policy(str const& content) {
  soap_fields const f(content);
  get_dialog_policy_input in;
  in.call_id = f.text("Call-ID");
  in.from = f.text("From");
  in.to = f.text("To");
  in.transport = f.text("Transport");
  in.trunk = f.text("Trunk");
  if (!dialog_handler_present(&dialog_control_hooks::handle_dialog_policy, "GetDialogPolicy")) {
    return;
  }
  call_hook(dialog_control_hook, &dialog_control_hooks::handle_dialog_policy, in);
}

void soap_get_dialog_state(str const& content) {
  soap_fields const f(content);
  get_dialog_state_input in;
  in.call_id = f.text("Call-ID");
  in.sip_id = f.text("SIP-ID");
  in.uri = f.text("URI");
  in.from = f.text("From");
  in.to = f.text("To");
  in.trunk = f.text("Trunk");
  in.replaces = f.text("Replaces");
  in.codec = f.text("Codec");
  in.identity = f.text("Identity");
  in.id = f.text("Id");
  in.transport = f.text("Transport");
  in.privacy = f.flag_exact("Privacy");
  in.alert_info = f.text("Alert-Info");
  if (!dialog_handler_present(&dialog_control_hooks::handle_dialog_state, "GetDialogState")) {
    return;
  }
  call_hook(dialog_control_hook, &dialog_control_hooks::handle_dialog_state, in);
}

}  // namespace vantrel
