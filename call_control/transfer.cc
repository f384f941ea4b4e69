// Transfers by REFER and moving legs between calls.

#include "call_control/transfer.h"

#include <map>

#include "call_control/applications.h"
#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/dispatch.h"
#include "call_control/event_handlers.h"
#include "call_control/hangup.h"
#include "call_control/hold.h"
#include "call_control/neighbours.h"
#include "call_control/responses.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/media_messages.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/message/sip_uri.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

void log_call(int category, int level, int domain, str const& message) {
  if (log_enabled(category, level) ||
      (domain >= 1 && log_domain_enabled(category, level, domain))) {
    call_log(category, level, domain, message);
  }
}

void set_ref(int leg, int call) { tables::legs.set(leg, "ref", decimal_text(call), true); }

// Blind transfers whose transferor waits for the new call's final status:
// call object -> transferor's leg (guarded by ctrl_run_mutex).
std::map<int, int> awaited_results;

// The final report of the REFER's implicit subscription.
void send_refer_result(int transferor, int code, str const& reason) {
  post_send_notify_dialog(tables::legs.get(transferor, "id"), "refer", "message/sipfrag",
                          str_format("SIP/2.0 %d %s\r\n", str::arg_int(code), str::arg_str(reason)),
                          str());
}

// The Refer-To target: a name-addr when it ends in ">", else a SIP URI.
sip_uri refer_target(str const& refer_to) {
  if (refer_to.length() > 0 && refer_to[refer_to.length() - 1] == '>') {
    return from_to_spec(refer_to).addr_spec();
  }
  return sip_uri(refer_to);
}

// Parking by REFER: the `code_park` star code followed by an orbit name, or
// an orbit account's own name. 1 when the REFER was a park request.
int park_by_refer(int call, int transferor, str const& user, int domain) {
  str const code = tables::domains.get(domain, "code_park");
  if (code.empty()) return 0;
  int const account = call_hook(accounts_hook, &accounts_hooks::find_account, domain, user);
  bool const orbit_account =
      account != 0 && call_hook(call_admin_hook, &call_admin_hooks::is_orbit, account);
  bool const coded = user.leftstr(code.length()) == code;
  if (!orbit_account && !coded) return 0;
  str const orbit = orbit_account ? user : user.midstr(code.length());
  int const parker = tables::legs.get(transferor, "ext").to_int();
  if (!call_hook(call_group_hook, &call_group_hooks::park_call, parker, 0, orbit)) {
    log_call(log_app, 5, domain,
             str_format("Failed to park the call on %s", str::arg_str(orbit)));
    post_send_notify_dialog(tables::legs.get(transferor, "id"), "refer", "message/sipfrag",
                            "SIP/2.0 486 Busy Here\r\n", str());
  }
  (void)call;
  return 1;
}

void route_transfer(int call, int account, str const& uri) {
  route_call_to_account(account, dial_plan_of_account(account), call, uri, str());
}

void blind_transfer(int call, int transferor, sip_uri const& uri) {
  table& legs = tables::legs;
  int const domain = call_domain(call);
  int const transferee = other_active_leg(call, transferor);
  if (transferee == 0) {
    if (log_enabled(log_app, 4)) {
      log_add_message(log_app, 4, 0, str("REFER without existing call"), str());
    }
    return;
  }
  int const account = legs.get(transferor, "ext").to_int();
  str const trunk = legs.get(transferor, "trunk");
  str const user = uri.get_user();
  if (park_by_refer(call, transferor, user, domain)) return;

  set_call_phase(call, str());
  // The transferor is done with the call; its dialog ends once the new
  // call's final status is known (report_transfer_result).
  legs.set(transferor, "state", "terminated", true);
  awaited_results[call] = transferor;
  tables::cobjs.set(call, "leg", decimal_text(transferee), true);
  log_call(log_app, 5, domain, str_format("Redirecting call to %s", str::arg_str(user)));

  str const target = uri.serialize();
  // The new call's INVITE names the target in To, not the transferor.
  tables::cobjs.set(call, "to", from_to_spec(uri).format(), true);
  if (account != 0) {
    route_transfer(call, account, target);
    if (tables::cobjs.get(call, "type") == "attendant") {
      run_event_handler(&call_event_hooks::attendant_on_refer, call, account);
    }
    return;
  }
  if (trunk.empty()) {
    report_transfer_result(call, 403, "Forbidden");  // no new call is placed
    return;
  }
  int const trunk_id = trunk.to_int();
  int const paying = legs.get(transferee, "cu").to_int();
  if (tables::trunks.get(trunk_id, "redirect") == "true" && paying != 0 &&
      tables::users.has_row(paying)) {
    route_transfer(call, paying, target);
    return;
  }
  log_call(log_app, 5, tables::trunks.get(trunk_id, "domain").to_int(),
           str_format("REFER without a valid extension is not accepted on trunk %d %d",
                      str::arg_int(trunk_id), str::arg_int(paying)));
  report_transfer_result(call, 403, "Forbidden");
}

// A new call object with every column of `from`.
int copy_call_object(int from) {
  table& cobjs = tables::cobjs;
  std::map<str, str> values;
  cobjs.get_row(from, values);
  int const copy = cobjs.create_row(false);
  if (copy == 0) return 0;
  cobjs.set_row(copy, values);
  cobjs.write_row(copy, false);
  return copy;
}

void attended_transfer(int call, int transferor, str const& replaces) {
  table& legs = tables::legs;
  table& cobjs = tables::cobjs;
  int const domain = call_domain(call);
  str const call_id = replaces.word(0, ';').trim(" \t\r\n");
  int const replaced = find_leg_by_call_id(domain, call_id);
  if (replaced == 0) {
    log_call(log_sip, 5, domain,
             str_format("Replaces: Call-ID %s not found", str::arg_str(call_id)));
    send_refer_result(transferor, 486, "Busy Here");
    hangup_call(call, 486, "Busy Here");
    return;
  }
  int const other_call = legs.get(replaced, "ref").to_int();
  int const transferee = other_active_leg(call, transferor);
  if (transferee == 0) {
    // Nobody to hand over: the transfer cannot take place.
    if (log_enabled(log_app, 4)) {
      log_add_message(log_app, 4, 0, str("REFER without existing call"), str());
    }
    return;
  }
  int const target = other_active_leg(other_call, replaced);
  str const transferee_dialog = legs.get(transferee, "id");
  post_move_ivr(legs.get(replaced, "id"), transferee_dialog);
  str const replaced_cid = legs.get(replaced, "cid");
  cobjs.set(other_call, "cdrid", replaced_cid, true);
  cobjs.set(call, "cdrid", replaced_cid, true);

  hangup_leg(other_call, replaced, 486, "Busy Here");
  set_ref(transferee, other_call);
  if (primary_leg(other_call) == replaced) {
    cobjs.set(other_call, "leg", decimal_text(transferee), true);
  }
  // The transferee has taken the replaced party's place: the transferor's
  // phone hears that the transfer worked before its dialog ends.
  send_refer_result(transferor, 200, "OK");
  hangup_call(call, 486, "Busy Here");
  if (target == 0) return;

  str const target_dialog = legs.get(target, "id");
  str const state = legs.get(target, "state");
  if (state == "onhold" || state == "connected") {
    call_hook(call_engine_hook, &call_engine_hooks::post_set_moh_file, target_dialog, str(), 0,
              -512);
    set_leg_state(target, "connected");
    int const joined = copy_call_object(other_call);
    if (joined != 0) {
      cobjs.set(joined, "leg", decimal_text(target), true);
      cobjs.set(other_call, "leg", str(), true);
      set_ref(target, joined);
      set_ref(transferee, joined);
    }
    call_hook(call_engine_hook, &call_engine_hooks::post_connect_calls, target_dialog,
              transferee_dialog);
    hangup_call(other_call, 486, "Busy Here");
    post_set_dialog_cid(target_dialog, cobjs.get(call, "from"), cobjs.get(other_call, "to"), 1);
  }
  post_send_reinvite(target_dialog);
  set_leg_state(transferee, "connected");
}

}  // namespace

void report_transfer_result(int call, int code, str const& reason) {
  auto const it = awaited_results.find(call);
  if (it == awaited_results.end()) return;
  int const transferor = it->second;
  awaited_results.erase(it);
  // A transferor whose phone hung up meanwhile has no dialog left.
  if (!tables::legs.has_row(transferor)) return;
  send_refer_result(transferor, code, reason);
  end_leg_dialog(transferor, 486, "Busy Here");
}

int awaiting_transferor(int call) {
  auto const it = awaited_results.find(call);
  return it == awaited_results.end() || !tables::legs.has_row(it->second) ? 0 : it->second;
}

void forget_transfer(int call) { awaited_results.erase(call); }

void handle_dialog_refer(dialog_refer_input const& input) {
  ctrl_run_mutex.must_own("handle_dialog_refer", __LINE__);
  int const transferor = leg_of_dialog(input.call_id);
  if (transferor == 0) {
    log_dialog_not_found("Refer", log_sip, 1, input.call_id);
    return;
  }
  int const call = tables::legs.get(transferor, "ref").to_int();
  sip_uri uri = refer_target(input.refer_to);
  str const replaces = uri.get_header("Replaces");
  uri.clear_headers();
  if (uri.get_host().empty()) uri.set_host(get_domain_name(call_domain(call)));
  if (replaces.empty()) {
    blind_transfer(call, transferor, uri);
  } else {
    attended_transfer(call, transferor, replaces);
  }
}

void transfer_with_replaces(str const& account, str const& replaces, str const& referred_by,
                            str const& target, int leg) {
  ctrl_run_mutex.must_own("transfer_with_replaces", __LINE__);
  int const own = find_extension_leg(account, leg, 0);
  if (own == 0) return;
  dialog_refer_input refer;
  refer.call_id = tables::legs.get(own, "id");
  refer.refer_to = str_format("%s;user=phone?Replaces=%s", str::arg_str(target),
                              str::arg_str(replaces));
  refer.referred_by = referred_by;
  handle_dialog_refer(refer);
}

void transfer_call_to(str const& account, str const& call_id, str const& /*unused*/,
                      str const& destination) {
  ctrl_run_mutex.must_own("transfer_call_to", __LINE__);
  int const owner = account.to_int();
  if (owner == 0 || call_id.empty() || destination.empty()) return;
  int const leg = tables::legs.find("cid", call_id);
  if (leg == 0) return;
  int const far = find_extension_leg(account, leg, 1);
  if (far == 0) return;
  int const call = tables::legs.get(far, "ref").to_int();
  tables::cobjs.set(call, "leg", decimal_text(far), true);
  str const uri = call_hook(call_routing_hook, &call_routing_hooks::make_domain_uri, destination,
                            get_user_domain(owner));
  // The call now goes to the destination: its To names it, as after a
  // transfer by REFER, so that the call lists show the new party.
  tables::cobjs.set(call, "to", from_to_spec(sip_uri(uri)).format(), true);
  hangup_other_legs(call, far, 486, "Busy Here");
  int const party = tables::legs.get(far, "ext").to_int();
  route_call_to_account(party, dial_plan_of_account(party), call, uri, str());
  // The call's state may read as before (still connected for the far
  // party), yet its parties changed: the browsers that follow the calls
  // hear of it now, not at the next change of state.
  if (tables::cobjs.has_row(call)) {
    call_hook(call_features_hook, &call_features_hooks::websocket_push_call_state,
              call_domain(call));
  }
}

void bridge_leg_into_call(int call, int moved, int anchor) {
  ctrl_run_mutex.must_own("bridge_leg_into_call", __LINE__);
  table& legs = tables::legs;
  table& cobjs = tables::cobjs;
  str const moved_dialog = legs.get(moved, "id");
  str const anchor_dialog = legs.get(anchor, "id");
  int const former = legs.get(moved, "ref").to_int();
  str const call_from = cobjs.get(call, "from");
  str const type = cobjs.get(call, "type");
  if (type != "hunt" && type != "acd") {
    post_clear_dialog_timeout(anchor_dialog);
    hangup_other_legs(call, anchor, 486, "Busy Here");
    call_hook(call_application_hook, &call_application_hooks::make_attendant_call, call, anchor);
  }
  set_ref(moved, call);
  connect_legs(anchor_dialog, moved_dialog, 1);
  set_leg_state(anchor, "connected");

  dialog_response_input answer;
  answer.call_id = moved_dialog;
  answer.code = 200;
  answer.redirect = legs.get(moved, "source");
  handle_dialog_response(answer);

  str const former_from = cobjs.get(former, "from");
  if (former != call && former != 0) hangup_call(former, 486, "Busy Here");
  post_set_dialog_cid(moved_dialog, former_from, call_from, 0);
  post_set_dialog_cid(anchor_dialog, call_from, former_from, 0);
}

}  // namespace vantrel
