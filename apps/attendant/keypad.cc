#include "apps/attendant/keypad.h"

#include <initializer_list>

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/call_settings.h"
#include "apps/attendant/cell_phones.h"
#include "apps/attendant/digit_matching.h"
#include "apps/attendant/direct_dial.h"
#include "apps/attendant/entry.h"
#include "apps/attendant/name_search.h"
#include "apps/attendant/neighbours.h"
#include "apps/attendant/states.h"
#include "call_control/applications.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

bool is_digit_key(char c) { return c >= '0' && c <= '9'; }

bool in_state(str const& state, std::initializer_list<char const*> names) {
  for (char const* n : names) {
    if (state == n) return true;
  }
  return false;
}

// A key cancels only the timers that wait for a key; the timers of a
// ringing attempt or of a connected call stay.
void cancel_key_timers(attendant const& a) {
  for (char const* name : {"operator", "loopout", "press"}) {
    post_set_dialog_timeout(a.call_id, str(), str(name), str());
  }
}

// "*#" entered: the maintenance code; anything else starts again.
void append_code_key(attendant& a, str const& key) {
  a.key_text = str_format("%s%s", str::arg_str(a.key_text), str::arg_str(key));
  if (a.key_text == "*#") {
    attendant_set_state(a, str("special"));
    return;
  }
  a.target_text = str();
  attendant_set_state(a, str("ask_extension"));
}

// Acts on a match result; `fallback` runs for the empty result.
void act_on_match(attendant& a, str const& result, bool connect_by_default) {
  if (result == "n") {
    a.key_text = str();
    attendant_set_state(a, str("search_name"));
  } else if (result == "c") {
    attendant_connect_target(a);
  } else if (result == "s") {
    attendant_set_state(a, str("select_name"));
  } else if (result == "m") {
    attendant_to_mailbox(a, str("unconditional"), 0);
  } else if (result == "r") {
    attendant_route_dialled(a);
  } else if (result == "l") {
    attendant_set_state(a, str("ask_extension"));
  } else if (connect_by_default) {
    attendant_connect_target(a);
  } else {
    attendant_set_state(a, str("wait_digits"));
  }
}

void first_digit(attendant& a, str const& key) {
  attendant_stop_prompt(a);
  a.target_text = key;
  str const result = attendant_match_digits(a, key);
  if (!result.empty()) {
    act_on_match(a, result, false);
    return;
  }
  if (key == "*" && a.attendant_row != 0) {
    append_code_key(a, key);
    return;
  }
  attendant_set_state(a, str("wait_digits"));
}

void special_key(attendant& a, str const& key) {
  a.key_text = str_format("%s%s", str::arg_str(a.key_text), str::arg_str(key));
  if (key != "#") return;
  if (a.key_text == ctrl_read_registry(setting::code_ipadr)) {
    attendant_set_state(a, str("say_ip"));
  } else if (a.key_text == ctrl_read_registry(setting::code_version)) {
    attendant_set_state(a, str("say_ver"));
  }
}

void accept_callback(attendant& a) {
  int const row = tables::autocallback.create_row(false);
  str const ext = tables::legs.get(a.leg, "ext");
  tables::autocallback.set(row, "fuser", ext);
  tables::autocallback.set(row, "tuser", str_format("%d", a.target_account));
  str number;
  if (ext.empty()) {
    number = attendant_caller_number(a);
  } else {
    number = get_user_name(ext.to_int());
  }
  tables::autocallback.set(row, "number", number);
  bool const target_busy =
      tables::legs.find(str("ext"), str_format("%d", a.target_account)) != 0;
  tables::autocallback.set(row, "active", target_busy ? "false" : "true");
  tables::autocallback.set(row, "ts", atimestamp::now().to_str(), true);
  tables::autocallback.write_row(row, true);
  attendant_set_state(a, str("callback_active"));
}

// Key "3" of the callback offer: the call goes to the target's first cell
// phone as an outbound call. False when the key handling ends here.
bool call_target_cell_phone(attendant& a) {
  str const number = attendant_caller_number(a);
  if (!cell_phone_included(a.target_account, number)) {
    return true;
  }
  int const row = tables::cells.find(str("user"), decimal_text(a.target_account));
  if (row == 0) return false;
  int const call = a.cobj;
  call_hook(call_features_hook, &call_features_hooks::set_cobj_account, call, a.target_account,
            str("extcall"));
  a.cobj = 0;
  call_hook(call_application_hook, &call_application_hooks::extcall_route, call,
            tables::cells.get(row, "number"));
  return false;
}

void door_reply(str const& name, int status, str const& body) {
  (void)body;
  door_opener_reply(name, status);
}

void open_door(attendant& a) {
  if (!tables::legs.get(a.leg, "cell_leg").empty()) return;
  str const url = call_hook(accounts_hook, &accounts_hooks::get_extension_value, a.target_account,
                            str("door_url"));
  if (url.empty()) return;
  str const name = get_user_name(tables::legs.get(a.leg, "ext").to_int());
  call_hook(clients_hook, &clients_hooks::http_client_get_url, a.domain, name, url, door_reply);
}

// Handles the key by state; false when the key's handling ends with it.
bool handle_key(attendant& a, str const& key) {
  str working = a.state == "welcome" ? str("ask_extension") : a.state;
  char const k = key[0];
  if (in_state(working, {"ask_extension", "blocked", "busy", "no_answer", "not_existing"})) {
    if (is_digit_key(k) || k == 'F' || k == 'f' ||
        (k == '*' && a.setting("special_key") == "false")) {
      first_digit(a, key);
    } else if (a.attendant_row != 0) {
      append_code_key(a, key);
    }
  } else if (working == "special") {
    special_key(a, key);
  } else if (in_state(working, {"search_name", "name_not_existing"})) {
    attendant_name_digit_key(a, key);
  } else if (working == "select_name") {
    attendant_select_name_key(a, key);
  } else if (working == "wait_digits") {
    if (is_digit_key(k)) {
      a.target_text = str_format("%s%s", str::arg_str(a.target_text), str::arg_str(key));
      act_on_match(a, attendant_match_digits(a, key), false);
    } else if (k == '#') {
      act_on_match(a, attendant_match_digits(a, key), true);
    } else if (k == '*') {
      a.target_text = str();
      attendant_set_state(a, str("ask_extension"));
    }
  } else if (in_state(working, {"ringing", "noise", "redirecting"})) {
    if (k == '*' && a.attendant_row != 0) {
      a.target_text = str();
      attendant_cancel_ringing(a);
      attendant_set_state(a, str("ask_extension"));
    }
  } else if (in_state(working, {"ask_cb", "ask_cb2"})) {
    if (k == '1') {
      accept_callback(a);
    } else if (k == '2') {
      if (mailbox_enabled(a.target_account)) attendant_to_mailbox(a, str("deflection"), 0);
    } else if (k == '3') {
      return call_target_cell_phone(a);
    } else if (k == '*' && a.attendant_row != 0) {
      a.target_text = str();
      attendant_set_state(a, str("ask_extension"));
    }
  } else if (working == "ask2") {
    if (k == '#') return attendant_anonymous_intercept(a);
  } else if (working == "connected") {
    if (k == '#') open_door(a);
    attendant_set_timeout(a, 5, str("on_dtmf_timeout"));
  }
  return true;
}

}  // namespace

void attendant_stop_prompt(attendant const& a) {
  post_set_dialog_state(a.leg, a.call_id, str(), 0, 0, 0, str(), 200, str("Ok"), str(), 0);
}

void attendant_cancel_ringing(attendant& a) {
  if (!a.call_id.empty()) post_clear_dialog_timeout(a.call_id);
  hangup_other_legs(a.cobj, a.leg, 486, str("Busy Here"));
}

void attendant_connect_target(attendant& a) {
  if (a.target_account != 0 && a.setting("verify") != "false") {
    attendant_set_state(a, str("say_name"));
    return;
  }
  attendant_direct_dial(a);
}

void attendant_on_dtmf(attendant& a, str const& key) {
  if (key.length() != 1) {
    call_log(log_app, 0, a.domain,
             str_format("Attendant: Received unknown DTMF %s", str::arg_str(key)));
    return;
  }
  if (key != "F") {
    cancel_key_timers(a);
    attendant_arm_hangup_timeout(a);
  }
  if (!handle_key(a, key) || a.cobj == 0) return;
  if (a.state == "wait_digits" || (a.state == "search_name" && !a.key_text.empty())) {
    attendant_arm_press_timeout(a, 3);
    return;
  }
  attendant_arm_press_timeout(a, 0);
  call_log(log_media, 8, a.domain,
           str_format("Attendant: Ignoring the DTMF %s in the state %s", str::arg_str(key),
                      str::arg_str(a.state)));
}

}  // namespace vantrel
