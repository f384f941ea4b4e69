// Service-flag state and the weekly schedule rule.
#include "apps/features/service_flags.h"

#include <string_view>

#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Calls `each` with every blank-separated item of the text, in order;
// stops early when it returns true (and then returns true itself).
template <class function>
bool any_item(std::string_view text, function const& each) {
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_blank(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !is_blank(text[end])) ++end;
    if (end > at && each(text.substr(at, end - at))) return true;
    at = end;
  }
  return false;
}

int leading_number_of(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && is_blank(text[at])) ++at;
  int value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value <= 99999) {
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  return value;
}

bool ends_with_letter_pair(std::string_view text, char first, char second) {
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  if (!text.empty() && lower(text.back()) == first) return true;
  return text.size() >= 2 && lower(text[text.size() - 2]) == first &&
         lower(text.back()) == second;
}

void clock_time_of(std::string_view text, int& hour, int& minute) {
  size_t const colon = text.find(':');
  hour = leading_number_of(text.substr(0, colon));
  minute = colon == std::string_view::npos ? 0 : leading_number_of(text.substr(colon + 1));
  if (ends_with_letter_pair(text, 'p', 'm')) {
    if (hour != 12) hour += 12;
  } else if (ends_with_letter_pair(text, 'a', 'm')) {
    if (hour == 12) hour = 0;
  }
}

bool holiday_today(std::string_view item, schedule_time const& now) {
  size_t const slash = item.find('/');
  if (leading_number_of(item.substr(0, slash)) != now.month) return false;
  int const day = slash == std::string_view::npos ? 0 : leading_number_of(item.substr(slash + 1));
  return day == now.day;
}

bool range_holds(std::string_view item, schedule_time const& now) {
  size_t const dash = item.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 >= item.size()) return false;
  int start_hour = 0, start_minute = 0, end_hour = 0, end_minute = 0;
  clock_time_of(item.substr(0, dash), start_hour, start_minute);
  clock_time_of(item.substr(dash + 1), end_hour, end_minute);
  int const at = now.hour * 60 + now.minute;
  return at >= start_hour * 60 + start_minute && at < end_hour * 60 + end_minute;
}

char const* const day_columns[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

}  // namespace

schedule_time schedule_local_time(int64_t utc, str const& zone) {
  time_date_struct const local = get_localtime3(utc, zone);
  return {.month = local.month,
          .day = local.day,
          .weekday = local.weekday,
          .hour = local.hour,
          .minute = local.minute};
}

int leading_number(str const& text) { return leading_number_of(text.view()); }

void read_clock_time(str const& text, int& hour, int& minute) {
  clock_time_of(text.view(), hour, minute);
}

bool schedule_active(schedule_time const& now, str const& holidays, schedule_days const& days) {
  if (any_item(holidays.view(), [&now](std::string_view item) { return holiday_today(item, now); }))
    return true;
  if (now.weekday < 0 || now.weekday > 6) return true;
  return !any_item(days[static_cast<size_t>(now.weekday)].view(),
                   [&now](std::string_view item) { return range_holds(item, now); });
}

bool srvflag_schedule_active(int row, int domain, int64_t utc) {
  schedule_days days;
  for (size_t i = 0; i < days.size(); ++i) days[i] = tables::srvflags.get(row, day_columns[i]);
  return schedule_active(schedule_local_time(utc, get_domain_timezone(domain)),
                         tables::srvflags.get(row, "holiday"), days);
}

str srvflag_state_at(int account, int64_t utc) {
  int const domain = tables::users.get(account, "domain").to_int();
  if (tables::users.get(account, "type") != "srvflags") {
    log_line_domain(log_app, 3, domain,
                    str_format("Account %s is not a service flag",
                               str::arg_str(get_user_address(account))));
    return str_false;
  }
  int const row = tables::users.get(account, "id").to_int();
  if (tables::srvflags.get(row, "mode") == "clock") {
    return srvflag_schedule_active(row, domain, utc) ? str_true : str_false;
  }
  return tables::srvflags.get(row, "state");
}

int extension_hours_cover(int extension, int64_t utc) {
  int const row = tables::users.get(extension, "id").to_int();
  table const& extensions = tables::extensions;
  schedule_days days;
  for (size_t i = 0; i < days.size(); ++i) {
    days[i] = extensions.get(row, str_format("hours_%s", str::arg_str(str(day_columns[i]))));
  }
  return schedule_active(schedule_local_time(utc, get_user_timezone(extension)),
                         extensions.get(row, "hours_holiday"), days)
             ? 1
             : 0;
}

int extension_hours_cover_now(int extension) {
  return extension_hours_cover(extension, static_cast<int64_t>(call_time_now().get_time()));
}

str srvflag_state(int account) {
  return srvflag_state_at(account, static_cast<int64_t>(call_time_now().get_time()));
}

}  // namespace vantrel
