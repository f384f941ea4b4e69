// Star codes that move calls (park retrieval, pickup, cell-phone take-over,
// connect to a leg) and the hand-over of the others to the star-code
// application.

#include "call_control/star_codes.h"

#include "call_control/applications.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "server/hooks.h"

namespace vantrel {

namespace {

// The codes the star-code application interprets, in the order they are
// tested (equal codes in two columns: the first wins).
char const* const application_codes[] = {
    "code_park",     "code_return",       "code_redial",     "code_cfr",       "code_cfaa",
    "code_cfae",     "code_cfad",         "code_cfbe",       "code_cfbd",      "code_cfne",
    "code_cfnd",     "code_bcide",        "code_bcidd",      "code_banoe",     "code_banod",
    "code_dnde",     "code_dndd",         "code_agent_login", "code_agent_logout",
    "code_play_recs", "code_clrvm",       "code_intercom",   "code_govm",      "code_rec",
    "code_transfer", "code_conf",         "code_trace",      "code_vme",       "code_vmd",
    "code_barge",    "code_listen",       "code_teach",      "code_white",     "code_black",
    "code_page",     "code_seize",        "code_unseize",    "code_readvm",    "code_callcell",
    "code_wakeup",   "code_credit",       "code_cleanup",    "code_c2",        "code_cm",
    "code_ob"};
static_assert(sizeof(application_codes) / sizeof(application_codes[0]) == 45);

int begins_with(str const& text, str const& prefix) {
  return !prefix.empty() && text.length() >= prefix.length() &&
         text.leftstr(prefix.length()) == prefix;
}

std::set<int> legs_of_call(int call) {
  return tables::legs.search("ref", decimal_text(call), table_max_row_id, 0, false);
}

void bridge(int call, int leg, int other) {
  call_hook(call_application_hook, &call_application_hooks::bridge_leg_into_call, call, leg,
            other);
}

void run_star_code(int call, int caller, str const& number) {
  call_hook(call_features_hook, &call_features_hooks::set_cobj_account, call, caller,
            str("starcode"));
  call_hook(call_application_hook, &call_application_hooks::starcode_execute, call, number, 0);
}

// Ends every leg of the target's call but the target (the ringing forks) as
// completed elsewhere, then moves the caller's leg there.
void take_ringing_call(int leg, int target) {
  int const call = tables::legs.get(target, "ref").to_int();
  for (int other : legs_of_call(call)) {
    if (other != target) hangup_leg(call, other, 1487, "Request Terminated");
  }
  bridge(call, leg, target);
}

}  // namespace

int begins_with_star_code(int domain, str const& number) {
  for (char const* column : application_codes) {
    if (begins_with(number, tables::domains.get(domain, column))) return 1;
  }
  return 0;
}

int legs_in_same_domain(int a, int b) {
  return call_domain(tables::legs.get(a, "ref").to_int()) ==
         call_domain(tables::legs.get(b, "ref").to_int());
}

int route_star_code(int call, int leg, int caller, int domain, str const& number) {
  auto code = [domain](char const* column) { return tables::domains.get(domain, column); };
  auto const& apps = call_application_hook;

  // Park retrieval.
  str const retrieve = code("code_retrieve");
  if (begins_with(number, retrieve)) {
    str const rest = number.midstr(retrieve.length());
    str const orbits =
        call_hook(accounts_hook, &accounts_hooks::get_extension_value, caller, str("orbits"));
    if (rest.empty() && orbits == "*") {
      run_star_code(call, caller, number);
      return 1;
    }
    if (rest == "*") {
      int const message =
          tables::cobjs.find2("iu", decimal_text(caller), "type", str("mailbox"));
      if (message != 0) {
        call_hook(call_features_hook, &call_features_hooks::set_cobj_account, call, caller,
                  str("starcode"));
        bridge(message, leg, primary_leg(message));
        return 1;
      }
    } else {
      int const parked =
          call_hook(apps, &call_application_hooks::find_parked_cobj, caller, leg, rest);
      if (parked != 0) {
        std::set<int> const legs = legs_of_call(parked);
        bridge(parked, leg, legs.empty() ? 0 : *legs.begin());
        return 1;
      }
    }
  }

  // Pickup of a ringing call.
  str const pickup = code("code_pickup");
  if (begins_with(number, pickup)) {
    str const rest = number.midstr(pickup.length());
    int const target =
        rest.empty() ? call_hook(apps, &call_application_hooks::group_pickup, caller, leg)
                     : call_hook(apps, &call_application_hooks::directed_pickup, caller, leg, rest, 1);
    if (target != 0) {
      take_ringing_call(leg, target);
      return 1;
    }
  }

  // Taking over the caller's own call from one of its cell phones.
  str const takeover = code("code_c1");
  if (!takeover.empty() && number == takeover) {
    for (int trunk_leg :
         tables::legs.search("ext", decimal_text(caller), table_max_row_id, 0, false)) {
      if (tables::legs.get(trunk_leg, "trunk").empty()) continue;
      int const other_call = tables::legs.get(trunk_leg, "ref").to_int();
      hangup_leg(other_call, trunk_leg, 486, "Busy Here");
      for (int other : legs_of_call(other_call)) {
        if (other == trunk_leg) continue;
        bridge(other_call, leg, other);
        return 1;
      }
    }
  }

  // Connecting to a leg of the domain by its number.
  str const connect = code("code_connect");
  if (begins_with(number, connect)) {
    int const target = number.midstr(connect.length()).to_int();
    if (tables::legs.has_row(target) && legs_in_same_domain(leg, target)) {
      take_ringing_call(leg, target);
      return 1;
    }
  }

  if (begins_with_star_code(domain, number)) {
    run_star_code(call, caller, number);
    int const line = tables::colines.find("user", decimal_text(caller));
    if (line != 0) call_hook(call_features_hook, &call_features_hooks::release_coline, line);
    return 1;
  }
  return 0;
}

}  // namespace vantrel
