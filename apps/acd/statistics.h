#pragma once
// The daily report of a queue: calls of the day and how they ended, the
// waiting, ringing, talking, holding and idle times, and per agent the calls,
// times and the periods logged in. Computed on demand from the call records
// (`cdri`) and the log-in records (`login`) and never stored. Day boundaries
// are local midnights of the domain's time zone (23 or 25 hours on a clock
// change).
// Thread-safety: control half, under ctrl_run_mutex (reads tables only).

#include <cstdint>
#include <map>

#include "foundation/str.h"

namespace vantrel {

// A millisecond column of a call record (`cdri`), read in 64 bits, as whole
// seconds rounded half up.
int acd_record_seconds(int row, char const* column);
// The text that names the party of a From or To value (admin's form).
str acd_caller_text(str const& value, int domain, str const& note);
// "" for 0 (and below); "h:mm:ss" from an hour on; else "mm:ss".
str acd_duration_text(int seconds);
// The agent's log-in periods in the queue on the local day that begins at
// `day_start` (UTC seconds of local midnight): "08:00-12:00 13:00- (08:00 /
// 09:00)": the slots, the time logged in and the span; empty for none.
str acd_login_slots(int agent, int queue, int64_t day_start);
// Fills the report values of the queue for today (or, within the first half
// hour after midnight with `previous_day`, for yesterday). `with_calls` adds
// `calls`: tab-separated lines for `format` "txt", HTML rows otherwise.
void acd_statistics(int queue, std::map<str, str>& values, int previous_day, int with_calls,
                    str const& format);

}  // namespace vantrel
