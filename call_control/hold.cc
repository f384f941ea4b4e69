// Hold and retrieve.

#include "call_control/hold.h"

#include "call_control/calls.h"
#include "call_control/dispatch.h"
#include "call_control/event_handlers.h"
#include "call_control/neighbours.h"
#include "config/config_document.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

constexpr int all_rows = 2147483647;

using h = call_event_hooks;

bool is_hold_direction(str const& state) {
  return state == "recvonly" || state == "sendonly" || state == "inactive";
}

// The application's answer whether the other party may be held.
int hold_allowed(call_app_type app, int call) {
  switch (app) {
    case app_attendant:
      return call_hook(call_event_hook, &h::attendant_hold_allowed, call);
    case app_acd:
      return call_hook(call_event_hook, &h::acd_hold_allowed, call);
    case app_hunt:
      return call_hook(call_event_hook, &h::hunt_hold_allowed, call);
    case app_extcall:
      return call_hook(call_event_hook, &h::extcall_hold_allowed, call);
    case app_starcode:
      return call_hook(call_event_hook, &h::starcode_hold_allowed, call);
    case app_hoot:
      return call_hook(call_event_hook, &h::hoot_hold_allowed, call);
    case app_caller:
      return call_hook(call_event_hook, &h::caller_hold, call);
    default:
      return 0;
  }
}

// The music the held party hears.
str hold_music(call_app_type app, int call, int leg, int domain) {
  switch (app) {
    case app_acd:
      if (hook_present(call_event_hook, &h::acd_music_on_hold)) {
        return call_hook(call_event_hook, &h::acd_music_on_hold, call);
      }
      break;
    case app_hunt:
      if (hook_present(call_event_hook, &h::hunt_music_on_hold)) {
        return call_hook(call_event_hook, &h::hunt_music_on_hold, call);
      }
      break;
    case app_attendant:
      return call_hook(call_event_hook, &h::music_on_hold_source, leg, domain);
    default:
      break;
  }
  return get_moh_file(domain);
}

void ok_state(int leg) {
  call_hook(call_engine_hook, &call_engine_hooks::post_set_dialog_state, leg,
            tables::legs.get(leg, "id"), str(), 0, 0, 0, str(), 200, str("Ok"), str(), 0);
}

}  // namespace

void handle_dialog_hold(dialog_hold_input const& input) {
  ctrl_run_mutex.must_own("handle_dialog_hold", __LINE__);
  table& legs = tables::legs;
  table& cobjs = tables::cobjs;
  int const leg = leg_of_dialog(input.call_id);
  if (leg == 0) {
    log_dialog_not_found("Hold", log_sip, 1, input.call_id);
    return;
  }
  str const trunk = legs.get(leg, "trunk");
  if (!trunk.empty()) {
    int const domain = tables::trunks.get(trunk.to_int(), "domain").to_int();
    if (log_enabled(log_app, 6) || (domain >= 1 && log_domain_enabled(log_app, 6, domain))) {
      call_log(log_app, 6, domain, str("Call hold from trunk"));
    }
    return;
  }
  int const call = legs.get(leg, "ref").to_int();
  bool const hold = is_hold_direction(input.state);
  atimestamp const now = call_time_now();
  if (hold) {
    set_leg_state(leg, "holding");
    // A second hold starts the hold time afresh.
    if (cobjs.has_row(call)) cobjs.set(call, "hs", now.to_str(), true);
  } else {
    set_leg_state(leg, "connected");
    str const since = cobjs.get(call, "hs");
    if (!since.empty()) {
      int const held = atimestamp_diff_ms(now, atimestamp::from_str(since));
      cobjs.set(call, "dh", decimal_text(cobjs.get(call, "dh").to_int() + held));
      cobjs.set(call, "hs", str(), true);
    }
  }
  call_app_type const app = call_app_type_of(cobjs.get(call, "type"));
  if (!hold_allowed(app, call)) return;
  int const other = other_active_leg(call, leg);
  if (other == 0) return;
  set_leg_state(other, hold ? "onhold" : "connected");
  str const other_dialog = legs.get(other, "id");
  if (hold) {
    str const music = hold_music(app, call, leg, call_domain(call));
    call_hook(call_engine_hook, &call_engine_hooks::post_set_moh_file, other_dialog, music, 65536,
              4);
    ok_state(leg);
    ok_state(other);
  } else {
    // This leg first: music off, 200 "Ok", then the media joined again.
    connect_legs(other_dialog, input.call_id, 1);
  }
}

int find_extension_leg(str const& account, int leg, int differs) {
  table& legs = tables::legs;
  str const call = legs.get(leg, "ref");
  if (call.empty()) return 0;
  int found = 0;
  for (int candidate : legs.search("ref", call, all_rows, 0, false)) {
    bool const same = legs.get(candidate, "ext") == account;
    if (same != bool(differs)) found = candidate;
  }
  return found;
}

void toggle_hold_by_extension(str const& account, str const& call_id) {
  ctrl_run_mutex.must_own("toggle_hold_by_extension", __LINE__);
  if (call_id.empty()) return;
  int const leg = tables::legs.find("cid", call_id);
  if (leg == 0) return;
  int const own = find_extension_leg(account, leg, 0);
  if (own == 0) return;
  bool const holding = tables::legs.get(own, "state") == "holding";
  post_send_notify_talk(tables::legs.get(own, "id"), holding ? "talk" : "hold");
}

}  // namespace vantrel
