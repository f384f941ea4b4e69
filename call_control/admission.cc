// Admission of an incoming call and its hand-over.

#include "call_control/admission.h"

#include "call_control/applications.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/incoming.h"
#include "call_control/neighbours.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/media_messages.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/regex.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

void refuse(str const& dialog_id, int code, str const& reason) {
  call_hook(call_engine_hook, &call_engine_hooks::post_set_dialog_state, 0, dialog_id, str(), 0,
            0, 0, str(), code, reason, str(), 0);
}

// The trunk's answer when all its CO lines are taken.
void refuse_co_busy(str const& dialog_id, int trunk) {
  str const busy = tables::trunks.get(trunk, "cobusy").trim(' ');
  int code = busy.word(0, ' ').to_int();
  str reason = busy.words_from(1, ' ').trim(' ');
  if (code < 400 || code > 699) code = 500;
  if (reason.empty()) reason = "Line Unavailable";
  refuse(dialog_id, code, reason);
}

str with_user(str const& uri_text, str const& user) {
  sip_uri uri(uri_text);
  uri.set_user(user);
  return uri.serialize();
}

void replace_dialog(get_dialog_state_input const& input, incoming_call const& c, int call,
                    int leg) {
  str const replaced_id = input.replaces.word(0, ';');
  int const replaced = find_leg_by_call_id(c.domain, replaced_id);
  if (replaced == 0) {
    hangup_call(call, 404, "Not Available");
    return;
  }
  int const replaced_call = tables::legs.get(replaced, "ref").to_int();
  if (tables::cobjs.get(replaced_call, "type") == "acd") {
    str const name = get_user_name(tables::cobjs.get(replaced_call, "iu").to_int());
    int const picked = call_hook(call_application_hook, &call_application_hooks::directed_pickup,
                                 c.caller, leg, name, 1);
    if (picked == 0) {
      hangup_call(call, 404, "Not Available");
      return;
    }
    hangup_other_legs(replaced_call, picked, 486, "Busy Here");
    call_hook(call_application_hook, &call_application_hooks::bridge_leg_into_call, replaced_call,
              leg, picked);
    return;
  }
  str const state = tables::legs.get(replaced, "state");
  int remaining = 0;
  if (state == "onhold" || state == "alerting") remaining = other_active_leg(replaced_call, replaced);
  if (state == "holding") remaining = replaced;
  if (remaining == 0) {
    hangup_call(call, 404, "Not Available");
    return;
  }
  join_replaced_call(remaining, leg, 1);
  dialog_response_input answered;
  answered.call_id = tables::legs.get(leg, "id");
  answered.code = 200;
  answered.explanation = "Ok";
  answered.synthetic = 1;
  if (dialog_handler_present(&dialog_control_hooks::handle_dialog_response, "DialogResponse")) {
    call_hook(dialog_control_hook, &dialog_control_hooks::handle_dialog_response, answered);
  }
}

}  // namespace

int check_call_limits(int domain, int n) {
  str const system = ctrl_read_registry(setting::max_calls);
  int const calls = tables::cobjs.size();
  if (!system.empty() && calls + n > system.to_int()) {
    call_log(log_general, 7, domain, [&] {
      return str_format(
          "System has already %d calls, rejecting additional %d calls because of "
          "maximum %s",
          str::arg_int(calls), str::arg_int(n), str::arg_str(system));
    });
    return 0;
  }
  str const limit = tables::domains.get(domain, "max_calls");
  if (limit.empty()) return 1;
  int const count = tables::cobjs.count("domain", decimal_text(domain));
  if (count + n > limit.to_int()) {
    call_log(log_general, 7, domain, [&] {
      return str_format(
          "Domain %s has already %d calls, rejecting additional %d calls because of "
          "maximum %s",
          str::arg_str(get_domain_name(domain)), str::arg_int(count), str::arg_int(n),
          str::arg_str(limit));
    });
    return 0;
  }
  return 1;
}

void seize_co_line(int line, int leg) {
  tables::colines.set(line, "user", str());
  tables::colines.set(line, "ts", str());
  tables::colines.set(line, "leg", decimal_text(leg));
  int const account = tables::users.find2("type", "colines", "id", decimal_text(line));
  if (account != 0) {
    call_hook(call_features_hook, &call_features_hooks::notify_account_watchers, account);
  }
}

void join_replaced_call(int remaining_leg, int new_leg, int answer) {
  int const call = tables::legs.get(remaining_leg, "ref").to_int();
  // Every other party of the replaced call ends; the remaining leg is kept.
  for (int other : tables::legs.search("ref", decimal_text(call), table_max_row_id, 0, false)) {
    if (other != remaining_leg) hangup_leg(call, other, 486, "Busy Here");
  }
  connect_legs(tables::legs.get(remaining_leg, "id"), tables::legs.get(new_leg, "id"), answer);
}

void handle_dialog_state(get_dialog_state_input const& input) {
  ctrl_run_mutex.must_own("handle_dialog_state", __LINE__);
  watcher_notices_held const held;
  incoming_call c;
  if (!identify_incoming_call(input, c)) return;
  str const& dialog_id = input.call_id;

  if (c.destination.empty()) {
    refuse(dialog_id, 404, "Not Found");
    return;
  }
  int const secure = sip_uri(c.destination).get_scheme().equal_nocase("sips");
  int co_line = 0;
  if (c.trunk != 0 &&
      !call_hook(call_routing_hook, &call_routing_hooks::select_co_line, c.trunk, c.destination,
                 input.to, co_line)) {
    str const codest = tables::trunks.get(c.trunk, "codest");
    if (codest.empty()) {
      refuse_co_busy(dialog_id, c.trunk);
      return;
    }
    c.destination = with_user(c.destination, codest);
    co_line = 0;
  }
  if (c.domain == 0) {
    call_log(log_sip, 2, 0, [&] {
      return str_format("Call Reject: Could not identify domain for the call %s",
                        str::arg_str(dialog_id));
    });
    refuse(dialog_id, 404, "Not Found");
    return;
  }
  if (!check_call_limits(c.domain, 1)) {
    call_log(log_general, 2, c.domain, [&] {
      return str_format("Call Reject: Too many calls (domain %s)",
                        str::arg_str(get_domain_name(c.domain)));
    });
    refuse(dialog_id, 503, "Service Unavailable");
    return;
  }
  if (c.caller != 0 && !account_has_free_line(c.caller, 0, 0)) {
    call_log(log_app, 5, c.domain, [&] {
      return str_format("Call Reject: Too many calls for extension %s",
                        str::arg_str(get_user_name(c.caller)));
    });
    refuse(dialog_id, 503, "Service Unavailable");
    return;
  }

  // The call object and its first leg, each made with its values at once
  // (in "idle": its notice follows below). The call object names the leg
  // made right after it and the caller's language at once: each value set
  // later moves the row's keys in every index.
  table& cobjs = tables::cobjs;
  str const now = call_time_now().to_str();
  int const next_leg = tables::legs.next_row_id();
  str const language = c.caller != 0 ? call_hook(call_admin_hook,
                                                 &call_admin_hooks::account_audio_language,
                                                 c.caller, get_user_domain(c.caller))
                                     : str();
  int const call = cobjs.create_row_with({{"from", c.from},
                                          {"to", c.to},
                                          {"id", input.sip_id},
                                          {"domain", decimal_text(c.domain)},
                                          {"state", "idle"},
                                          {"ss", now},
                                          {"t0", now},
                                          {"leg", decimal_text(next_leg)},
                                          {"lang", language}},
                                         false);
  str trunk_name;
  if (c.loopback) {
    trunk_name = "lo";
  } else if (c.trunk != 0) {
    trunk_name = decimal_text(c.trunk);
  }
  str const caller_name = c.caller != 0 ? decimal_text(c.caller) : str();
  int const leg = call == 0 ? 0
                            : create_leg_with(1, dialog_id, input.sip_id, c.from, c.to, call,
                                              c.caller == 0 ? c.trunk : 0, secure,
                                         {{"cell_leg", c.cell_phone ? str("confirmed") : str()},
                                          {"trunk", trunk_name},
                                          {"cr", c.caller_number},
                                          {"ext", caller_name},
                                          {"cu", caller_name},
                                          {"reg", input.id},
                                          {"source", input.transport}});
  if (leg == 0) {
    cobjs.delete_row(call);
    refuse(dialog_id, 503, "Service Unavailable");
    return;
  }
  if (leg != next_leg) cobjs.set(call, "leg", decimal_text(leg));

  // Answer-Mode auto between extensions becomes an intercom call.
  if (input.alert_info == "true" && c.trunk == 0 && !c.loopback) {
    str const code = tables::domains.get(c.domain, "code_intercom");
    str const user = sip_uri(c.destination).get_user();
    int const target = call_hook(accounts_hook, &accounts_hooks::find_account, c.domain, user);
    if (!code.empty() && target != 0 &&
        call_hook(accounts_hook, &accounts_hooks::is_extension, target)) {
      c.destination = with_user(c.destination, code + user);
      call_log(log_app, 6, c.domain, [&] {
        return str_format("Call %d: Changing the destination to %s", str::arg_int(call),
                          str::arg_str(code + user));
      });
    } else {
      call_log(log_app, 6, c.domain, [&] {
        return str_format(
            "Call %d: intercom star code is not set on domain %s or dialing a "
            "non-extension destination",
            str::arg_int(call), str::arg_str(get_domain_name(c.domain)));
      });
    }
  }
  call_state_changed(call);

  int const lock_setting = ctrl_read_registry(setting::codec_lock) == "true";
  if (c.caller != 0) {
    post_set_codecs(dialog_id,
                    call_hook(accounts_hook, &accounts_hooks::get_extension_value, c.caller,
                              str("codecs")),
                    lock_setting, str());
  } else if (c.loopback) {
    post_set_codecs(dialog_id, str(), lock_setting, str());
  } else {
    post_set_codecs(dialog_id, tables::trunks.get(c.trunk, "codecs"),
                    tables::trunks.get(c.trunk, "codec_lock") != "false",
                    tables::trunks.get(c.trunk, "dtmf_mode"));
  }
  if (input.privacy) cobjs.set(call, "clip", "true");
  if (!c.cmc.empty()) cobjs.set(call, "cmc", c.cmc);
  if (!c.diversion_reason.empty()) {
    call_hook(call_voicemail_hook, &call_voicemail_hooks::set_diversion, call, c.caller,
              c.diversion_reason);
  }
  if (co_line != 0) {
    seize_co_line(co_line, leg);
  } else if (c.caller != 0) {
    // A line the caller seized for an outgoing call carries this call.
    for (int line : tables::colines.search("user", decimal_text(c.caller), table_max_row_id, 0,
                                           false)) {
      if (tables::colines.get(line, "leg").empty() &&
          !call_hook(call_routing_hook, &call_routing_hooks::coline_expired, line)) {
        cobjs.set(call, "tp", decimal_text(line), true);
      }
    }
  }
  if (cobjs.get(call, "lang").empty()) {
    str const patterns = tables::domains.get(c.domain, "lang_patterns");
    str const user = from_to_spec(c.from).addr_spec().get_user();
    for (int i = 0; !patterns.words_from(i, ' ').trim(' ').empty(); ++i) {
      str const pattern = patterns.word(i, ' ');
      if (pattern.empty()) continue;
      str const lang = regex_match(user, pattern, 0);
      if (!lang.empty()) {
        cobjs.set(call, "lang", lang);
        break;
      }
    }
  }
  tables::legs.write_row(leg, true);
  cobjs.write_row(call, true);

  // The hand-over.
  if (!input.replaces.empty() && c.caller != 0) {
    replace_dialog(input, c, call, leg);
    return;
  }
  str const menu = tables::domains.get(c.domain, "code_cm");
  if (c.cell_phone &&
      (c.destination_account == c.caller ||
       call_hook(call_admin_hook, &call_admin_hooks::is_attendant, c.destination_account)) &&
      call_hook(accounts_hook, &accounts_hooks::get_extension_value, c.caller, str("no_vpa")) !=
          "true" &&
      !menu.empty()) {
    call_log(log_app, 7, c.domain, [&] {
      return str_format("Received call from cell phone of extension %s, play cell phone options",
                        str::arg_str(get_user_address(c.caller)));
    });
    call_hook(call_features_hook, &call_features_hooks::set_cobj_account, call, c.caller,
              str("starcode"));
    call_hook(call_application_hook, &call_application_hooks::starcode_execute, call, menu, 0);
    return;
  }
  route_call_to_account(c.caller, c.dial_plan, call, c.destination, c.to);
}

}  // namespace vantrel
