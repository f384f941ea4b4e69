// Time zones: reading the zone list, DST day maps, local-time conversions
// and the date texts.
#include "server/timezone.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"

namespace vantrel {

mutex timezone_mutex;
std::map<str, timezone_entry> timezones;
str timezone_dict = "timezones.xml";

namespace {

constexpr int gmt_index = 999999;
constexpr int week_last = 9;

str builtin_timezone_file() { return str(builtin_timezones_xml); }

bool timezones_read = false;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian; any
// year, negative results before 1970).
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  int64_t const era = (y >= 0 ? y : y - 399) / 400;
  int64_t const yoe = y - era * 400;
  int64_t const doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int const month_start[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// Floor division for negative second counts.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// "h:m" as seconds.
int parse_time_of_day(str const& text) {
  return text.word(0, ':').to_int() * 3600 + text.word(1, ':').to_int() * 60;
}

int parse_week(str const& text) {
  if (text.trim(str_whitespace).equal_nocase("last")) return week_last;
  return text.to_int();
}

// Day of the year (0-based) selected by a fixed day or a weekday rule in
// `month`; -1 when nothing matches. `jan1_weekday`: 1 Sunday .. 7 Saturday.
int find_rule_day(int year, int jan1_weekday, int month, int day, int day_of_week,
                  int week_of_month) {
  int const leap = is_leap(year);
  if (month < 1 || month > 12) return -1;
  int const first = month_start[leap][month - 1];
  int const days = month_start[leap][month] - first;
  if (day >= 1) return day <= days ? first + day - 1 : -1;
  int candidate = -1;
  int count = week_of_month;
  for (int i = 0; i < days; i++) {
    int const weekday = (jan1_weekday - 1 + first + i) % 7 + 1;
    if (weekday != day_of_week) continue;
    candidate = first + i;
    if (--count == 0) break;
  }
  return candidate;
}

bool dst_in_force(str const& map, int day_of_year, int time_of_day, timezone_entry const& e) {
  switch (map[day_of_year]) {
    case '1':
      return true;
    case '2':
      return time_of_day >= e.dst_start_time;
    case '3':
      return time_of_day < e.dst_stop_time - e.dst_offset;
    default:
      return false;
  }
}

void set_zone_field(timezone_entry& e, str const& name, str const& text) {
  struct field {
    char const* name;
    int timezone_entry::*member;
  };
  static field const numbers[] = {
      {"gmt_offset", &timezone_entry::gmt_offset},
      {"dst_offset", &timezone_entry::dst_offset},
      {"dst_start_month", &timezone_entry::dst_start_month},
      {"dst_start_day", &timezone_entry::dst_start_day},
      {"dst_start_day_of_week", &timezone_entry::dst_start_day_of_week},
      {"dst_stop_month", &timezone_entry::dst_stop_month},
      {"dst_stop_day", &timezone_entry::dst_stop_day},
      {"dst_stop_day_of_week", &timezone_entry::dst_stop_day_of_week},
  };
  for (auto const& f : numbers) {
    if (name == f.name) {
      e.*f.member = text.to_int();
      return;
    }
  }
  if (name == "dst_start_week_of_month") {
    e.dst_start_week_of_month = parse_week(text);
  } else if (name == "dst_stop_week_of_month") {
    e.dst_stop_week_of_month = parse_week(text);
  } else if (name == "dst_start_time") {
    e.dst_start_time = parse_time_of_day(text);
  } else if (name == "dst_stop_time") {
    e.dst_stop_time = parse_time_of_day(text);
  } else {
    e.extra[name] = text;
  }
}

// Converts the civil fields of `s` seconds (local standard time) into `t`.
void split_day_seconds(int64_t s, time_date_struct& t, int& day_of_year, int& time_of_day) {
  int64_t const days = floor_div(s, 86400);
  time_of_day = static_cast<int>(s - days * 86400);
  t.weekday = static_cast<int>(((days + 4) % 7 + 7) % 7);
  // Year from the day count, then the day within it.
  int64_t year = 1970 + floor_div(days * 400, 146097);
  while (days_from_civil(year, 1, 1) > days) year--;
  while (days_from_civil(year + 1, 1, 1) <= days) year++;
  t.year = static_cast<int>(year);
  day_of_year = static_cast<int>(days - days_from_civil(year, 1, 1));
}

void set_month_day(time_date_struct& t, int day_of_year) {
  int const leap = is_leap(t.year);
  int m = 1;
  while (m < 12 && day_of_year >= month_start[leap][m]) m++;
  t.month = m;
  t.day = day_of_year - month_start[leap][m - 1] + 1;
}

}  // namespace

str (*timezone_file_source)() = builtin_timezone_file;

void load_timezone_list(str const& text) {
  timezones.clear();
  timezone_entry& gmt = timezones[str("GMT")];
  gmt.index = gmt_index;
  str names;
  xml_tree root(text, true);
  if (root.get_name() == "timezones") {
    str const dict = root.get_attribute("dict");
    if (!dict.empty()) timezone_dict = dict;
    str content = root.get_value();
    int index = 0;
    // Bounded by the content: every cut removes at least one byte or ends it.
    while (!content.empty()) {
      str const element = xml_cut_element(content);
      xml_tree zone(element, true);
      if (zone.get_name() != "zone") continue;
      str const name = zone.get_attribute("name");
      names += ' ';
      names += name;
      timezone_entry& e = timezones[name];
      e.index = ++index;
      e.dst_cache.clear();
      str fields = zone.get_value();
      while (!fields.empty()) {
        xml_tree field(xml_cut_element(fields), true);
        if (field.get_name().empty()) continue;
        set_zone_field(e, field.get_name(), field.get_text());
      }
    }
  }
  if (!names.empty() && log_enabled(log_general, 7)) {
    log_add_message(log_general, 7, 0, str_format("Found time zones%s", str::arg_str(names)));
  }
}

void read_timezones() {
  if (timezones_read) return;
  load_timezone_list(timezone_file_source());
  timezones_read = true;
}

str const& get_dst_map(timezone_entry& e, int year) {
  auto cached = e.dst_cache.find(year);
  if (cached != e.dst_cache.end()) return cached->second;
  int const days = is_leap(year) ? 366 : 365;
  str map('0', days);
  if (e.dst_offset != 0) {
    char* p = map.get_buffer();
    if (e.dst_stop_month < e.dst_start_month) {
      for (int i = 0; i < days; i++) p[i] = '1';
    }
    int const jan1 = static_cast<int>(((days_from_civil(year, 1, 1) + 4) % 7 + 7) % 7) + 1;
    int start = find_rule_day(year, jan1, e.dst_start_month, e.dst_start_day,
                              e.dst_start_day_of_week, e.dst_start_week_of_month);
    if (start < 0) start = 0;
    p[start] = '2';
    for (int i = start + 1; i < days; i++) p[i] = '1';
    int stop = find_rule_day(year, jan1, e.dst_stop_month, e.dst_stop_day, e.dst_stop_day_of_week,
                             e.dst_stop_week_of_month);
    if (stop < 0) stop = start;
    p[stop] = '3';
    for (int i = stop + 1; i < days && p[i] != '2'; i++) p[i] = '0';
  }
  return e.dst_cache[year] = map;
}

int64_t get_time(str const& zone, int year, int month, int day, int hour, int minute,
                 int second) {
  if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return 0;
  }
  int const day_of_year = month_start[is_leap(year)][month - 1] + day - 1;
  int const time_of_day = hour * 3600 + minute * 60 + second;
  int64_t t = (days_from_civil(year, 1, 1) + day_of_year) * 86400 + time_of_day;
  timezone_mutex.must_not_own("get_time", __LINE__);
  mutex_guard guard(timezone_mutex, "get_time", __LINE__);
  auto found = timezones.find(zone);
  if (found == timezones.end()) return t;
  timezone_entry& e = found->second;
  t -= e.gmt_offset;
  if (e.dst_offset != 0) {
    // A day past the month's end (31 February) reads the map of the day it
    // stands for (3 March), as the seconds count does.
    if (dst_in_force(get_dst_map(e, year), day_of_year, time_of_day, e)) t -= e.dst_offset;
  }
  return t;
}

time_date_struct get_localtime(int64_t utc, str const& zone) {
  time_date_struct t;
  auto found = timezones.find(zone);
  if (found == timezones.end()) found = timezones.find(str("GMT"));
  if (found == timezones.end()) return t;
  timezone_entry& e = found->second;
  t.offset = e.gmt_offset;
  int day_of_year = 0;
  int time_of_day = 0;
  split_day_seconds(utc + e.gmt_offset, t, day_of_year, time_of_day);
  if (e.dst_offset != 0 && dst_in_force(get_dst_map(e, t.year), day_of_year, time_of_day, e)) {
    t.offset += e.dst_offset;
    // The shift may cross midnight forwards (or backwards for a negative
    // DST offset): recompute the civil fields from the shifted seconds.
    split_day_seconds(utc + t.offset, t, day_of_year, time_of_day);
  }
  set_month_day(t, day_of_year);
  t.hour = time_of_day / 3600;
  t.minute = time_of_day / 60 % 60;
  t.second = time_of_day % 60;
  return t;
}

time_date_struct get_localtime3(int64_t utc, str const& zone) {
  mutex_guard guard(timezone_mutex, "get_localtime3", __LINE__);
  return get_localtime(utc, zone);
}

int64_t get_local_date(int64_t utc, str const& zone, int& year, int& month, int& day) {
  time_date_struct const t = get_localtime3(utc, zone);
  year = t.year;
  month = t.month;
  day = t.day;
  return get_time(zone, t.year, t.month, t.day, 0, 0, 0);
}

str weekday_name(int n) {
  static char const* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return str(n >= 2 && n <= 7 ? names[n - 1] : names[0]);
}

str month_name(int n) {
  static char const* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return str(n >= 1 && n <= 11 ? names[n - 1] : names[11]);
}

str format_date(int64_t utc, str const& zone) {
  time_date_struct const t = get_localtime3(utc, zone);
  return str_format("%d %02d %02d %02d:%02d:%02d %d", str::arg_int(t.year), str::arg_int(t.month),
                    str::arg_int(t.day), str::arg_int(t.hour), str::arg_int(t.minute),
                    str::arg_int(t.second), str::arg_int(t.weekday + 1));
}

str format_http_date(int64_t utc) {
  time_date_struct const t = get_localtime3(utc, empty_str);
  return str_format("%s, %d %s %d %02d:%02d:%02d GMT", str::arg_str(weekday_name(t.weekday + 1)),
                    str::arg_int(t.day), str::arg_str(month_name(t.month)), str::arg_int(t.year),
                    str::arg_int(t.hour), str::arg_int(t.minute), str::arg_int(t.second));
}

str format_gmt_date(int64_t utc) {
  time_date_struct const t = get_localtime3(utc, empty_str);
  return str_format("%s, %d %d %02d:%02d:%02d GMT", str::arg_str(month_name(t.month)),
                    str::arg_int(t.day), str::arg_int(t.year), str::arg_int(t.hour),
                    str::arg_int(t.minute), str::arg_int(t.second));
}

str format_smtp_date(int64_t utc) {
  time_date_struct const t = get_localtime3(utc, empty_str);
  return str_format("%s, %02d %s %04d %02d:%02d:%02d -0000",
                    str::arg_str(weekday_name(t.weekday + 1)), str::arg_int(t.day),
                    str::arg_str(month_name(t.month)), str::arg_int(t.year), str::arg_int(t.hour),
                    str::arg_int(t.minute), str::arg_int(t.second));
}

}  // namespace vantrel
