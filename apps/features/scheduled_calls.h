#pragma once
// Calls the system places at a chosen time: wake-up calls to an extension,
// callbacks to a number for an account and the call-outs of a booked
// conference. They wait in one time-ordered list (entries due at the same
// moment keep the order they were added in); the keep-alive run places at
// most one due call. Only the wake-up calls are rebuilt at start-up, from
// the extensions' `wakeup` settings.
// Thread-safety: control half, ctrl_run_mutex held; no lock of its own.

#include <cstdint>
#include <map>

#include "apps/group/caller.h"
#include "foundation/str.h"

namespace vantrel {

// Due time in ms since 1970 -> the call.
extern std::multimap<uint64_t, wakeup_element> wakeup_list;

void add_wakeup_element(uint64_t when_ms, int account, str const& kind, str const& number,
                        str const& reference);
// `reference` 0: the earliest entry of the account and kind; otherwise
// every entry of the account and kind whose reference is that number.
void remove_wakeup_elements(int account, str const& kind, int reference);
// Places the first entry when it is due at the call clock's now.
void run_scheduled_call();
void run_scheduled_call_at(uint64_t now_ms);
// Clears the list and adds one wake-up per extension with a `wakeup`.
void load_wakeup_calls();
// The next moment (ms) at which the zone's clock shows "h:mm", keeping the
// seconds and milliseconds of now: the current minute is due at once, an
// earlier time is tomorrow's. Follows the zone's daylight-saving rule. 0
// for a text that is no time of day.
uint64_t next_wakeup_time(str const& time, str const& zone);
uint64_t next_wakeup_time_at(str const& time, str const& zone, uint64_t now_ms);

// The forms the account settings use (UTC seconds): the next moment of
// the time of day; one wake-up entry added; the earliest of the kind
// removed.
int64_t next_wakeup_second(str const& time, str const& zone);
void add_wakeup_second(int account, str const& kind, int64_t when, str const& number,
                       str const& reference);
void remove_first_wakeup(int account, str const& kind);

}  // namespace vantrel
