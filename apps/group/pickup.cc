// Call pickup and intercept.
#include "apps/group/pickup.h"

#include <cstdint>
#include <set>

#include "apps/attendant/called_party.h"
#include "apps/group/internal/lookups.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/media_messages.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_requests.h"

namespace vantrel {

namespace {

constexpr int min_pickup_age_ms = 1000;

std::set<int> calls_of_account(int account) {
  return tables::cobjs.search("iu", decimal_text(account), table_max_row_id, 0, false);
}

str call_phase(int call) { return tables::cobjs.get(call, "is"); }

int primary_of(int call) { return call == 0 ? 0 : tables::cobjs.get(call, "leg").to_int(); }

// How long the call's current phase has lasted; an empty start counts as
// long ago.
int64_t phase_age_ms(str const& start) {
  if (start.empty()) return INT64_MAX;
  return static_cast<int64_t>(call_time_now().ms()) -
         static_cast<int64_t>(atimestamp::from_str(start).ms());
}

// Among queue calls: the first "ringing", else the first "next", else the
// "waiting" one whose phase began in the earliest second (the highest row
// of that second). `allowed` filters the candidates.
template <typename filter>
int queue_call(std::set<int> const& calls, filter const& allowed) {
  for (char const* phase : {"ringing", "next"}) {
    for (int call : calls) {
      if (call_phase(call) == phase && allowed(call)) return call;
    }
  }
  int best = 0;
  uint64_t best_second = 0;
  for (int call : calls) {
    if (call_phase(call) != "waiting" || !allowed(call)) continue;
    uint64_t const second = atimestamp::from_str(tables::cobjs.get(call, "ss")).ms() / 1000;
    if (best == 0 || second <= best_second) {
      best = call;
      best_second = second;
    }
  }
  return best;
}

int extension_pickup(int target, int excluded_leg, int domain) {
  for (int leg : tables::legs.search("ext", decimal_text(target), table_max_row_id, 0, false)) {
    if (leg == excluded_leg) continue;
    int const call = tables::legs.get(leg, "ref").to_int();
    if (tables::cobjs.get(call, "type") != "attendant" ||
        !is_ringing_state(call_phase(call))) {
      continue;
    }
    str const start = tables::cobjs.get(call, "ss");
    int64_t const age = phase_age_ms(start);
    int const shown = age > INT32_MAX ? INT32_MAX : static_cast<int>(age);
    call_log(log_app, 8, domain,
             str_format("Call %d start time value %s, diff from now %d ms", str::arg_int(call),
                        str::arg_str(start), str::arg_int(shown)));
    if (age >= min_pickup_age_ms) return primary_of(call);
    call_log(log_app, 4, domain,
             str_format("Ignoring directed pickup request for call leg because the difference "
                        "of %d is too short",
                        str::arg_int(shown)));
  }
  return 0;
}

// Whose call it is for the pickup right: the rung extension of an
// attendant call, the group account of a hunt or queue call.
int call_owner(int call) {
  if (tables::cobjs.get(call, "type") == "attendant") {
    int const primary = primary_of(call);
    for (int leg : tables::legs.search("ref", decimal_text(call), table_max_row_id, 0, false)) {
      if (leg == primary) continue;
      int const ext = tables::legs.get(leg, "ext").to_int();
      if (ext != 0) return ext;
    }
  }
  return tables::cobjs.get(call, "iu").to_int();
}

int domain_pickup(int picker, int domain) {
  auto allowed = [picker](int call) { return may_subscribe_dialog(call_owner(call), picker) == 1; };
  auto domain_calls = [domain](char const* type) {
    std::set<int> out;
    for (int call :
         tables::cobjs.search("domain", decimal_text(domain), table_max_row_id, 0, false)) {
      if (tables::cobjs.get(call, "type") == type) out.insert(call);
    }
    return out;
  };
  for (int call : domain_calls("hunt")) {
    if (call_phase(call) != "connected" && allowed(call)) return primary_of(call);
  }
  for (int call : domain_calls("attendant")) {
    if (is_ringing_state(call_phase(call)) && allowed(call)) return primary_of(call);
  }
  return primary_of(queue_call(domain_calls("acd"), allowed));
}

}  // namespace

int directed_pickup(int picker, int excluded_leg, str const& target_name, int log_type) {
  int const domain = get_user_domain(picker);
  int const target = group_find_account(domain, target_name);
  if (may_subscribe_dialog(target, picker) != 1) {
    call_log(log_app, 7, domain,
             str_format("User %s has not permission to pick up a call from %s",
                        str::arg_str(get_user_name(picker)), str::arg_str(target_name)));
    return 0;
  }
  str const type = group_account_type(target);
  if (type == "extensions") return extension_pickup(target, excluded_leg, domain);
  if (type == "hunts") {
    for (int call : calls_of_account(target)) {
      if (call_phase(call) != "connected") return primary_of(call);
    }
    return 0;
  }
  if (type == "acds") {
    return primary_of(queue_call(calls_of_account(target), [](int) { return true; }));
  }
  if (type == "ivrnodes") {
    std::set<int> const calls = calls_of_account(target);
    return calls.empty() ? 0 : primary_of(*calls.begin());
  }
  if (log_type) {
    call_log(log_app, 7, domain,
             str_format("Cannot perform directed pick up for account %s with type %s",
                        str::arg_str(target_name), str::arg_str(type)));
  }
  return 0;
}

int undirected_pickup(int picker, int excluded_leg) {
  int const domain = get_user_domain(picker);
  str const list = group_extension_value(picker, "pickups");
  int found = 0;
  if (!list.empty()) {
    for (str const& name : split_list(list, ' ')) {
      found = directed_pickup(picker, excluded_leg, name, 0);
      if (found != 0) return found;
    }
  } else {
    found = domain_pickup(picker, domain);
    if (found != 0) return found;
  }
  call_log(log_app, 7, domain, "Undirected call pickup failed");
  return 0;
}

int find_connected_leg(int account) {
  for (int leg : tables::legs.search("ext", decimal_text(account), table_max_row_id, 0, false)) {
    if (tables::legs.get(leg, "state") == "connected") return leg;
  }
  return -1;
}

int intercept_call(int monitored_leg, int listener_leg, str const& mode) {
  table& legs = tables::legs;
  int const call = legs.get(monitored_leg, "ref").to_int();
  str const monitored = legs.get(monitored_leg, "id");
  str const listener = legs.get(listener_leg, "id");
  std::set<int> const call_legs =
      legs.search("ref", decimal_text(call), table_max_row_id, 0, false);
  if (call_legs.size() != 2) {
    call_log(log_app, 5, tables::cobjs.get(call, "domain").to_int(),
             str_format("Cannot intercept call because there are %d call legs",
                        str::arg_int(static_cast<int>(call_legs.size()))));
    return 0;
  }
  int other_leg = 0;
  for (int leg : call_legs) {
    if (leg != monitored_leg) other_leg = leg;
  }
  str const other = legs.get(other_leg, "id");
  legs.set(listener_leg, "tap", mode, true);
  if (mode == "barge") {
    str const tone("$m/dingdong.wav");
    post_set_dialog_state(listener_leg, listener, tone, 0, 0, 0, str(), 200, "Ok", str(), 0);
    post_set_playfile(monitored, tone, true, false, str());
    post_set_playfile(other, tone, true, false, str());
    post_change_rtp_dest(listener, monitored);
    post_change_rtp_dest(listener, other);
    post_change_rtp_dest(monitored, listener);
    post_change_rtp_dest(other, listener);
  } else if (mode == "teach") {
    post_set_dialog_state(listener_leg, listener, str(), 0, 0, 0, str(), 200, "Ok", str(), 0);
    post_change_rtp_dest(listener, monitored);
    post_change_rtp_dest(monitored, listener);
    post_change_rtp_dest(other, listener);
  } else {
    post_set_dialog_state(listener_leg, listener, str(), 0, 0, 0, str(), 200, "Ok", str(), 0);
    post_set_listener(monitored, listener, str());
    legs.set(listener_leg, "listener", decimal_text(monitored_leg), true);
  }
  return 1;
}

}  // namespace vantrel
