// Ringing, answers and failures on a call's legs.

#include "call_control/responses.h"

#include "call_control/calls.h"
#include "call_control/dispatch.h"
#include "call_control/event_handlers.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "call_control/recording.h"
#include "call_control/ringing.h"
#include "call_control/transfer.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

using h = call_event_hooks;

// What one response is about.
struct response_scope {
  int call = 0;
  int leg = 0;
  int primary = 0;
  str primary_dialog;
  str type;
  call_app_type app = app_unknown;
};

void music_off(str const& dialog) {
  if (dialog.empty()) return;
  call_hook(call_engine_hook, &call_engine_hooks::post_set_moh_file, dialog, str(), 0, -512);
}

// An answer handler's verdict; without a registered handler the answer is
// connected as for any other call.
template <class... parameters, class... arguments>
int answer_verdict(int (*call_event_hooks::*entry)(parameters...), arguments&&... args) {
  if (!hook_present(call_event_hook, entry)) return 1;
  return call_hook(call_event_hook, entry, std::forward<arguments>(args)...);
}

// Ringback to the caller with the status its leg signals ringing with.
void play_ringback(response_scope const& s) {
  int const code = call_hook(call_event_hook, &h::use_180_ringing, s.primary);
  call_hook(call_engine_hook, &call_engine_hooks::post_set_dialog_state, s.primary,
            s.primary_dialog, str("$t/ringback.wav"), 1, 0, 0, str(), code,
            str(code == 180 ? "Ringing" : "Session Progress"), str(), 0);
}

void ringing_steps(response_scope const& s, dialog_response_input const& input) {
  set_leg_state(s.leg, "alerting");
  if (s.app != app_acd && s.app != app_caller && s.app != app_hoot) music_off(s.primary_dialog);
  bool told = false;
  switch (s.app) {
    case app_attendant:
      told = run_event_handler(&h::attendant_on_ringing, s.call, input);
      break;
    case app_extcall:
      told = run_event_handler(&h::extcall_on_ringing, s.call, input, input.has_sdp);
      break;
    case app_hunt:
      told = run_event_handler(&h::hunt_on_ringing, s.call, input);
      break;
    case app_acd:
      told = run_event_handler(&h::acd_on_ringing, s.call, input);
      break;
    case app_hoot:
      told = run_event_handler(&h::hoot_on_ringing, s.call, input);
      break;
    case app_caller:
      told = true;
      break;
    default:
      break;
  }
  if (!told) play_ringback(s);
}

// "transport:host:port" of the answering device's Contact.
void store_source(int leg, str const& redirect) {
  if (redirect.empty()) return;
  from_to_spec const contact(redirect);
  sip_uri const& uri = contact.addr_spec();
  if (uri.get_host().empty()) return;
  bool const secure = tables::legs.get(leg, "sec") == "true";
  str port = uri.get_port();
  if (port.empty()) port = secure ? "5061" : "5060";
  tables::legs.set(leg, "source",
                   str_format("%S:%s:%s", str::arg_cstr(secure ? "tls" : "udp"),
                              str::arg_str(uri.get_host()), str::arg_str(port)));
}

void detach_account(response_scope const& s) {
  call_hook(call_features_hook, &call_features_hooks::set_cobj_account, s.call, 0, s.type);
}

void connect(response_scope const& s, dialog_response_input const& input) {
  connect_answered_leg(s.call, s.primary, s.primary_dialog, s.leg, input);
}

// The caller's account limits the length of its calls.
void limit_duration(response_scope const& s) {
  int const account = tables::legs.get(s.primary, "ext").to_int();
  if (account == 0 || !tables::users.has_row(account)) return;
  str const seconds = tables::users.get(account, "max_call_duration");
  if (seconds.empty() || s.primary_dialog.empty()) return;
  post_set_dialog_timeout(s.primary_dialog, decimal_text(seconds.to_int() * 1000),
                          "max_call_duration", str());
}

void tell_owner_watchers(int call) {
  int const owner = tables::cobjs.get(call, "iu").to_int();
  if (owner == 0) return;
  call_hook(call_features_hook, &call_features_hooks::notify_account_watchers, owner);
}

// Records `recorded` for `account` when the account's flag (else the
// domain's) says so.
void record_if(response_scope const& s, int account, char const* flag, char const* domain_flag,
               int recorded, char const* mark, str const& extra = str()) {
  if (!account_call_flag(account, flag, call_domain(s.call), domain_flag)) return;
  start_call_recording(s.call, recorded, account, mark, extra);
}

// Calls between accounts: the caller's internal calls, the callee's calls.
void record_internal(response_scope const& s) {
  int const caller = tables::legs.get(s.primary, "ext").to_int();
  int const callee = tables::legs.get(s.leg, "ext").to_int();
  if (caller != 0) record_if(s, caller, "rec_internal", "rec_internal", s.primary, "o");
  if (callee != 0) record_if(s, callee, "rec_extension", "rec_extension", s.leg, "i");
}

// Outbound calls: emergency calls record the caller, others the called
// party under the caller's external flag; an answering account its own.
void record_external(response_scope const& s) {
  int const caller = tables::legs.get(s.primary, "ext").to_int();
  int const callee = tables::legs.get(s.leg, "ext").to_int();
  if (caller != 0) {
    if (tables::cobjs.get(s.call, "priority") == "911") {
      record_if(s, caller, "rec_911", "rec_911", s.primary, "o");
    } else {
      record_if(s, caller, "rec_external", "rec_external", s.leg, "o");
    }
  }
  if (callee != 0) record_if(s, callee, "rec_external", "rec_external", s.leg, "i");
}

// Group calls: the caller's leg under the group's flag, with the name of
// the member who answered.
void record_group(response_scope const& s, char const* domain_flag) {
  int const owner = tables::cobjs.get(s.call, "iu").to_int();
  if (owner == 0) return;
  int const member = tables::cobjs.get(s.call, "ia").to_int();
  record_if(s, owner, "rec", domain_flag, s.primary, "i",
            member != 0 ? get_user_name(member) : str());
}

void answer_steps(response_scope const& s, dialog_response_input const& input) {
  table& legs = tables::legs;
  if (legs.get(s.leg, "connect").empty()) {
    legs.set(s.leg, "connect", call_time_now().to_str(), true);
  }
  store_source(s.leg, input.redirect);
  music_off(s.primary_dialog);
  switch (s.app) {
    case app_hoot:
      run_event_handler(&h::hoot_on_answer, s.call, input);
      break;
    case app_attendant:
      if (answer_verdict(&h::attendant_on_answer, s.call, input, input.synthetic)) {
        connect(s, input);
        limit_duration(s);
        record_internal(s);
      }
      break;
    case app_extcall:
      run_event_handler(&h::extcall_on_answer, s.call, input);
      detach_account(s);
      connect(s, input);
      limit_duration(s);
      record_external(s);
      break;
    case app_hunt:
      if (answer_verdict(&h::hunt_on_answer, s.call, input, input.synthetic)) {
        connect(s, input);
        record_group(s, "rec_hunt");
        tell_owner_watchers(s.call);
      }
      break;
    case app_acd:
      if (answer_verdict(&h::acd_on_answer, s.call, input, input.synthetic)) {
        connect(s, input);
        record_group(s, "rec_acd");
        tell_owner_watchers(s.call);
      }
      break;
    case app_caller:
      run_event_handler(&h::caller_success_response, s.call, input);
      break;
    default:
      detach_account(s);
      connect(s, input);
      break;
  }
  // Every answered call starts its prepaid charging; the answer pays the
  // leg's amount so far as connection fee, without a tone.
  int const primary = primary_leg(s.call);
  charge_call_interval(s.call, primary, legs.get(primary, "id"), legs.get(s.leg, "cc"), 1);
}

void failure_steps(response_scope const& s, dialog_response_input const& input) {
  int const code = input.code;
  bool told = false;
  switch (s.app) {
    case app_attendant:
      told = run_event_handler(&h::attendant_on_failure, s.call, code, input, input.redirect);
      break;
    case app_hunt:
      told = run_event_handler(&h::hunt_on_failure, s.call, code, input);
      break;
    case app_acd:
      told = run_event_handler(&h::acd_on_failure, s.call, code, input);
      break;
    case app_hoot:
      told = run_event_handler(&h::hoot_on_failure, s.call, code, input);
      break;
    case app_extcall:
      told = run_event_handler(&h::extcall_on_failure, s.call, code, input.explanation, input);
      break;
    case app_caller:
      told = run_event_handler(&h::caller_failure_response, s.call, code, input, input.redirect);
      break;
    default:
      break;
  }
  // The caller hears the callee's failure unless other forks still ring (a
  // transferor waiting for the call's result is no fork).
  int const parties =
      tables::legs.count("ref", decimal_text(s.call)) - (awaiting_transferor(s.call) != 0 ? 1 : 0);
  if (!told && parties <= 2) {
    hangup_call(s.call, code, input.explanation);
  }
  if (tables::legs.has_row(s.leg)) hangup_leg(s.call, s.leg, 486, "Busy Here");
}

}  // namespace

void handle_dialog_response(dialog_response_input const& input) {
  ctrl_run_mutex.must_own("handle_dialog_response", __LINE__);
  watcher_notices_held const held;
  table& legs = tables::legs;
  response_scope s;
  s.leg = leg_of_dialog(input.call_id);
  if (s.leg == 0 || legs.get(s.leg, "state") == "terminated") return;
  s.call = legs.get(s.leg, "ref").to_int();
  if (s.call == 0) return;
  s.primary = primary_leg(s.call);
  if (s.leg == s.primary) {
    int const domain = call_domain(s.call);
    if (log_enabled(log_sip, 1) || (domain >= 1 && log_domain_enabled(log_sip, 1, domain))) {
      call_log(log_sip, 1, domain, str("Received response for primary call"));
    }
    return;
  }
  s.type = tables::cobjs.get(s.call, "type");
  s.app = call_app_type_of(s.type);
  if (s.primary != 0) s.primary_dialog = legs.get(s.primary, "id");
  if (input.code < 180) return;
  if (input.code < 200) {
    ringing_steps(s, input);
  } else if (input.code < 300) {
    report_transfer_result(s.call, input.code,
                           input.explanation.empty() ? str("OK") : input.explanation);
    answer_steps(s, input);
  } else {
    failure_steps(s, input);
  }
}

void connect_answered_leg(int call, int primary, str const& primary_dialog, int answered,
                          dialog_response_input const& /*input*/) {
  ctrl_run_mutex.must_own("connect_answered_leg", __LINE__);
  int const caller = tables::legs.get(primary, "ext").to_int();
  if (caller != 0 && tables::users.has_row(caller)) {
    call_hook(accounts_hook, &accounts_hooks::set_account_setting, caller, str("call_return"),
              str());
  }
  if (!primary_dialog.empty()) post_clear_dialog_timeout(primary_dialog);
  // The engine cancels still ringing forks with "Call completed elsewhere".
  hangup_other_legs(call, answered, 1487, "Request Terminated");
  connect_legs(primary_dialog, tables::legs.get(answered, "id"), 1);
}

}  // namespace vantrel
