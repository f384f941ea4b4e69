// The attendant's timers and ends of prompts.

#include "apps/attendant/timeouts.h"

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/call_settings.h"
#include "apps/attendant/camp_on.h"
#include "apps/attendant/cell_phones.h"
#include "apps/attendant/direct_dial.h"
#include "apps/attendant/neighbours.h"
#include "apps/attendant/states.h"
#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/event_handlers.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

bool in_ringing_state(str const& state) {
  return state == "noise" || state == "ringing" || state == "redirecting";
}

// The target's `cfn` when it may be followed: set and not the caller.
str usable_cfn(attendant const& a) {
  str const cfn = attendant_destination(a, "cfn");
  if (cfn.empty() || is_callers_own_extension(a, cfn)) return str();
  return cfn;
}

bool offer_callback(attendant& a) {
  if (!camp_on_allowed(a.cobj, a.leg, a.domain, a.target_account)) {
    return false;
  }
  set_call_state(a.cobj, str("connected"));
  attendant_set_state(a, str("ask_cb2"));
  return true;
}

// Hands the call object to a destination in the domain on behalf of an
// account, and lets go of it.
void route_away(attendant& a, str const& destination, int owner, str const& dialled) {
  str const uri = call_hook(call_routing_hook, &call_routing_hooks::make_domain_uri, destination,
                            a.domain);
  attendant_stop_fax_detection(a);
  int const call = a.cobj;
  a.cobj = 0;
  route_call_to_account(owner, dial_plan_of_account(owner), call, uri, dialled);
}

void drop_others(attendant& a) { hangup_other_legs(a.cobj, 0, 486, str("Busy Here")); }

}  // namespace

void attendant_arm_operator_timeout(attendant const& a) {
  str const timeout = a.setting("timeout");
  if (!timeout.is_number() || attendant_word(a.setting("operator"), 0).empty()) return;
  attendant_set_timeout(a, timeout.to_int(), str("operator"));
}

void attendant_end_welcome_loop(attendant const& a) {
  bool const no_operator = attendant_word(a.setting("operator"), 0).empty();
  attendant_set_timeout(a, 1, str(no_operator ? "loopout" : "operator"));
}

void attendant_clear_collected_dtmf(attendant& a, int account) {
  str const line = str_format("Attendant: no input for 5 seconds, clearing collected DTMF %s",
                              str::arg_str(a.candidates));
  call_log(log_app, 6, get_user_domain(account), line);
  a.candidates = str();
}

void attendant_on_timeout(attendant& a, str const& name, str const& argument) {
  call_log(log_app, 8, a.domain, str_format("Attendant: Timeout (%s)", str::arg_str(name)));
  if (name == "press") {
    call_hook(call_event_hook, &call_event_hooks::attendant_on_dtmf, a.cobj, argument);
    return;
  }
  if (name == "timeout" || name == "loopout") {
    attendant_hangup_busy(a);
    return;
  }
  if (name == "blind") {
    if (in_ringing_state(a.state)) {
      call_log(log_app, 5, a.domain, str("Transfer call back to the origin"));
      attendant_transfer_back(a);
    }
    return;
  }
  if (name == "cell") {
    std::set<int> const rows =
        tables::cells.search("user", decimal_text(a.target_account), table_max_row_id, 0, false);
    for (int row : rows) attendant_call_cell_phone(a, tables::cells.get(row, "number"));
    return;
  }
  bool const screening = a.state == "ask4";
  if (name == "extension") {
    if (screening) return;
    str const cfn = usable_cfn(a);
    if (cfn.empty()) return;
    drop_others(a);
    attendant_redirect(a, cfn, str("no-answer"));
    return;
  }
  if (name == "noanswer") {
    if (screening) return;
    drop_others(a);
    if (offer_callback(a)) return;
    str const cfn = usable_cfn(a);
    if (!cfn.empty()) {
      attendant_redirect(a, cfn, str("no-answer"));
      return;
    }
    attendant_fail(a, str("no_answer"), 408, str("Request Timeout"));
    return;
  }
  if (name == "mailbox") {
    if (screening) return;
    drop_others(a);
    if (offer_callback(a)) return;
    if (mailbox_enabled(a.target_account)) {
      attendant_to_mailbox(a, str("no-answer"), 0);
      return;
    }
    // No usable mailbox and no other timer left: end the attempt as an
    // unanswered one rather than ringing for ever.
    attendant_fail(a, str("no_answer"), 408, str("Request Timeout"));
    return;
  }
  if (name == "operator") {
    drop_others(a);
    str const op = attendant_word(a.setting("operator"), 0);
    route_away(a, op, a.account, tables::cobjs.get(a.cobj, "to"));
    return;
  }
  if (name == "wait") {
    attendant_set_state(a, str("welcome"));
    set_call_phase(a.cobj, str("dt"));
    return;
  }
  if (name == "on_dtmf_timeout") {
    attendant_clear_collected_dtmf(a, a.account != 0 ? a.account : a.target_account);
    return;
  }
  if (name == "max_call_duration") {
    call_log(log_app, 5, a.domain, str("Hangup: Due to max duration"));
    attendant_hangup_busy(a);
  }
}

void attendant_on_eof(attendant& a) {
  str const state = a.state;
  if (state == "welcome") {
    attendant_arm_operator_timeout(a);
    a.target_text = str();
    attendant_set_state(a, str("ask_extension"));
  } else if (state == "ask_extension") {
    str const loops = a.setting("welcome_loop");
    if (loops.empty()) {
      attendant_set_state(a, state);
      return;
    }
    ++a.loop_count;
    if (a.loop_count == loops.to_int()) {
      attendant_end_welcome_loop(a);
    } else {
      attendant_set_state(a, str("welcome"));
    }
  } else if ((state == "ask_cb" || state == "ask_cb2") && mailbox_enabled(a.target_account)) {
    // The callback offer (with its pause for a key) has passed unanswered:
    // the caller leaves a message, as one who pressed "2" would.
    attendant_to_mailbox(a, state == "ask_cb" ? str("user-busy") : str("no-answer"), 0);
  } else if (state == "ringing" || state == "noise" || state == "search_name" ||
             state == "select_name" || state == "ask3" || state == "ask4" || state == "ask_cb" ||
             state == "ask_cb2" || state == "wait") {
    attendant_set_state(a, state);
  } else if (state == "callback_active" || state == "callback_added") {
    attendant_hangup_busy(a);
  } else if (state == "redirecting") {
    call_log(log_app, 5, a.domain,
             str_format("Attendant: Redirecting to %s", str::arg_str(a.external_number)));
    route_away(a, a.external_number, a.target_account, str());
  } else if (state == "busy" || state == "no_answer" || state == "not_existing" ||
             state == "blocked") {
    a.target_text = str();
    if (a.attendant_row != 0) {
      attendant_set_state(a, str("ask_extension"));
    } else {
      attendant_hangup_busy(a);
    }
  } else if (state == "name_not_existing") {
    attendant_set_state(a, str("search_name"));
  } else if (state == "say_name") {
    str const text = a.target_text;
    attendant_dial_name_target(a, text);
  } else if (state == "ask1") {
    attendant_set_state(a, str("ask2"));
  } else if (state == "say_ip" || state == "say_ver") {
    a.target_text = str();
    attendant_set_state(a, str("ask_extension"));
  } else {
    call_log(log_app, 0, a.domain,
             str_format("Attendant: Illegal state %s", str::arg_str(state)));
  }
}

}  // namespace vantrel
