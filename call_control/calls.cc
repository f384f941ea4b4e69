// Call objects and legs: rows, state words, notices and joining two legs.

#include "call_control/calls.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "call_control/expiry.h"
#include "call_control/neighbours.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "server/hooks.h"

namespace vantrel {

namespace {

call_clock clock_in_use;

// Counter mixed into the last digit of a random Call-ID.
unsigned call_id_counter = 0;

void leg_state_notice(int leg, str const& state) {
  int const ext = tables::legs.get(leg, "ext").to_int();
  if (ext != 0 && tables::users.has_row(ext)) {
    call_hook(call_features_hook, &call_features_hooks::notify_account_watchers, ext);
    call_hook(call_cti_hook, &call_cti_hooks::csta_call_event, leg, str(), state, str("normal"));
  }
  // A CO line held by the leg: its lamp follows the call.
  int const line = tables::colines.find("leg", decimal_text(leg));
  if (line == 0) return;
  int const account = tables::users.find2("type", "colines", "id", decimal_text(line));
  if (account != 0) call_hook(call_features_hook, &call_features_hooks::notify_account_watchers, account);
}

}  // namespace

void set_call_clock(call_clock const& clock) {
  clock_in_use = clock;
  // The time of the last expiry scan was read from the clock just replaced.
  forget_last_expiry_scan();
}

atimestamp call_time_now() { return clock_in_use.wall ? clock_in_use.wall() : atimestamp::now(); }

rtimestamp call_monotonic_now() {
  return clock_in_use.monotonic ? clock_in_use.monotonic() : rtimestamp::now();
}

str decimal_text(int n) { return str_format("%d", str::arg_int(n)); }

void call_log(int category, int level, int domain, str const& message, str const& extra) {
  if (log_enabled(category, level)) log_add_message(category, level, 0, message, extra);
  if (domain >= 1 && log_domain_enabled(category, level, domain)) {
    log_add_message(category, level, domain, message, extra);
  }
}

int create_leg(int inbound, str const& dialog_id, str const& call_id, str const& from,
               str const& to, int call, int trunk, int secure) {
  return create_leg_with(inbound, dialog_id, call_id, from, to, call, trunk, secure, {});
}

int create_leg_with(int inbound, str const& dialog_id, str const& call_id, str const& from,
                    str const& to, int call, int trunk, int secure,
                    std::vector<table::new_cell> const& more) {
  ctrl_run_mutex.must_own("create_leg", __LINE__);
  atimestamp const now = call_time_now();
  table& legs = tables::legs;
  std::vector<table::new_cell> cells = {{"id", dialog_id},
                                        {"cid", call_id},
                                        {"ref", decimal_text(call)},
                                        {"sec", secure ? str("true") : str()},
                                        {"inbound", inbound ? str("true") : str("false")},
                                        {"from", from},
                                        {"to", to},
                                        {"start", now.to_str()}};
  cells.insert(cells.end(), more.begin(), more.end());
  int const leg = legs.create_row_with(cells, false);
  if (leg == 0) {
    log_line(log_general, 1, str_format("Call %d: no room for another leg", str::arg_int(call)));
    return 0;
  }
  legs.write_row(leg, false);

  if (auto const sample = hook_function(statistics_hook, &statistics_hooks::stat_set_max_named)) {
    int64_t const t = static_cast<int64_t>(now.get_time());
    int const calls = tables::cobjs.size();
    int const all_legs = legs.size();
    str const name = decimal_text(trunk);
    int const on_trunk = legs.count("trunk", name) - (legs.get(leg, "trunk") == name ? 1 : 0);
    // The counts of now; the graphs take them after the call's requests.
    after_engine_requests([sample, t, calls, all_legs, name, on_trunk] {
      sample(str(), t, calls, all_legs);
      sample(name, t, on_trunk, on_trunk);
    });
  }
  return leg;
}

void set_leg_state(int leg, str const& state) {
  ctrl_run_mutex.must_own("set_leg_state", __LINE__);
  if (!tables::legs.has_row(leg)) return;
  str const old = tables::legs.get(leg, "state");
  if (old == state || old == "terminated") return;
  tables::legs.set(leg, "state", state, true);
  leg_state_notice(leg, state);
}

int leg_state_is_active(str const& state) {
  return state == "connected" || state == "holding" || state == "onhold";
}

int other_active_leg(int call, int leg) {
  if (leg == 0) leg = primary_leg(call);
  for (int other : tables::legs.search("ref", decimal_text(call), 2147483647, 0, false)) {
    if (other == leg) continue;
    if (tables::legs.get(other, "state") != "terminated") return other;
  }
  return 0;
}

int find_leg_by_call_id(int domain, str const& call_id) {
  for (int leg : tables::legs.search("cid", call_id, 2147483647, 0, false)) {
    if (call_domain(tables::legs.get(leg, "ref").to_int()) == domain) return leg;
  }
  return 0;
}

int leg_exists(int leg) { return tables::legs.has_row(leg) ? 1 : 0; }

namespace {

// Nesting of `watcher_notices_held` and the work waiting for its end (call
// control's thread only, under ctrl_run_mutex).
int notices_held_depth = 0;
std::vector<std::function<void()>> work_after_requests;

}  // namespace

watcher_notices_held::watcher_notices_held() {
  ++notices_held_depth;
  call_hook(call_features_hook, &call_features_hooks::hold_watcher_notices);
}

watcher_notices_held::~watcher_notices_held() {
  if (notices_held_depth == 1) {
    // Work may hand over more work: it runs in this loop too.
    for (size_t i = 0; i < work_after_requests.size(); ++i) {
      std::function<void()> const work = std::move(work_after_requests[i]);
      work();
    }
    work_after_requests.clear();
  }
  --notices_held_depth;
  call_hook(call_features_hook, &call_features_hooks::release_watcher_notices);
}

void after_engine_requests(std::function<void()> work) {
  if (notices_held_depth == 0) {
    work();
    return;
  }
  work_after_requests.push_back(std::move(work));
}

void set_call_state(int call, str const& state) {
  ctrl_run_mutex.must_own("set_call_state", __LINE__);
  table& cobjs = tables::cobjs;
  if (!cobjs.has_row(call)) return;
  bool changed = false;
  if (cobjs.get(call, "state") != state) {
    cobjs.set(call, "state", state);
    changed = true;
    call_state_changed(call);
  }
  str const now = call_time_now().to_str();
  if (cobjs.get(call, "ss").empty()) {
    cobjs.set(call, "ss", now);
    changed = true;
  }
  if (cobjs.get(call, "t0").empty()) {
    cobjs.set(call, "t0", now);
    changed = true;
  }
  if (state == "connected" && cobjs.get(call, "t1").empty()) {
    cobjs.set(call, "t1", now);
    changed = true;
  }
  // One write for every column changed here.
  if (changed) cobjs.write_row(call, false);
}

void call_state_changed(int call) {
  int const domain = call_domain(call);
  if (log_enabled(log_app, 8) || (domain >= 1 && log_domain_enabled(log_app, 8, domain))) {
    call_log(log_app, 8, domain,
             str_format("Call state for call object %d: %s", str::arg_int(call),
                        str::arg_str(tables::cobjs.get(call, "state"))));
  }
  call_hook(call_features_hook, &call_features_hooks::websocket_push_call_state, domain);
  int const owner = tables::cobjs.get(call, "iu").to_int();
  if (owner != 0 && tables::users.has_row(owner)) {
    call_hook(call_features_hook, &call_features_hooks::notify_account_watchers, owner);
  }
}

int call_domain(int call) { return tables::cobjs.get(call, "domain").to_int(); }

int primary_leg(int call) { return tables::cobjs.get(call, "leg").to_int(); }

str call_language(int call) {
  if (call != 0) {
    str const own = tables::cobjs.get(call, "lang");
    if (!own.empty()) return own;
    str const domain = tables::domains.get(call_domain(call), "lang_audio");
    if (!domain.empty()) return domain;
  }
  str const global = ctrl_read_registry(setting::language_audio);
  if (!global.empty()) return global;
  return str("en");
}

int call_object_exists(int call) { return tables::cobjs.has_row(call) ? 1 : 0; }

str random_call_id() {
  static char const digits[] = "0123456789abcdef";
  // One draw gives the eight digits (one system call instead of eight); the
  // counter moves the last one, so two draws alike still differ.
  uint32_t const r = random_u32();
  char text[13];
  for (int i = 0; i < 7; i++) text[i] = digits[(r >> (4 * i)) & 15];
  text[7] = digits[((r >> 28) + call_id_counter++) & 15];
  std::memcpy(text + 8, "@pbx", 5);
  return str(text);
}

void connect_legs(str const& a, str const& b, int answer) {
  ctrl_run_mutex.must_own("connect_legs", __LINE__);
  // Music on hold off for both parties.
  call_hook(call_engine_hook, &call_engine_hooks::post_set_moh_file, b, str(), 0, -512);
  call_hook(call_engine_hook, &call_engine_hooks::post_set_moh_file, a, str(), 0, -512);
  int const leg_a = a.empty() ? 0 : tables::legs.find("id", a);
  int const leg_b = b.empty() ? 0 : tables::legs.find("id", b);
  if (answer) {
    call_hook(call_engine_hook, &call_engine_hooks::post_set_dialog_state, leg_b, b, str(), 0, 0,
              0, str(), 200, str("Ok"), str(), 0);
    call_hook(call_engine_hook, &call_engine_hooks::post_set_dialog_state, leg_a, a, str(), 0, 0,
              0, str(), 200, str("Ok"), str(), 0);
  }
  call_hook(call_engine_hook, &call_engine_hooks::post_connect_calls, b, a);
}

}  // namespace vantrel
