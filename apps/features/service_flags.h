#pragma once
// The state of a service flag (an account of type "srvflags"): in mode
// "clock" the weekly schedule with holidays, read in the local time of the
// flag's domain; in any other mode the stored `state`. The schedule rule is
// shared with the office-hour lists of extensions, and the clock-time
// reading with the times of booked conferences. Reads tables, writes
// nothing. Thread-safety: the caller holds ctrl_run_mutex (table reads);
// the time-zone lookups take timezone_mutex themselves.

#include <array>
#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

// The local time the schedule rule compares: seconds are ignored.
struct schedule_time {
  int month = 0;    // 1..12
  int day = 0;      // 1..31
  int weekday = 0;  // 0 Sunday .. 6 Saturday
  int hour = 0;
  int minute = 0;
};

// The day lists of a schedule, Sunday first.
using schedule_days = std::array<str, 7>;

// The local time of `utc` (seconds since 1970) in the zone; an unknown zone
// reads as GMT.
schedule_time schedule_local_time(int64_t utc, str const& zone);

// A decimal number at the start of the text: leading blanks and tabs, then
// digits; no digit reads as 0. Stops before a value would pass 999999.
int leading_number(str const& text);

// A time of day written "h", "h:mm", with "AM"/"A" or "PM"/"P" (any case)
// at the end: the hour is the number before the first ":", the minute the
// number after it (0 without one). PM adds 12 unless the hour is 12; AM
// turns hour 12 into 0 (12AM is midnight).
void read_clock_time(str const& text, int& hour, int& minute);

// The schedule rule: active on a holiday (blank-separated "month/day"
// items); otherwise inactive while the time lies in a range "start-end" of
// the weekday's list (start included, end excluded; a range whose start
// lies after its end holds no time; an item with an empty start or end is
// skipped), active outside them.
bool schedule_active(schedule_time const& now, str const& holidays, schedule_days const& days);

// "true" or "false" for a service-flag account, now. Any other account logs
// "Account %s is not a service flag" (category app, level 3, also in its
// domain's log) and gives "false". A manual flag gives its stored `state`
// (empty when the column or the row is missing).
str srvflag_state(int account);
// The same at a given time (seconds since 1970).
str srvflag_state_at(int account, int64_t utc);

// The schedule's result for the `srvflags` row at the local time of the
// domain's zone.
bool srvflag_schedule_active(int row, int domain, int64_t utc);

// 1 when the extension's office hours (`hours_holiday`, `hours_sun` ..
// `hours_sat`, the same schedule rule) cover the moment `utc` in the
// account's time zone.
int extension_hours_cover(int extension, int64_t utc);
// The same, now.
int extension_hours_cover_now(int extension);

}  // namespace vantrel
