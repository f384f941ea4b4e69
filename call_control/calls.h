#pragma once
// Call objects and legs: every call is a row of `cobjs`, every party of it a
// row of `legs`. Creating legs, the state words of calls and legs with their
// notices, common questions about a call, joining two legs, and the clock
// that every time stamp of call control comes from.
// Thread-safety: everything runs under ctrl_run_mutex (tables, the id
// counter); the clock is set before threads start (tests step it alone).

#include <concepts>
#include <functional>
#include <vector>

#include "config/table.h"
#include "foundation/log.h"
#include "foundation/str.h"
#include "foundation/timestamp.h"

namespace vantrel {

// ---- clock ------------------------------------------------------------------------------
// Wall-clock and monotonic time of call control. Null entries read the
// system clocks; tests install a clock they step.
struct call_clock {
  atimestamp (*wall)() = nullptr;
  rtimestamp (*monotonic)() = nullptr;
};
void set_call_clock(call_clock const& clock);
atimestamp call_time_now();
rtimestamp call_monotonic_now();

// ---- legs -------------------------------------------------------------------------------
// A new `legs` row of the call object: `id`, `cid`, `ref`, `sec` ("true" when
// secure, else empty), `inbound`, `from`, `to` and `start`, written once; 0
// when no row id is left. `trunk` only names the statistics graph that
// counts the trunk's legs (the new leg not among them); the graphs take
// their counts after the handler's requests to the engine
// (`after_engine_requests`).
int create_leg(int inbound, str const& dialog_id, str const& call_id, str const& from,
               str const& to, int call, int trunk, int secure);
// The same with the columns of `more` (`trunk`, `ext` ...) in the new row
// from the start: one index entry per column instead of one move of every
// index key per later `set`.
int create_leg_with(int inbound, str const& dialog_id, str const& call_id, str const& from,
                    str const& to, int call, int trunk, int secure,
                    std::vector<table::new_cell> const& more);
// Stores a new state word unless it is unchanged or the leg is "terminated",
// then tells the extension's watchers, its CSTA monitors and the lamps of a
// CO line the leg holds.
void set_leg_state(int leg, str const& state);
// 1 for "connected", "holding" and "onhold".
int leg_state_is_active(str const& state);
// The first leg of the call (ascending row id) other than `leg` (0: the
// primary leg) that is not "terminated"; 0 when none.
int other_active_leg(int call, int leg);
// The first leg with this SIP Call-ID whose call object is in the domain.
int find_leg_by_call_id(int domain, str const& call_id);
int leg_exists(int leg);

// ---- call objects -------------------------------------------------------------------------
// Stores a changed state (with the call-state notice); fills `ss`, `t0` and,
// for "connected", `t1` when empty. The row is written once.
void set_call_state(int call, str const& state);
// For the life of the object, the watchers' notices wait and go out once per
// account when the outermost one ends: an engine event's handler changes a
// call's legs several times, and its requests to the engine (the caller's
// ringing, the new dialogs) leave before the notices are built. The work
// handed to `after_engine_requests` meanwhile runs then too, first.
class watcher_notices_held {
 public:
  watcher_notices_held();
  ~watcher_notices_held();
  watcher_notices_held(watcher_notices_held const&) = delete;
  watcher_notices_held& operator=(watcher_notices_held const&) = delete;
};
// Work that no request of the handler waits for (a setting written to
// disk): runs when the outermost `watcher_notices_held` ends, in the order
// handed over, or at once when none is held.
void after_engine_requests(std::function<void()> work);
// The call-state notice with the current state; changes nothing.
void call_state_changed(int call);
int call_domain(int call);
int primary_leg(int call);
// `lang` of the call, its domain's `lang_audio`, the setting
// `language_audio`, "en": the first that is not empty.
str call_language(int call);
int call_object_exists(int call);

// Eight lower-case hex digits and "@pbx".
str random_call_id();

// Joins two dialogs (dialog ids): music off for B and A, with `answer` 200
// "Ok" for B and A, then ConnectCalls B, A.
void connect_legs(str const& a, str const& b, int answer);

// ---- shared helpers -------------------------------------------------------------------------
str decimal_text(int n);
// A line to the system log and, for a domain of 1 and above whose own log
// wants it, to that domain's log.
void call_log(int category, int level, int domain, str const& message,
              str const& extra = empty_str);
// The same for a message that takes work to write (formatting, lookups):
// `message()` runs only when one of the logs takes the line.
template <typename message_of>
  requires std::invocable<message_of const&>
void call_log(int category, int level, int domain, message_of const& message) {
  if (log_wanted_domain(category, level, domain)) call_log(category, level, domain, message());
}

}  // namespace vantrel
