// How the called legs of an attendant call move it on.

#include "apps/attendant/called_party.h"

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/call_settings.h"
#include "apps/attendant/cell_phones.h"
#include "apps/attendant/direct_dial.h"
#include "apps/attendant/entry.h"
#include "apps/attendant/screening.h"
#include "apps/attendant/states.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "call_control/responses.h"
#include "config/schema.h"
#include "engine_control/dialog_handlers.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/outbound/failover.h"
#include "routing/outbound/place_call.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// The leg of this call object with the dialog id; 0 when none.
bool code_listed(str const& list, int code) {
  str const wanted = decimal_text(code);
  for (int i = 0;; ++i) {
    str const word = attendant_word(list, i);
    if (word.empty()) return false;
    if (word == wanted) return true;
  }
}

// Failover to the next dial-plan entry of a failed trunk leg; true when a
// new leg rings.
bool fail_over(attendant& a, int failed, int code) {
  table& legs = tables::legs;
  int const trunk = legs.get(failed, "trunk").to_int();
  str const number = legs.get(failed, "number");
  if (trunk == 0 || !failover_applies(trunk, code, number)) return false;
  int new_leg = 0;
  int const placed_result =
      place_outbound_call(new_leg, a.cobj, a.leg, a.target_account, number,
                          legs.get(failed, "prio").to_int(), !legs.get(failed, "cell_leg").empty());
  if (placed_result != placed || new_leg == 0) return false;
  legs.set(new_leg, "ext", decimal_text(a.target_account), true);
  call_hook(call_features_hook, &call_features_hooks::notify_account_watchers, a.target_account);
  return true;
}

void redirect_outcome(attendant& a, int extension, str const& contact) {
  int account = 0;
  int domain = 0;
  call_hook(accounts_hook, &accounts_hooks::find_account_by_header, contact, account, domain);
  bool const local = domain != 0 && domain == a.domain;
  str const user = from_to_spec(contact).addr_spec().get_user();
  if (local && account != 0 && account == extension && mailbox_enabled(extension)) {
    attendant_to_mailbox(a, str("user-busy"), 0);
    return;
  }
  str const govm = tables::domains.get(a.domain, "code_govm");
  if (local && !govm.empty() && govm == user && mailbox_enabled(extension)) {
    attendant_to_mailbox(a, str("user-busy"), 0);
    return;
  }
  if (local) {
    attendant_redirect(a, user, str("user-busy"));
    return;
  }
  attendant_unavailable(a);
}

}  // namespace

int attendant_called_leg(attendant const& a, str const& dialog) {
  if (dialog.empty()) return 0;
  return tables::legs.find2("id", dialog, "ref", decimal_text(a.cobj));
}

bool is_ringing_state(str const& state) {
  return state == "noise" || state == "ringing" || state == "redirecting";
}

bool is_connected_state(str const& state) { return state == "connected"; }

bool attendant_hold_allowed(attendant const& a) { return is_connected_state(a.state); }

void attendant_answer_leg(attendant const& a, int leg) {
  (void)a;
  post_set_dialog_state(leg, tables::legs.get(leg, "id"), str(), 0, 0, 0, str(), 200, str("Ok"),
                        str(), 0);
}

int attendant_announce_on_leg(attendant const& a, int leg, str const& prompt) {
  (void)a;
  post_set_dialog_state(leg, tables::legs.get(leg, "id"), prompt, 0, 1, 0, str(), 200, str("Ok"),
                        str(), 0);
  return 1;
}

void attendant_report_internal_answer(attendant const& a, int leg, int code) {
  (void)a;
  dialog_response_input response;
  response.call_id = tables::legs.get(leg, "id");
  response.code = code;
  response.explanation = str("Internally Generated");
  response.synthetic = 1;
  handle_dialog_response(response);
}

void attendant_on_ringing(attendant& a, str const& dialog) {
  post_set_dialog_timeout(dialog, str(), str("timeout"), str());
  if (!leg_state_is_active(tables::cobjs.get(a.cobj, "state"))) {
    set_call_state(a.cobj, str("alerting"));
  }
  if (a.state == "noise") attendant_set_state(a, str("ringing"));
}

int attendant_on_answer(attendant& a, str const& dialog, int internal) {
  post_clear_dialog_timeout(dialog);
  int const leg = attendant_called_leg(a, dialog);
  call_log(log_app, 8, a.domain,
           str_format("Attendant: Answer on leg %d in state %s%s", str::arg_int(leg),
                      str::arg_str(a.state), str::arg_str(str(internal ? " (internal)" : ""))));
  if (leg == 0) return 1;
  table& legs = tables::legs;
  int const extension = legs.get(leg, "ext").to_int();
  if (!internal && !legs.get(leg, "trunk").empty() && extension != 0 &&
      !call_hook(accounts_hook, &accounts_hooks::get_extension_value, extension, str("cell_conn"))
           .empty()) {
    attendant_announce_on_leg(a, leg, screening_announcement(a));
    return 0;
  }
  if (a.state == "ask3" && !internal) {
    for (int other : legs.search("ref", decimal_text(a.cobj), table_max_row_id, 0, false)) {
      if (other != leg && other != a.leg) hangup_leg(a.cobj, other, 1487, str("Request Terminated"));
    }
    attendant_announce_on_leg(a, leg, screening_announcement(a));
    attendant_set_state(a, str("ask4"));
    return 0;
  }
  if (a.state == "camp_call") {
    str const destination = attendant_word(tables::cobjs.get(a.cobj, "i1"), 0);
    int const call = a.cobj;
    tables::cobjs.set(call, "leg", decimal_text(leg), true);
    hangup_other_legs(call, leg, 486, str("Busy Here"));
    call_hook(call_features_hook, &call_features_hooks::set_cobj_account, call, 0,
              str("attendant"));
    a.cobj = 0;
    attendant second(call, leg);
    attendant_restart(second, destination, 1);
    return 0;
  }
  attendant_set_state(a, str("connected"));
  return 1;
}

void attendant_on_failure(attendant& a, int code, str const& dialog, str const& redirect) {
  int const failed = attendant_called_leg(a, dialog);
  if (failed == 0) return;
  if (fail_over(a, failed, code)) return;
  table& legs = tables::legs;
  str const call = decimal_text(a.cobj);
  if (legs.count("ref", call) == 2) {
    post_clear_dialog_timeout(dialog);
  } else {
    if (!code_listed(tables::domains.get(a.domain, "urc"), code)) return;
    post_clear_dialog_timeout(dialog);
    for (int other : legs.search("ref", call, table_max_row_id, 0, false)) {
      if (other == failed || legs.get(other, "inbound") == "true") continue;
      hangup_leg(a.cobj, other, 1487, str("Request Terminated"));
    }
  }
  int const extension = legs.get(failed, "ext").to_int();
  if (extension != 0) a.target_account = extension;
  if (code >= 300 && code <= 399 && !redirect.empty()) {
    redirect_outcome(a, extension, redirect);
  } else if (code == 486) {
    attendant_busy(a);
  } else {
    attendant_unavailable(a);
  }
}

void attendant_on_hangup(attendant& a, int leg, int primary) {
  table& legs = tables::legs;
  int const other = other_active_leg(a.cobj, leg);
  if (leg == primary || is_connected_state(a.state)) {
    attendant_drop_recorded_name(a);
    if (is_ringing_state(a.state)) attendant_note_missed_call(a);
    if (legs.get(leg, "cell_leg").empty()) {
      if (other != 0 && legs.get(other, "cell_leg") == "confirmed" &&
          is_connected_state(a.state)) {
        attendant_start_code_cm_dialog(a, other);
      }
    } else {
      str const owner = legs.get(leg, "ext");
      for (int orbit_call : tables::cobjs.search("type", str("orbit"), table_max_row_id, 0, false)) {
        if (!owner.empty() && tables::cobjs.get(orbit_call, "ia") == owner) {
          hangup_call(orbit_call, 486, str("Busy Here"));
        }
      }
    }
    hangup_call(a.cobj, 486, str("Busy Here"));
    return;
  }
  if (a.state == "ask4") a.state = str("ask3");
}

void attendant_on_refer(attendant& a, int account) {
  int const seconds = tables::domains.get(a.domain, "trback").to_int();
  if (seconds <= 0) return;
  a.origin = get_user_name(account);
  attendant_set_timeout(a, seconds, str("blind"));
}

void attendant_on_called_leg_eof(attendant& a, str const& dialog) {
  int const leg = attendant_called_leg(a, dialog);
  if (leg == 0) return;
  if (a.state == "ask4" || a.state == "callback_added") {
    attendant_announce_on_leg(a, leg, screening_announcement(a));
  }
}

}  // namespace vantrel
