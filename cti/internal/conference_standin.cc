// The booking stand-in: the row and a log line.
#include "cti/internal/conference_standin.h"

#include <ctime>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/timezone.h"

namespace vantrel::cti_internal {

int standin_create_scheduled_conference(str const& moderator, str const& room, str const& date,
                                        str const& start, str const& end, str const& name,
                                        str const& emails, str const& record, str const& mod_enter,
                                        str const& mod_exit, str const& initiate_call) {
  int const row = tables::schedules.create_row(false);
  if (row == 0) return 0;
  str const day = date.empty() ? str() : date + " ";
  tables::schedules.set(row, "id", room);
  tables::schedules.set(row, "name", name);
  tables::schedules.set(row, "start", day + start);
  tables::schedules.set(row, "end", day + end);
  tables::schedules.set(row, "moderator", moderator);
  tables::schedules.set(row, "emails", emails);
  tables::schedules.set(row, "record", record);
  tables::schedules.set(row, "mod_enter", mod_enter);
  tables::schedules.set(row, "mod_exit", mod_exit);
  tables::schedules.set(row, "initiate_call", initiate_call, true);
  log_line(log_soap, 5,
           str_format("Schedule Conf: conference %d of room %s kept without PINs or invitations",
                      str::arg_int(row), str::arg_str(room)));
  return row;
}

std::vector<conference_call_out>& standin_call_outs() {
  static std::vector<conference_call_out> kept;
  return kept;
}

void standin_add_wakeup_element(int account, str const& kind, int64_t when, str const& number,
                                str const& text) {
  standin_call_outs().push_back({account, kind, when, number, text});
}

void standin_remove_wakeup_elements(int account, str const& kind, str const& text) {
  auto& kept = standin_call_outs();
  std::erase_if(kept, [&](conference_call_out const& c) {
    return c.account == account && c.kind == kind && c.text == text;
  });
}

std::vector<int>& standin_invitations_sent() {
  static std::vector<int> sent;
  return sent;
}

void standin_send_conference_invitations(int schedule) {
  standin_invitations_sent().push_back(schedule);
  log_line(log_soap, 5,
           str_format("Schedule Conf: invitations of conference %d not sent (no mail yet)",
                      str::arg_int(schedule)));
}

namespace {

// Up to `count` numbers separated by `separator`; false when a part is
// not all digits (an empty part counts as 0 only after the first).
bool read_numbers(str const& text, char separator, int count, int* out) {
  int part = 0;
  int digits = 0;
  out[0] = 0;
  for (int i = 0; i < text.length(); i++) {
    char const c = text[i];
    if (c == separator) {
      if (digits == 0 || ++part >= count) return false;
      out[part] = 0;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 6) {
      out[part] = out[part] * 10 + (c - '0');
      digits++;
    } else {
      return false;
    }
  }
  return digits > 0;
}

}  // namespace

int64_t standin_parse_conference_time(str const& zone, str const& date, str const& time) {
  str clock = time.trim(' ');
  int extra = 0;
  str const upper = clock.to_upper();
  int const n = upper.length();
  if (n >= 2 && upper.rightstr(2) == "PM") {
    clock = clock.leftstr(n - 2).trim(' ');
    extra = 12;
  } else if (n >= 1 && upper.rightstr(1) == "P") {
    clock = clock.leftstr(n - 1).trim(' ');
    extra = 12;
  }
  int hms[3] = {0, 0, 0};
  if (!read_numbers(clock, ':', 3, hms)) return 0;
  int const hour = hms[0] + extra;
  if (hour > 23 || hms[1] > 59 || hms[2] > 59) return 0;
  int year = 0;
  int month = 0;
  int day = 0;
  if (date.empty()) {
    std::time_t const now = std::time(nullptr);
    get_local_date(static_cast<int64_t>(now), zone, year, month, day);
    if (year == 0) {
      // No zone known (the zone list not read): today in UTC.
      std::tm utc{};
      gmtime_r(&now, &utc);
      year = utc.tm_year + 1900;
      month = utc.tm_mon + 1;
      day = utc.tm_mday;
    }
  } else {
    int mdy[3] = {0, 0, 0};
    if (!read_numbers(date.trim(' '), '/', 3, mdy)) return 0;
    month = mdy[0];
    day = mdy[1];
    year = mdy[2];
  }
  if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  return get_time(zone, year, month, day, hour, hms[1], hms[2]);
}

}  // namespace vantrel::cti_internal
