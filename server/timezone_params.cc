// Time-zone parameters of phone templates: a zone's offset, its DST rule in
// the forms the phone families expect, and the time server to use.
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "server/sntp.h"
#include "server/timezone.h"

namespace vantrel {

namespace {

// ISO weekday 1 Monday .. 7 Sunday from 1 Sunday .. 7 Saturday.
int iso_weekday(int w) { return w == 1 ? 7 : w - 1; }

str number(int n) { return str_format("%d", str::arg_int(n)); }

// One end of the DST rule, read from the start or the stop fields.
struct rule_end {
  int month;
  int day;
  int day_of_week;
  int week;
  int time;
  int hour() const { return time / 3600; }
  int minute() const { return time / 60 % 60; }
  int second() const { return time % 60; }
};

rule_end start_of(timezone_entry const& e) {
  return {e.dst_start_month, e.dst_start_day, e.dst_start_day_of_week, e.dst_start_week_of_month,
          e.dst_start_time};
}

rule_end stop_of(timezone_entry const& e) {
  return {e.dst_stop_month, e.dst_stop_day, e.dst_stop_day_of_week, e.dst_stop_week_of_month,
          e.dst_stop_time};
}

// The ten per-end parameters ("dst-start-month" .. "dst-start-week" after
// the prefix); empty `found` when `name` is none of them.
str rule_end_value(rule_end const& r, str const& name, bool& found) {
  found = true;
  if (name == "month") return number(r.month);
  if (name == "day") return r.day < 1 ? str() : number(r.day);
  if (name == "day0") return number(r.day);
  if (name == "dayp") return r.day >= 1 && r.day <= 5 ? number(7 * r.day - 6) : str();
  if (name == "hour") return number(r.hour());
  if (name == "secs") return number(r.time);
  if (name == "time") return str_format("%02d:%02d", str::arg_int(r.hour()), str::arg_int(r.minute()));
  if (name == "wday") return number(r.day_of_week);
  if (name == "last") return str(r.week > 5 ? "1" : "0");
  if (name == "week") return number(r.week);
  found = false;
  return str();
}

// Hours and minutes of an offset, the sign taken from the offset itself so
// that an offset of less than an hour west of UTC keeps its minus.
void split_offset(int offset, char& sign, int& hours, int& minutes) {
  sign = offset < 0 ? '-' : '+';
  int const a = offset < 0 ? -offset : offset;
  hours = a / 3600;
  minutes = a / 60 % 60;
}

int gmt_hour_m3(int offset) {
  static int const offsets[] = {-43200, -39600, -36000, -32400, -28800, -25200, -21600,
                                -18000, -12600, -14400, -9000,  -10800, -5400,  -7200,
                                -3600,  0,      3600,   7200,   10800,  12600,  14400,
                                16200,  18000,  19800,  20700,  21600,  23400,  25200,
                                28800,  32400,  34200,  36000,  39600,  43200,  46800};
  int code = 0;
  for (int o : offsets) {
    if (o == offset) return code;
    code++;
  }
  return 15;
}

str enum_value(str const& parameter, str const& zone) {
  str const fallback = parameter.word(1, ' ');
  for (int i = 2;; i++) {
    str const pair = parameter.word(i, ' ');
    if (pair.empty()) break;
    int const eq = pair.find("=");
    if (eq < 0) continue;
    if (pair.leftstr(eq).equal_nocase(zone)) return decode_query_lines(pair.midstr(eq + 1));
  }
  return decode_query_lines(fallback);
}

}  // namespace

str get_parameter(str const& zone, str const& parameter, str const& device) {
  timezone_entry e;
  {
    mutex_guard guard(timezone_mutex, "get_parameter", __LINE__);
    auto found = timezones.find(zone);
    if (found == timezones.end()) return str();
    e = found->second;
  }
  str const p = parameter.to_lower();
  bool const weekday_rule = e.dst_start_day < 1;
  rule_end const start = start_of(e);
  rule_end const stop = stop_of(e);

  if (p == "ntp-adr") return ntp_server_for(device);
  if (p == "gmt-offset") return number(e.gmt_offset);
  if (p == "gmt-hourminute" || p == "gmt-string") {
    char sign;
    int hours;
    int minutes;
    split_offset(e.gmt_offset, sign, hours, minutes);
    if (p == "gmt-string") {
      return str_format("GMT%c%02d:%02d", str::arg_char(sign), str::arg_int(hours),
                        str::arg_int(minutes));
    }
    return str_format("%S%d:%02d", str::arg_cstr(sign == '-' ? "-" : ""), str::arg_int(hours),
                      str::arg_int(minutes));
  }
  if (p == "dst-fixed") return str(e.dst_start_day > 0 ? "1" : "0");
  if (p == "dst-offset") return number(e.dst_offset);
  if (p.leftstr(10) == "dst-start-" || p.leftstr(9) == "dst-stop-") {
    bool const is_start = p.leftstr(10) == "dst-start-";
    bool found = false;
    str const v = rule_end_value(is_start ? start : stop, p.midstr(is_start ? 10 : 9), found);
    if (found) return v;
  }
  if (p == "dst-brix") {
    if (e.dst_offset == 0) return str();
    if (weekday_rule) {
      return str_format("%d %d.%d.%d %d:%d:%d %d.%d.%d %d:%d:%d", str::arg_int(e.dst_offset),
                        str::arg_int(start.month), str::arg_int(start.week > 5 ? 5 : start.week),
                        str::arg_int(iso_weekday(start.day_of_week)), str::arg_int(start.hour()),
                        str::arg_int(start.minute()), str::arg_int(start.second()),
                        str::arg_int(stop.month), str::arg_int(stop.week > 5 ? 5 : stop.week),
                        str::arg_int(iso_weekday(stop.day_of_week)), str::arg_int(stop.hour()),
                        str::arg_int(stop.minute()), str::arg_int(stop.second()));
    }
    return str_format("%d %d.%d %d:%d:%d %d.%d %d:%d:%d", str::arg_int(e.dst_offset),
                      str::arg_int(start.day), str::arg_int(start.month), str::arg_int(start.hour()),
                      str::arg_int(start.minute()), str::arg_int(start.second()),
                      str::arg_int(stop.day), str::arg_int(stop.month), str::arg_int(stop.hour()),
                      str::arg_int(stop.minute()), str::arg_int(stop.second()));
  }
  if (p == "dst-spa") {
    if (e.dst_offset == 0) return str();
    if (weekday_rule) {
      return str_format("start=%d/%d/%d/%d:%d;end=%d/%d/%d/%d:%d;save=%d",
                        str::arg_int(start.month), str::arg_int(start.week > 5 ? -1 : start.week),
                        str::arg_int(iso_weekday(start.day_of_week)), str::arg_int(start.hour()),
                        str::arg_int(start.minute()), str::arg_int(stop.month),
                        str::arg_int(stop.week > 5 ? -1 : stop.week),
                        str::arg_int(iso_weekday(stop.day_of_week)), str::arg_int(stop.hour()),
                        str::arg_int(stop.minute()), str::arg_int(e.dst_offset / 3600));
    }
    return str_format("start=%d/%d/0/%d:%d;end=%d/%d/0/%d:%d;save=%d", str::arg_int(start.month),
                      str::arg_int(start.day), str::arg_int(start.hour()),
                      str::arg_int(start.minute()), str::arg_int(stop.month),
                      str::arg_int(stop.day), str::arg_int(stop.hour()),
                      str::arg_int(stop.minute()), str::arg_int(e.dst_offset / 3600));
  }
  if (p == "dst-yealink-time-zone") {
    if (e.gmt_offset == 0) return str("0");
    char sign;
    int hours;
    int minutes;
    split_offset(e.gmt_offset, sign, hours, minutes);
    if (minutes == 0) return str_format("%c%d", str::arg_char(sign), str::arg_int(hours));
    return str_format("%c%d:%02d", str::arg_char(sign), str::arg_int(hours),
                      str::arg_int(minutes));
  }
  if (p == "dst-yealink-time-type") return str(weekday_rule ? "1" : "0");
  if (p == "dst-yealink-start-time" || p == "dst-yealink-stop-time") {
    rule_end const& r = p == "dst-yealink-start-time" ? start : stop;
    if (weekday_rule) {
      return str_format("%d/%d/%d/%d", str::arg_int(r.month), str::arg_int(r.week),
                        str::arg_int(iso_weekday(r.day_of_week)), str::arg_int(r.hour()));
    }
    return str_format("%d/%d/%d", str::arg_int(r.month), str::arg_int(r.day),
                      str::arg_int(r.hour()));
  }
  if (p == "dst-yealink-offset") return number(e.dst_offset / 60);

  str const first = p.word(0, ' ');
  if (first == "dst-enable") {
    if (e.dst_offset == 0) return str("0");
    str const second = p.word(1, ' ');
    return second.empty() ? str("1") : second;
  }
  if (first == "gmt-hour") return number(e.gmt_offset / 3600 + p.word(1, ' ').to_int());
  if (first == "gmt-hour-m3") return number(gmt_hour_m3(e.gmt_offset));
  if (first == "enum") return enum_value(parameter, zone);
  auto extra = e.extra.find(p);
  return extra == e.extra.end() ? str() : extra->second;
}

}  // namespace vantrel
