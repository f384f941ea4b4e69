#pragma once
// Time zones: the zone list read from the built-in file "timezones.xml",
// conversions between UTC seconds and local broken-down time with each
// zone's daylight-saving (DST) rule, and the date texts of headers, e-mails
// and pages. Thread-safety: the zone map and every DST cache are guarded by
// the leaf lock `timezone_mutex`; the date texts take it themselves.

#include <cstdint>
#include <map>

#include "foundation/mutex.h"
#include "foundation/str.h"

namespace vantrel {

// One zone. Times of day are seconds after local midnight: the start in
// standard time, the stop in DST wall time. A day of 0 selects the weekday
// rule (day of week 1 Sunday .. 7 Saturday; week 1..5, or 9 for the last).
struct timezone_entry {
  int index = 0;  // position in the file from 1; 999999 for the built-in GMT
  int gmt_offset = 0;
  int dst_offset = 0;  // 0: the zone has no DST
  int dst_start_month = 0;
  int dst_start_day = 0;
  int dst_start_day_of_week = 0;
  int dst_start_week_of_month = 0;
  int dst_start_time = 0;
  int dst_stop_month = 0;
  int dst_stop_day = 0;
  int dst_stop_day_of_week = 0;
  int dst_stop_week_of_month = 0;
  int dst_stop_time = 0;
  // Year -> one character per day of the year: '0' standard time, '1' DST,
  // '2' DST starts that day, '3' DST ends that day. Filled on demand.
  std::map<int, str> dst_cache;
  // Every other element of the zone's definition, by element name.
  std::map<str, str> extra;
};

// A broken-down local time; `offset` is the seconds added to UTC.
struct time_date_struct {
  int offset = 0;
  int year = 0;
  int weekday = 0;  // 0 Sunday .. 6 Saturday
  int month = 0;    // 1..12
  int day = 0;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Guards the zone map and the DST caches.
extern mutex timezone_mutex;
// Zone name -> entry; guarded by timezone_mutex.
extern std::map<str, timezone_entry> timezones;
// The web dictionary holding the zones' display names.
extern str timezone_dict;

// The built-in "timezones.xml".
extern char const builtin_timezones_xml[];
// Where `read_timezones` gets the file "timezones.xml" from. The web file
// store installs its lookup (an override on disk wins); by default the
// built-in text.
extern str (*timezone_file_source)();

// Loads the zone list once; a second call does nothing. Runs at start-up
// before other threads use the zones.
void read_timezones();
// Replaces the zone list with the zones of `text` (plus the GMT entry).
void load_timezone_list(str const& text);

// The DST day map of a year (see `timezone_entry::dst_cache`); the caller
// holds timezone_mutex. The reference lives as long as the entry.
str const& get_dst_map(timezone_entry& entry, int year);

// UTC seconds of a local date and time in the zone; 0 when a field is out
// of range (years 2000..2099). An unknown zone is taken as UTC. The caller
// must not hold timezone_mutex.
int64_t get_time(str const& zone, int year, int month, int day, int hour, int minute, int second);
// Local broken-down time of UTC seconds; an unknown zone uses "GMT".
time_date_struct get_localtime3(int64_t utc, str const& zone);
// The same for a caller that already holds timezone_mutex.
time_date_struct get_localtime(int64_t utc, str const& zone);
// The local date of `utc` into the outputs; returns the UTC seconds of that
// date's local midnight.
int64_t get_local_date(int64_t utc, str const& zone, int& year, int& month, int& day);

// "YYYY MM DD hh:mm:ss W" in the zone (W: 1 Sunday .. 7 Saturday).
str format_date(int64_t utc, str const& zone);
// "Thu, 1 Jan 1970 00:00:00 GMT".
str format_http_date(int64_t utc);
// "Jan, 1 1970 00:00:00 GMT" (the date of stored web files).
str format_gmt_date(int64_t utc);
// "Thu, 01 Jan 1970 00:00:00 -0000".
str format_smtp_date(int64_t utc);
// 1 Sunday .. 7 Saturday; anything else "Sun".
str weekday_name(int n);
// 1 January .. 11 November; anything else "Dec".
str month_name(int n);

// The zone of the system (setting `timezone`), of a domain (its `tz`
// column, else the system's) and of an account (its own `tz`, else its
// domain's). The caller holds ctrl_run_mutex (table reads).
str get_system_timezone();
str get_domain_timezone(int domain);
str get_user_timezone(int account);

// The display name of a zone in the web dictionary `timezone_dict`; the web
// server installs its dictionary lookup (dictionary, item, language). Null:
// the zone name itself.
extern str (*timezone_translate)(str const& dictionary, str const& item, str const& language);
// An HTML select of all zones (file order, GMT last) named `field`, with
// each zone's current local time; `current` is selected. An empty label
// adds no empty choice. When `field` names a global setting, that
// setting's value is the current one instead.
str get_timezone_options(str const& field, str const& current, str const& empty_label,
                         str const& language);

// One time-zone parameter of a phone template ("gmt-offset",
// "dst-start-month", ...); empty for an unknown zone. `device` is the
// address text of the asking phone (used for "ntp-adr").
str get_parameter(str const& zone, str const& parameter, str const& device);

}  // namespace vantrel
