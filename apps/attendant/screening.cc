// Call screening: the announcement, the called party's keys and the
// callback list.

#include "apps/attendant/screening.h"

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/call_settings.h"
#include "apps/attendant/called_party.h"
#include "apps/attendant/direct_dial.h"
#include "apps/attendant/entry.h"
#include "apps/attendant/neighbours.h"
#include "apps/attendant/prompts.h"
#include "apps/attendant/states.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"

namespace vantrel {

namespace {

void add_words(str& sequence, str const& words) {
  if (words.empty()) return;
  sequence = sequence.empty() ? words
                              : str_format("%s %s", str::arg_str(sequence), str::arg_str(words));
}

str screening_escape(attendant const& a) {
  return call_hook(attendant_neighbour_hook,
                   &attendant_neighbour_hooks::mailbox_escape_destination, a.domain,
                   a.target_account);
}

str screening_caller(attendant const& a) {
  return attendant_uri_user(tables::cobjs.get(a.cobj, "from"));
}

// Keys of the menu from an unconfirmed cell-phone leg.
void menu_key(attendant& a, int leg, char key) {
  table& legs = tables::legs;
  if (legs.get(leg, "cell_leg") != "alerting") return;
  legs.set(leg, "cell_leg", "confirmed", true);
  hangup_other_legs(a.cobj, leg, 1487, str("Request Terminated"));
  switch (key) {
    case '1':
      attendant_drop_recorded_name(a);
      attendant_report_internal_answer(a, leg, 200);
      break;
    case '2':
      attendant_drop_recorded_name(a);
      attendant_start_code_cm_dialog(a, leg);
      attendant_busy(a);
      break;
    case '3':
      if (!mailbox_enabled(a.target_account)) break;
      attendant_drop_recorded_name(a);
      attendant_start_code_cm_dialog(a, leg);
      attendant_to_mailbox(a, str("deflection"), 0);
      break;
    case '4':
      a.external_number = str();
      attendant_set_state(a, str("ring_regirect"));
      break;
    case '5': {
      attendant_drop_recorded_name(a);
      int const extension = legs.get(leg, "ext").to_int();
      call_hook(call_group_hook, &call_group_hooks::park_cobj_on_orbit, extension, a.cobj, a.leg,
                leg, extension, 1);
      attendant_start_code_cm_dialog(a, leg);
      break;
    }
    case '6':
      attendant_drop_recorded_name(a);
      attendant_start_code_cm_dialog(a, leg);
      attendant_add_to_callback_list(a);
      break;
    case '0': {
      str const operator_destination = screening_escape(a);
      if (operator_destination.empty()) break;
      attendant_drop_recorded_name(a);
      attendant_redirect(a, operator_destination, str("deflection"));
      break;
    }
    default:
      break;
  }
}

// The called party types the number to redirect the caller to.
void redirect_key(attendant& a, int leg, char key) {
  attendant_answer_leg(a, leg);
  if (key >= '0' && key <= '9') {
    a.external_number = str_format("%s%c", str::arg_str(a.external_number), str::arg_char(key));
  } else if (key == '#') {
    attendant_drop_recorded_name(a);
    attendant_start_code_cm_dialog(a, leg);
    attendant_redirect(a, a.external_number, str("deflection"));
  } else if (key == '*') {
    if (a.external_number.empty()) {
      a.external_number = str("*");
    } else {
      attendant_set_state(a, str("ask4"));
      attendant_announce_on_leg(a, leg, screening_announcement(a));
    }
  }
}

}  // namespace

str screening_announcement(attendant const& a) {
  str sequence;
  if (a.state == "ask3" || a.state == "ask4") {
    add_words(sequence, str("$a/aa_incoming_anonymous.wav"));
    add_words(sequence, a.recorded_name);
    add_words(sequence, str("$a/aa_trying_to_reach.wav"));
  } else if (a.state == "ringing") {
    add_words(sequence, say_phone_number(screening_caller(a)));
    add_words(sequence, str("$a/aa_trying_to_reach.wav"));
  } else if (a.state == "ring_regirect") {
    return str("$a/aa_redirect_dest.wav");
  } else if (a.state == "callback_added") {
    return str("$a/aa_callback_added.wav");
  }
  add_words(sequence, str("$a/aa_connect_call.wav $a/aa_reject_call.wav"));
  if (mailbox_enabled(a.target_account)) add_words(sequence, str("$a/aa_voicemail_call.wav"));
  add_words(sequence, str("$a/aa_redirect_call.wav $a/aa_park_call.wav"));
  if (!call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::is_non_numeric_caller,
                 tables::cobjs.get(a.cobj, "from"))) {
    add_words(sequence, str("$a/aa_add_callback.wav"));
  }
  if (!screening_escape(a).empty()) add_words(sequence, str("$a/aa_send_operator.wav"));
  add_words(sequence, str("space50"));
  return sequence;
}

void attendant_on_called_dtmf(attendant& a, str const& dialog, str const& key) {
  int const leg = attendant_called_leg(a, dialog);
  if (leg == 0) return;
  if (key.length() != 1) {
    call_log(log_app, 0, a.domain,
             str_format("Attendant: Received unknown DTMF %s", str::arg_str(key)));
    return;
  }
  char const k = key[0];
  if (a.state == "ask4" || a.state == "ringing" || a.state == "ask3") {
    menu_key(a, leg, k);
  } else if (a.state == "ring_regirect") {
    redirect_key(a, leg, k);
  } else if (a.state == "connected") {
    if (k == '1') {
      a.candidates = str();
      attendant_drop_recorded_name(a);
      attendant_report_internal_answer(a, leg, 200);
    }
    attendant_set_timeout(a, 5, str("on_dtmf_timeout"));
  }
}

void attendant_add_to_callback_list(attendant& a) {
  int const extension = tables::cobjs.get(a.cobj, "ia").to_int();
  str list = call_hook(accounts_hook, &accounts_hooks::get_extension_value, extension,
                       str("callback"));
  str const number = screening_caller(a);
  if (list.empty()) {
    list = number;
  } else {
    bool listed = false;
    for (int i = 0; !listed; ++i) {
      str const word = attendant_word(list, i);
      if (word.empty()) break;
      listed = word == number;
    }
    if (!listed) list = str_format("%s %s", str::arg_str(list), str::arg_str(number));
  }
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, extension, str("callback"), list);
  attendant_set_state(a, str("callback_added"));
}

void attendant_drop_recorded_name(attendant& a) {
  if (a.recorded_name.empty()) return;
  post_delete_file(a.recorded_name, false);
  a.recorded_name = str();
}

}  // namespace vantrel
