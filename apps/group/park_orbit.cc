// Park orbits: parking, the music and reminder of a parked call, and its
// retrieval.
#include "apps/group/park_orbit.h"

#include <vector>

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/cell_phones.h"
#include "apps/attendant/entry.h"
#include "apps/group/internal/lookups.h"
#include "apps/group/neighbours.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "call_control/transfer.h"
#include "config/config_document.h"
#include "config/schema.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/media_messages.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "routing/outbound/number_forms.h"
#include "sip/message/sip_uri.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

constexpr char const* reminder_timer = "park_reminder";
constexpr char const* reminder_retry_ms = "20000";

// The orbit's settings row: the `orbits` row numbered by the orbit
// account's `id`. A call parked on an extension has none: the domain's
// reminder time and music apply.
int orbit_settings_row(orbit const& o) {
  if (!group_is_orbit(o.account)) return 0;
  int const row = tables::users.get(o.account, "id").to_int();
  return tables::orbits.has_row(row) ? row : 0;
}

str orbit_setting(orbit const& o, char const* column) {
  int const row = orbit_settings_row(o);
  return row == 0 ? str() : tables::orbits.get(row, column);
}

// The reminder time in milliseconds; empty for no reminder.
str reminder_delay_ms(orbit const& o) {
  str value = orbit_setting(o, "reminder");
  if (value.empty()) value = tables::domains.get(o.domain, "park_reminder");
  if (value.empty() || value == "false") return str();
  int seconds = value.to_int();
  if (seconds <= 0) seconds = 60;
  return str_format("%d", str::arg_int(seconds * 1000));
}

// Music for the parked party and, when an extension parked it, the
// reminder time-out.
void start_waiting(orbit const& o) {
  post_set_moh_file(o.dialog, orbit_moh(o), 65536, 4);
  if (!group_is_extension(o.parker)) return;
  str const delay = reminder_delay_ms(o);
  if (!delay.empty()) post_set_dialog_timeout(o.dialog, delay, reminder_timer, str());
}

void answer_parked_leg(orbit const& o) {
  post_set_dialog_state(o.leg, o.dialog, str(), 0, 0, 0, str(), 200, "Ok", str(), 0);
  set_call_state(o.call, "connected");
}

// The call object parked on the account other than `except`; 0 when none.
int parked_call_of(int account, int except) {
  if (account == 0) return 0;
  for (int call :
       tables::cobjs.search("iu", decimal_text(account), table_max_row_id, 0, false)) {
    if (call != except) return call;
  }
  return 0;
}

// The user's orbit list: blank-separated names, blanks around trimmed.
str orbit_list(int user) {
  return group_extension_value(user, "orbits").trim(str(" \t\r\n"));
}

// The account the reminder rings, 0 when none can take the call now; -1
// when the call went to a destination that is no extension (handed on).
int reminder_target(orbit& o) {
  str const destination = orbit_setting(o, "destination");
  if (destination.empty()) {
    return group_is_extension(o.parker) && extension_reachable(o.parker) ? o.parker : 0;
  }
  int const account = group_find_account(o.domain, destination);
  if (account == 0) return 0;
  if (group_is_extension(account)) return extension_reachable(account) ? account : 0;
  route_call_to_account(o.parker, dial_plan_of_account(o.parker), o.call,
                        make_domain_uri(destination, o.domain).serialize(), str());
  o.call = 0;
  return -1;
}

}  // namespace

orbit::orbit(int call_object, int leg_row) : call(call_object), leg(leg_row) {
  table const& cobjs = tables::cobjs;
  if (leg == 0) leg = cobjs.get(call, "leg").to_int();
  dialog = tables::legs.get(leg, "id");
  state = loaded_state_ = cobjs.get(call, "is");
  keys = loaded_keys_ = cobjs.get(call, "i1");
  previous_type = loaded_previous_type_ = cobjs.get(call, "i8");
  parker = cobjs.get(call, "ia").to_int();
  if_ = loaded_if_ = cobjs.get(call, "if");
  account = cobjs.get(call, "iu").to_int();
  domain = get_user_domain(account);
}

orbit::~orbit() {
  if (call == 0 || !tables::cobjs.has_row(call)) return;
  bool changed = false;
  auto keep = [this, &changed](char const* column, str const& now, str const& loaded) {
    if (now == loaded) return;
    tables::cobjs.set(call, column, now);
    changed = true;
  };
  keep("is", state, loaded_state_);
  keep("if", if_, loaded_if_);
  keep("i1", keys, loaded_keys_);
  keep("i8", previous_type, loaded_previous_type_);
  if (changed) tables::cobjs.write_row(call, false);
}

int find_call_to_park(int user, int keep_leg) {
  int kept = 0;
  uint64_t kept_time = 0;
  for (int leg : tables::legs.search("ext", decimal_text(user), table_max_row_id, 0, false)) {
    if (leg == keep_leg) continue;
    int const call = tables::legs.get(leg, "ref").to_int();
    str const held = tables::cobjs.get(call, "hs");
    uint64_t const time = held.empty() ? 0 : atimestamp::from_str(held).ms();
    if (kept_time == 0 || kept_time < time) {
      kept = leg;
      kept_time = time;
    }
  }
  return kept;
}

int park_call(int user, int keep_leg, str const& orbit_name) {
  int const domain = get_user_domain(user);
  str const user_name = get_user_name(user);
  str const not_found = str_format("Could not find call of user %s that should be parked",
                                   str::arg_str(user_name));
  int const leg = find_call_to_park(user, keep_leg);
  if (leg == 0) {
    call_log(log_app, 5, domain, not_found);
    return 0;
  }
  int orbit_account = 0;
  if (!orbit_name.empty()) {
    int const named = group_find_account(domain, orbit_name);
    if (!group_is_orbit(named)) return 0;
    if (parked_call_of(named, 0) != 0) {
      call_log(log_app, 8, domain,
               str_format("There is already a parked call in the orbit %s",
                          str::arg_str(orbit_name)));
      return 0;
    }
    call_log(log_app, 8, domain,
             str_format("Parking call on orbit %s", str::arg_str(orbit_name)));
    orbit_account = named;
  } else {
    str const list = orbit_list(user);
    if (list.empty()) return 0;
    for (str const& name : split_list(list, ' ')) {
      int const candidate = group_find_account(domain, name);
      if (group_is_orbit(candidate) && parked_call_of(candidate, 0) == 0) {
        orbit_account = candidate;
        break;
      }
    }
    if (orbit_account == 0) {
      call_log(log_app, 5, domain,
               str_format("The call of user %s cannot be parked as there was no free orbit "
                          "available in %s",
                          str::arg_str(user_name), str::arg_str(list)));
      return 0;
    }
  }
  int const call = tables::legs.get(leg, "ref").to_int();
  int const other = other_active_leg(call, leg);
  if (other == 0) {
    call_log(log_app, 5, domain, not_found);
    return 0;
  }
  park_cobj_on_orbit(user, call, other, leg, orbit_account, 0);
  group_notify_watchers(orbit_account);
  return orbit_account;
}

int park_cobj_on_orbit(int parker, int call, int park_leg, int other_leg, int orbit_account,
                       int keep_other_legs) {
  tables::cobjs.set(call, "ia", decimal_text(parker), true);
  tables::cobjs.set(call, "leg", decimal_text(park_leg), true);
  tables::cobjs.set(call, "iu", decimal_text(orbit_account), true);
  {
    orbit o(call, park_leg);
    orbit_start_parking(o, keep_other_legs);
  }
  group_set_cobj_account(call, orbit_account, "orbit");
  post_clear_rtp_dest(tables::legs.get(other_leg, "id"));
  post_clear_rtp_dest(tables::legs.get(park_leg, "id"));
  return call;
}

void orbit_start_parking(orbit& o, int keep_other_legs) {
  if (keep_other_legs != 1) hangup_other_legs(o.call, o.leg, 486, "Busy Here");
  post_clear_dialog_timeout(o.dialog);
  o.previous_type = tables::cobjs.get(o.call, "type");
  answer_parked_leg(o);
  start_waiting(o);
}

str orbit_moh(orbit const& o) {
  return moh_choice_source(orbit_setting(o, "moh").to_int(), o.domain);
}

int find_parked_cobj(int user, int, str const& orbit_name) {
  int const domain = get_user_domain(user);
  if (!orbit_name.empty()) {
    int const account = group_find_account(domain, orbit_name);
    if (!group_is_orbit(account) && !group_is_ivrnode(account)) return 0;
    return parked_call_of(account, 0);
  }
  str const list = orbit_list(user);
  if (list.empty()) {
    int const first = tables::cobjs.find2("domain", decimal_text(domain), "type", str("orbit"));
    if (first == 0) return 0;
    return group_is_extension(tables::cobjs.get(first, "iu").to_int()) ? 0 : first;
  }
  for (str const& name : split_list(list, ' ')) {
    int const account = group_find_account(domain, name);
    if (!group_is_orbit(account)) continue;
    int const parked = parked_call_of(account, 0);
    if (parked != 0) return parked;
  }
  return 0;
}

void orbit_new_call(int call) {
  orbit o(call, 0);
  hangup_other_legs(call, o.leg, 486, "Busy Here");
  post_clear_dialog_timeout(o.dialog);
  answer_parked_leg(o);
  if (tables::legs.get(o.leg, "ext").empty()) {
    start_waiting(o);
    return;
  }
  // An extension calling the orbit takes the call parked there.
  int const parked = parked_call_of(o.account, call);
  if (parked == 0) {
    post_set_playfile(o.dialog, "$a/code_pickup_failed.wav", true, false, str());
    return;
  }
  int const parked_leg = tables::cobjs.get(parked, "leg").to_int();
  bridge_leg_into_call(call, parked_leg, o.leg);
  set_leg_state(parked_leg, "connected");
  o.call = 0;
}

void orbit_on_dtmf(int call, str const& keys) {
  orbit o(call, 0);
  if (keys.length() == 1) {
    o.keys = o.keys + keys;
    return;
  }
  call_log(log_app, 0, o.domain, str_format("Received unknown DTMF %s", str::arg_str(keys)));
}

void orbit_on_timeout(int call, str const& name, str const&) {
  if (name != reminder_timer) return;
  orbit o(call, 0);
  int const target = reminder_target(o);
  if (target < 0) return;
  if (target == 0) {
    call_log(log_app, 5, o.domain, "Park reminder failed, retry in 20 seconds");
    post_set_dialog_timeout(o.dialog, reminder_retry_ms, reminder_timer,
                            decimal_text(o.account));
    return;
  }
  call_log(log_app, 5, o.domain, "Park reminder");
  group_set_cobj_account(call, 0, "attendant");
  o.call = 0;
  attendant a(call, 0);
  attendant_new_call(a, target, 0);
}

void orbit_on_eof(int) {}

void orbit_on_hangup(int) {}

}  // namespace vantrel
