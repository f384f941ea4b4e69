// End of playback, time-outs, prepaid charging, hang-ups and send codecs.

#include "call_control/dispatch.h"

#include "call_control/calls.h"
#include "call_control/event_handlers.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/media_messages.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

constexpr int all_rows = 2147483647;

void log_not_found(char const* what, int category, int level, str const& dialog) {
  log_dialog_not_found(what, category, level, dialog);
}

}  // namespace

void log_dialog_not_found(char const* what, int category, int level, str const& dialog) {
  if (!log_enabled(category, level)) return;
  log_add_message(category, level, 0,
                  str_format("%S: Call %s not found", str::arg_cstr(what), str::arg_str(dialog)),
                  str());
}

int leg_of_dialog(str const& dialog) {
  if (dialog.empty()) return 0;
  return tables::legs.find("id", dialog);
}

void handle_dialog_eof(dialog_eof_input const& input) {
  ctrl_run_mutex.must_own("handle_dialog_eof", __LINE__);
  int const leg = leg_of_dialog(input.call_id);
  if (leg == 0) {
    log_not_found("EOF", log_sip, 8, input.call_id);
    return;
  }
  int const call = tables::legs.get(leg, "ref").to_int();
  call_app_type const type = call_app_type_of(tables::cobjs.get(call, "type"));
  using h = call_event_hooks;
  if (leg != primary_leg(call)) {
    // Only the applications that play prompts to the parties they ring
    // hear of the end on another leg.
    switch (type) {
      case app_attendant:
        run_event_handler(&h::attendant_on_called_leg_eof, call, input);
        break;
      case app_hunt:
        run_event_handler(&h::hunt_on_member_leg_eof, call, input);
        break;
      case app_acd:
        run_event_handler(&h::acd_on_agent_leg_eof, call, input);
        break;
      case app_hoot:
        run_event_handler(&h::hoot_on_member_leg_eof, call, leg);
        break;
      default:
        break;
    }
    return;
  }
  switch (type) {
    case app_attendant:
      run_event_handler(&h::attendant_on_eof, call);
      break;
    case app_acd:
      run_event_handler(&h::acd_on_eof, call);
      break;
    case app_conference:
      run_event_handler(&h::conference_prompt_end, call);
      break;
    case app_caller:
      run_event_handler(&h::caller_prompt_end, call);
      break;
    case app_hunt:
      run_event_handler(&h::hunt_on_eof, call);
      break;
    case app_hoot:
      run_event_handler(&h::hoot_on_eof, call);
      break;
    case app_mailbox:
      run_event_handler(&h::mailbox_on_eof, call);
      break;
    case app_orbit:
      run_event_handler(&h::orbit_on_eof, call);
      break;
    case app_starcode:
      run_event_handler(&h::starcode_on_eof, call);
      break;
    case app_extcall:
      run_event_handler(&h::extcall_on_eof, call);
      break;
    case app_srvflag:
      run_event_handler(&h::srvflag_on_eof, call);
      break;
    case app_ivrnode:
      run_event_handler(&h::ivrnode_on_eof, call);
      break;
    case app_unknown:
      break;
  }
}

void handle_dialog_timeout(dialog_timeout_input const& input) {
  ctrl_run_mutex.must_own("handle_dialog_timeout", __LINE__);
  int const leg = leg_of_dialog(input.call_id);
  if (leg == 0) {
    log_not_found("Timeout", log_sip, 1, input.call_id);
    return;
  }
  int const call = tables::legs.get(leg, "ref").to_int();
  // The charging loop's own timer: no application sees it.
  if (input.timer_name == "tocrg") {
    charge_call_interval(call, leg, input.call_id, str(), 0);
    return;
  }
  str const& name = input.timer_name;
  str const& arg = input.timer_arg;
  using h = call_event_hooks;
  switch (call_app_type_of(tables::cobjs.get(call, "type"))) {
    case app_attendant:
      run_event_handler(&h::attendant_on_timeout, call, name, arg);
      break;
    case app_acd:
      run_event_handler(&h::acd_on_timeout, call, name, arg);
      break;
    case app_caller:
      run_event_handler(&h::caller_timeout, call, name, arg, leg);
      break;
    case app_hunt:
      run_event_handler(&h::hunt_on_timeout, call, name, arg);
      break;
    case app_hoot:
      run_event_handler(&h::hoot_on_timeout, call, leg, name, arg);
      break;
    case app_mailbox:
      run_event_handler(&h::mailbox_on_timeout, call, name, arg);
      break;
    case app_orbit:
      run_event_handler(&h::orbit_on_timeout, call, name, arg);
      break;
    case app_extcall:
      run_event_handler(&h::extcall_on_timeout, call, name, arg, leg);
      break;
    case app_ivrnode:
      run_event_handler(&h::ivrnode_on_timeout, call, name, arg);
      break;
    default:
      break;
  }
}

void charge_call_interval(int call, int skip, str const& dialog, str const& fee, int quiet) {
  ctrl_run_mutex.must_own("charge_call_interval", __LINE__);
  table& legs = tables::legs;
  int charged = 0;
  for (int leg : legs.search("ref", decimal_text(call), all_rows, 0, false)) {
    if (leg != skip) {
      charged = leg;
      break;
    }
  }
  if (charged == 0) return;
  str const interval = legs.get(charged, "cd");
  if (interval.empty()) return;
  int const account = legs.get(charged, "cu").to_int();
  str const rate = legs.get(charged, "cp");
  str const price = rate.word(0, ' ');
  str const currency = rate.word(1, ' ');

  if (!fee.empty()) call_hook(call_credit_hook, &call_credit_hooks::charge_credit, account, fee);
  if (!call_hook(call_credit_hook, &call_credit_hooks::has_enough_credit, account, price)) {
    hangup_call(call, 486, "Busy Here");
    return;
  }
  call_hook(call_credit_hook, &call_credit_hooks::charge_credit, account, price);
  str const total = call_hook(call_credit_hook, &call_credit_hooks::add_decimal_amounts,
                              legs.get(charged, "cc"), price);
  legs.set(charged, "cc", total, true);
  post_set_dialog_timeout(dialog, decimal_text(interval.to_int() * 1000), "tocrg", str());
  if (!quiet) {
    str const beep = tables::domains.get(call_domain(call), "charge_beep");
    if (beep != "never" &&
        !call_hook(call_credit_hook, &call_credit_hooks::has_enough_credit, account, price)) {
      post_set_playfile(dialog, "$m/bi_charge3.wav", true, false, str());
    } else if (beep == "always") {
      post_set_playfile(dialog, "$m/bi_charge1.wav", true, false, str());
    }
  }
  post_send_aoc(dialog, call_hook(call_credit_hook, &call_credit_hooks::aoc_body, total, currency));
}

void handle_dialog_hangup(dialog_hangup_input const& input) {
  ctrl_run_mutex.must_own("handle_dialog_hangup", __LINE__);
  watcher_notices_held const held;
  table& legs = tables::legs;
  int const leg = leg_of_dialog(input.call_id);
  if (leg == 0) {
    log_not_found("Hangup", log_sip, 8, input.call_id);
    return;
  }
  // A leg that listened to another one leaves its listeners.
  int const listened = legs.get(leg, "listener").to_int();
  if (listened != 0 && legs.get(leg, "tap") == "listen" && legs.has_row(listened)) {
    post_set_listener(legs.get(listened, "id"), str(), input.call_id);
  }
  int const call = legs.get(leg, "ref").to_int();
  int const primary = primary_leg(call);
  // Calls that listen to this leg lose what they listen to.
  for (int other : legs.search("listener", decimal_text(leg), all_rows, 0, false)) {
    if (!legs.has_row(other)) continue;
    hangup_call(legs.get(other, "ref").to_int(), 486, "Busy Here");
  }
  // A leg call control ended itself is not reported to the application.
  if (legs.has_row(leg) && legs.get(leg, "state") != "terminated") {
    using h = call_event_hooks;
    bool told = false;
    switch (call_app_type_of(tables::cobjs.get(call, "type"))) {
      case app_attendant:
        told = run_event_handler(&h::attendant_on_hangup, call, leg, primary);
        break;
      case app_acd:
        told = run_event_handler(&h::acd_on_hangup, call, leg, primary);
        break;
      case app_conference:
        told = run_event_handler(&h::conference_hangup, call);
        break;
      case app_hunt:
        told = run_event_handler(&h::hunt_hangup, call, leg, primary);
        break;
      case app_hoot:
        told = run_event_handler(&h::hoot_on_hangup, call, leg, primary);
        break;
      case app_mailbox:
        told = run_event_handler(&h::mailbox_on_hangup, call);
        break;
      case app_orbit:
        told = run_event_handler(&h::orbit_on_hangup, call);
        break;
      case app_starcode:
        told = run_event_handler(&h::starcode_on_hangup, call, leg, primary);
        break;
      case app_extcall:
        told = run_event_handler(&h::extcall_on_hangup, call, leg, primary);
        break;
      default:
        break;  // caller, srvflag, ivrnode and unknown types
    }
    // Without an application to clean up, no part of the call stays.
    if (!told) hangup_call(call, 486, "Busy Here");
  }
  remove_leg(call, leg, input.reason, input.report);
}

void handle_rtp_send_codec(dialog_codec_input const& input) {
  ctrl_run_mutex.must_own("handle_rtp_send_codec", __LINE__);
  int const leg = leg_of_dialog(input.call_id);
  if (leg == 0) {
    log_not_found("set codec", log_sip, 1, input.call_id);
    return;
  }
  tables::legs.set(leg, "codec", input.codec, true);
  int const domain = call_domain(tables::legs.get(leg, "ref").to_int());
  if (log_enabled(log_sip, 5) || (domain >= 1 && log_domain_enabled(log_sip, 5, domain))) {
    call_log(log_sip, 5, domain,
             str_format("set codec: codec %s is set to call-leg %s", str::arg_str(input.codec),
                        str::arg_str(input.call_id)));
  }
}

}  // namespace vantrel
