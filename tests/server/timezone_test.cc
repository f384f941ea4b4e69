// Time zones against the host's zoneinfo, the DST day maps and the date
// texts.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "server/timezone.h"

namespace vantrel {
namespace {

// Each built-in zone and the first year from which its present rule holds.
struct zone_years {
  char const* name;
  int first_year;
};
zone_years const built_in_zones[] = {
    {"Pacific/Pago_Pago", 2000},
    {"Pacific/Honolulu", 2000},
    {"America/Adak", 2007},
    {"America/Anchorage", 2007},
    {"America/Los_Angeles", 2007},
    {"America/Tijuana", 2010},
    {"America/Vancouver", 2007},
    {"America/Denver", 2007},
    {"America/Edmonton", 2007},
    {"America/Phoenix", 2000},
    {"America/Chicago", 2007},
    {"America/Winnipeg", 2007},
    {"America/Regina", 2000},
    {"America/Mexico_City", 2023},
    {"America/Guatemala", 2007},
    {"America/New_York", 2007},
    {"America/Toronto", 2007},
    {"America/Havana", 2013},
    {"America/Bogota", 2000},
    {"America/Lima", 2000},
    {"America/Panama", 2000},
    {"America/Halifax", 2007},
    {"America/Caracas", 2017},
    {"America/La_Paz", 2000},
    {"America/Puerto_Rico", 2000},
    {"America/St_Johns", 2012},
    {"America/Sao_Paulo", 2020},
    {"America/Argentina/Buenos_Aires", 2010},
    {"America/Montevideo", 2016},
    {"Atlantic/South_Georgia", 2000},
    {"Atlantic/Azores", 2000},
    {"Atlantic/Cape_Verde", 2000},
    {"Europe/London", 2000},
    {"Europe/Dublin", 2000},
    {"Europe/Lisbon", 2000},
    {"Atlantic/Canary", 2000},
    {"Atlantic/Reykjavik", 2000},
    {"Africa/Abidjan", 2000},
    {"Europe/Amsterdam", 2000},
    {"Europe/Berlin", 2000},
    {"Europe/Brussels", 2000},
    {"Europe/Budapest", 2000},
    {"Europe/Copenhagen", 2000},
    {"Europe/Madrid", 2000},
    {"Europe/Oslo", 2000},
    {"Europe/Paris", 2000},
    {"Europe/Prague", 2000},
    {"Europe/Rome", 2000},
    {"Europe/Stockholm", 2000},
    {"Europe/Vienna", 2000},
    {"Europe/Warsaw", 2000},
    {"Europe/Zurich", 2000},
    {"Africa/Lagos", 2000},
    {"Africa/Algiers", 2000},
    {"Europe/Athens", 2000},
    {"Europe/Bucharest", 2000},
    {"Europe/Helsinki", 2000},
    {"Europe/Kyiv", 2000},
    {"Europe/Riga", 2001},
    {"Europe/Sofia", 2000},
    {"Europe/Tallinn", 2003},
    {"Europe/Vilnius", 2004},
    {"Africa/Johannesburg", 2000},
    {"Africa/Tripoli", 2014},
    {"Europe/Istanbul", 2017},
    {"Europe/Minsk", 2012},
    {"Europe/Moscow", 2015},
    {"Asia/Riyadh", 2000},
    {"Asia/Baghdad", 2008},
    {"Africa/Nairobi", 2000},
    {"Asia/Tehran", 2023},
    {"Asia/Dubai", 2000},
    {"Asia/Baku", 2016},
    {"Asia/Tbilisi", 2006},
    {"Asia/Yerevan", 2012},
    {"Asia/Kabul", 2000},
    {"Asia/Karachi", 2010},
    {"Asia/Tashkent", 2000},
    {"Asia/Kolkata", 2000},
    {"Asia/Colombo", 2007},
    {"Asia/Kathmandu", 2000},
    {"Asia/Dhaka", 2010},
    {"Asia/Yangon", 2000},
    {"Asia/Bangkok", 2000},
    {"Asia/Jakarta", 2000},
    {"Asia/Ho_Chi_Minh", 2000},
    {"Asia/Hong_Kong", 2000},
    {"Asia/Kuala_Lumpur", 2000},
    {"Asia/Manila", 2000},
    {"Asia/Shanghai", 2000},
    {"Asia/Singapore", 2000},
    {"Asia/Taipei", 2000},
    {"Australia/Perth", 2010},
    {"Asia/Seoul", 2000},
    {"Asia/Tokyo", 2000},
    {"Australia/Darwin", 2000},
    {"Australia/Adelaide", 2008},
    {"Australia/Brisbane", 2000},
    {"Australia/Sydney", 2008},
    {"Australia/Melbourne", 2008},
    {"Australia/Hobart", 2008},
    {"Pacific/Guam", 2001},
    {"Pacific/Noumea", 2000},
    {"Pacific/Auckland", 2008},
    {"Pacific/Fiji", 2023},
    {"Pacific/Tongatapu", 2018},
    {"Pacific/Kiritimati", 2000},
};

void load_built_in() { load_timezone_list(str(builtin_timezones_xml)); }

// The host's offset of `zone` at `t` (seconds east of UTC).
long host_offset(char const* zone, time_t t) {
  setenv("TZ", zone, 1);
  tzset();
  tm local{};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

// Transition instants of `zone` between two years as zdump lists them.
std::vector<int64_t> zdump_transitions(char const* zone, int from, int to) {
  std::vector<int64_t> out;
  std::string command = "zdump -v -c " + std::to_string(from) + "," + std::to_string(to) + " " +
                        zone + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char line[512];
  std::vector<std::string> lines;
  while (fgets(line, sizeof line, p)) lines.push_back(line);
  pclose(p);
  // Lines come in pairs: one second before a transition, then the transition.
  for (std::string const& l : lines) {
    size_t const ut = l.find(" UT = ");
    if (ut == std::string::npos) continue;
    // "Name  Sun Mar 31 01:00:00 2024 UT = ..."
    std::string const stamp = l.substr(0, ut);
    size_t const b = stamp.find_first_of(' ');
    tm when{};
    if (!strptime(stamp.c_str() + b, " %a %b %d %H:%M:%S %Y", &when)) continue;
    int64_t const t = timegm(&when);
    if (!out.empty() && out.back() == t - 1) {
      out.back() = t;
    } else {
      out.push_back(t);
    }
  }
  return out;
}

bool have_zdump() { return system("zdump -v -c 2020,2021 UTC >/dev/null 2>&1") == 0; }

void expect_matches_host(char const* zone, int64_t t) {
  long const offset = host_offset(zone, static_cast<time_t>(t));
  time_date_struct const got = get_localtime3(t, str(zone));
  ASSERT_EQ(got.offset, offset) << zone << " at " << t;
  time_t const shifted = static_cast<time_t>(t + offset);
  tm want{};
  gmtime_r(&shifted, &want);
  EXPECT_EQ(got.year, want.tm_year + 1900) << zone << " at " << t;
  EXPECT_EQ(got.month, want.tm_mon + 1) << zone << " at " << t;
  EXPECT_EQ(got.day, want.tm_mday) << zone << " at " << t;
  EXPECT_EQ(got.weekday, want.tm_wday) << zone << " at " << t;
  EXPECT_EQ(got.hour * 3600 + got.minute * 60 + got.second,
            want.tm_hour * 3600 + want.tm_min * 60 + want.tm_sec)
      << zone << " at " << t;
}

TEST(server_timezone, every_zone_agrees_with_zoneinfo) {
  if (!have_zdump()) GTEST_SKIP() << "zdump missing";
  load_built_in();
  char const* saved = getenv("TZ");
  std::string const saved_tz = saved ? saved : "";
  for (zone_years const& z : built_in_zones) {
    ASSERT_EQ(timezones.count(str(z.name)), 1u) << z.name;
    std::vector<int64_t> const transitions = zdump_transitions(z.name, z.first_year, 2100);
    bool const has_dst = timezones[str(z.name)].dst_offset != 0;
    // A DST zone changes twice a year over the whole range, a zone without
    // DST never.
    EXPECT_EQ(transitions.size(), has_dst ? size_t(2 * (2100 - z.first_year)) : size_t(0))
        << z.name;
    for (int64_t t : transitions) {
      for (int64_t d : {-3601, -1, 0, 1, 3599}) expect_matches_host(z.name, t + d);
      // The local time one second before a change and at the change maps
      // back to the instant, except in the repeated hour after a fall back.
      if (host_offset(z.name, t) > host_offset(z.name, t - 1)) {
        for (int64_t u : {t - 1, t}) {
          time_date_struct const l = get_localtime3(u, str(z.name));
          EXPECT_EQ(get_time(str(z.name), l.year, l.month, l.day, l.hour, l.minute, l.second), u)
              << z.name << " at " << u;
        }
      }
    }
    // Noon UTC on the 15th of every month maps there and back.
    for (int year = z.first_year; year <= 2099; year++) {
      for (int month = 1; month <= 12; month++) {
        tm noon{};
        noon.tm_year = year - 1900;
        noon.tm_mon = month - 1;
        noon.tm_mday = 15;
        noon.tm_hour = 12;
        int64_t const t = timegm(&noon);
        expect_matches_host(z.name, t);
        time_date_struct const l = get_localtime3(t, str(z.name));
        EXPECT_EQ(get_time(str(z.name), l.year, l.month, l.day, l.hour, l.minute, l.second), t)
            << z.name << " " << year << "-" << month;
      }
    }
    if (HasFailure()) break;
  }
  if (saved) {
    setenv("TZ", saved_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// A small list: a southern zone, a fixed-day rule and a "last" rule.
char const fixture[] = R"(<?xml version="1.0"?>
<!-- test zones -->
<timezones dict="tzdict">
 <zone name="South">
  <gmt_offset>36000</gmt_offset><dst_offset>3600</dst_offset>
  <dst_start_month>10</dst_start_month><dst_start_day>0</dst_start_day>
  <dst_start_day_of_week>1</dst_start_day_of_week><dst_start_week_of_month>1</dst_start_week_of_month>
  <dst_start_time>2:00</dst_start_time>
  <dst_stop_month>4</dst_stop_month><dst_stop_day>0</dst_stop_day>
  <dst_stop_day_of_week>1</dst_stop_day_of_week><dst_stop_week_of_month>1</dst_stop_week_of_month>
  <dst_stop_time>3:00</dst_stop_time>
  <ampm>true &amp; more</ampm>
 </zone>
 <skipped/>
 <zone name="Fixed">
  <gmt_offset>-12600</gmt_offset><dst_offset>3600</dst_offset>
  <dst_start_month>3</dst_start_month><dst_start_day>21</dst_start_day>
  <dst_start_time>0:00</dst_start_time>
  <dst_stop_month>9</dst_stop_month><dst_stop_day>22</dst_stop_day>
  <dst_stop_time>1:30</dst_stop_time>
 </zone>
 <zone name="Last">
  <gmt_offset>3600</gmt_offset><dst_offset>3600</dst_offset>
  <dst_start_month>2</dst_start_month><dst_start_day_of_week>1</dst_start_day_of_week>
  <dst_start_week_of_month>LAST</dst_start_week_of_month><dst_start_time>2:00</dst_start_time>
  <dst_stop_month>10</dst_stop_month><dst_stop_day_of_week>1</dst_stop_day_of_week>
  <dst_stop_week_of_month>last</dst_stop_week_of_month><dst_stop_time>3:00</dst_stop_time>
 </zone>
 <zone name="Plain"><gmt_offset>19800</gmt_offset><dst_offset>0</dst_offset></zone>
 <zone name="Fixed"><gmt_offset>-12600</gmt_offset></zone>
</timezones>
)";

TEST(server_timezone, reads_fields_extras_and_duplicates) {
  load_timezone_list(str(fixture));
  EXPECT_EQ(timezone_dict, "tzdict");
  EXPECT_EQ(timezones.size(), 5u);  // four zones and GMT
  EXPECT_EQ(timezones[str("GMT")].index, 999999);
  timezone_entry const& south = timezones[str("South")];
  EXPECT_EQ(south.index, 1);
  EXPECT_EQ(south.dst_start_time, 7200);
  EXPECT_EQ(south.dst_stop_time, 10800);
  EXPECT_EQ(south.extra.at(str("ampm")), "true & more");
  // Given twice: the later index and the later values of repeated fields.
  timezone_entry const& fixed = timezones[str("Fixed")];
  EXPECT_EQ(fixed.index, 5);
  EXPECT_EQ(fixed.dst_start_day, 21);
  EXPECT_EQ(timezones[str("Last")].dst_start_week_of_month, 9);
  EXPECT_EQ(timezones[str("Last")].dst_stop_week_of_month, 9);

  // A broken file leaves only GMT.
  load_timezone_list(str("<zones><zone name=\"x\"/></zones>"));
  EXPECT_EQ(timezones.size(), 1u);
  load_timezone_list(str());
  EXPECT_EQ(timezones.size(), 1u);
}

TEST(server_timezone, dst_day_maps) {
  load_timezone_list(str(fixture));
  mutex_guard guard(timezone_mutex, "test", __LINE__);
  // Southern: DST from 1 January to the first Sunday of April (2024-04-07,
  // day 97) and again from the first Sunday of October (2024-10-06, day 279).
  str const& south = get_dst_map(timezones[str("South")], 2024);
  ASSERT_EQ(south.length(), 366);
  EXPECT_EQ(south[0], '1');
  EXPECT_EQ(south[96], '1');
  EXPECT_EQ(south[97], '3');
  EXPECT_EQ(south[98], '0');
  EXPECT_EQ(south[278], '0');
  EXPECT_EQ(south[279], '2');
  EXPECT_EQ(south[365], '1');
  // "last" Sunday of February 2026, a month with four Sundays (22nd).
  str const& last = get_dst_map(timezones[str("Last")], 2026);
  EXPECT_EQ(last.length(), 365);
  EXPECT_EQ(last[31 + 21], '2');
  EXPECT_EQ(last[31 + 20], '0');
  // Fixed days: 21 March and 22 September 2025.
  str const& fixed = get_dst_map(timezones[str("Fixed")], 2025);
  EXPECT_EQ(fixed[59 + 20], '2');
  EXPECT_EQ(fixed[243 + 21], '3');
  // No DST: all standard time.
  str const& plain = get_dst_map(timezones[str("Plain")], 2025);
  EXPECT_EQ(plain, str('0', 365));
}

TEST(server_timezone, boundaries_of_the_dst_days) {
  load_timezone_list(str(fixture));
  // Start day of "Last" in 2026: 22 February, 02:00 standard time (01:00
  // UTC); the local times from 02:00 to 03:00 do not exist.
  int64_t const start = 1771722000;
  EXPECT_EQ(get_localtime3(start - 1, str("Last")).offset, 3600);
  EXPECT_EQ(get_localtime3(start - 1, str("Last")).hour, 1);
  EXPECT_EQ(get_localtime3(start, str("Last")).offset, 7200);
  EXPECT_EQ(get_localtime3(start, str("Last")).hour, 3);
  EXPECT_EQ(get_time(str("Last"), 2026, 2, 22, 1, 59, 59), start - 1);
  EXPECT_EQ(get_time(str("Last"), 2026, 2, 22, 3, 0, 0), start);
  // Stop day 25 October 2026 at 03:00 DST: from 02:00 standard on it is over.
  int64_t const stop = get_time(str("Last"), 2026, 10, 25, 1, 59, 59);
  EXPECT_EQ(get_localtime3(stop, str("Last")).offset, 7200);
  EXPECT_EQ(get_localtime3(stop + 1, str("Last")).offset, 7200);
  EXPECT_EQ(get_localtime3(stop + 3601, str("Last")).offset, 3600);
  EXPECT_EQ(get_localtime3(stop + 3601, str("Last")).hour, 2);
}

TEST(server_timezone, year_rollover_in_dst) {
  load_timezone_list(str(fixture));
  // 2023-12-31 13:30 UTC is 23:30 standard time in "South", in DST: the
  // local time is Monday 1 January 2024, 00:30.
  time_date_struct const t = get_localtime3(1704029400, str("South"));
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 30);
  EXPECT_EQ(t.weekday, 1);
  EXPECT_EQ(t.offset, 39600);
}

TEST(server_timezone, get_time_ranges) {
  load_timezone_list(str(fixture));
  struct row {
    int y, mo, d, h, mi, s;
    int64_t want;
  } const rows[] = {
      {1999, 12, 31, 23, 59, 59, 0},
      {2100, 1, 1, 0, 0, 0, 0},
      {2000, 1, 1, 0, 0, 0, 946684800},
      {2099, 12, 31, 23, 59, 59, 4102444799},
      {2023, 2, 31, 0, 0, 0, 1677801600},  // 3 March
      {2024, 2, 31, 0, 0, 0, 1709337600},  // 2 March
      {2024, 0, 1, 0, 0, 0, 0},
      {2024, 13, 1, 0, 0, 0, 0},
      {2024, 1, 0, 0, 0, 0, 0},
      {2024, 1, 32, 0, 0, 0, 0},
      {2024, 1, 1, 24, 0, 0, 0},
      {2024, 1, 1, 0, 60, 0, 0},
      {2024, 1, 1, 0, 0, 60, 0},
  };
  for (row const& r : rows) {
    EXPECT_EQ(get_time(str("Unknown/Zone"), r.y, r.mo, r.d, r.h, r.mi, r.s), r.want)
        << r.y << "-" << r.mo << "-" << r.d;
  }
  // Unknown zones are UTC both ways.
  EXPECT_EQ(get_localtime3(946684800, str("Unknown/Zone")).year, 2000);
}

TEST(server_timezone, date_texts) {
  load_built_in();
  EXPECT_EQ(format_gmt_date(0), "Jan, 1 1970 00:00:00 GMT");
  EXPECT_EQ(format_http_date(0), "Thu, 1 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(format_smtp_date(0), "Thu, 01 Jan 1970 00:00:00 -0000");
  EXPECT_EQ(format_date(0, str("Nowhere")), "1970 01 01 00:00:00 5");
  EXPECT_EQ(format_date(1376722895, str("GMT")), "2013 08 17 07:01:35 7");
  EXPECT_EQ(format_gmt_date(1376722895), "Aug, 17 2013 07:01:35 GMT");
  EXPECT_EQ(format_date(1376722895, str("Europe/Berlin")), "2013 08 17 09:01:35 7");
  EXPECT_EQ(format_http_date(4102444799), "Thu, 31 Dec 2099 23:59:59 GMT");
  int y = 0, m = 0, d = 0;
  int64_t const midnight = get_local_date(1376722895, str("America/New_York"), y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20130817);
  EXPECT_EQ(midnight, 1376712000);

  struct row {
    int n;
    char const* weekday;
    char const* month;
  } const names[] = {{0, "Sun", "Dec"}, {1, "Sun", "Jan"}, {2, "Mon", "Feb"}, {7, "Sat", "Jul"},
                     {8, "Sun", "Aug"}, {11, "Sun", "Nov"}, {12, "Sun", "Dec"},
                     {13, "Sun", "Dec"}};
  for (row const& r : names) {
    EXPECT_EQ(weekday_name(r.n), r.weekday) << r.n;
    EXPECT_EQ(month_name(r.n), r.month) << r.n;
  }
}

}  // namespace
}  // namespace vantrel
