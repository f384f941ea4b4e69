// The state of service flags on a stepped clock: schedules with holidays in
// two zones, the 12-hour times, the night the clocks change, manual flags
// and accounts that are no flag.

#include <gtest/gtest.h>

#include "apps/features/service_flags.h"
#include "tests/apps/features/features_fixture.h"

namespace vantrel {
namespace {

using testing_features::features_test;
using testing_config::s;
using testing_rows::decimal;

class service_flags : public features_test {};

TEST_F(service_flags, clock_flags_follow_the_schedule_in_their_zone) {
  // 14 Dec 2026 is a Monday, 18 Dec a Friday, 25 Dec a Friday, 1 Jan 2027
  // a Friday, 5 Jan 2027 a Tuesday.
  struct row {
    char const* day;
    char const* ranges;
    char const* holiday;
    int month, date, hour, minute;
    char const* expected;
  } const rows[] = {
      {"mon", "9:00-12:00 13:00-17:30", "", 12, 14, 8, 59, "true"},
      {"mon", "9:00-12:00 13:00-17:30", "", 12, 14, 9, 0, "false"},
      {"mon", "9:00-12:00 13:00-17:30", "", 12, 14, 12, 0, "true"},
      {"mon", "9:00-12:00 13:00-17:30", "", 12, 14, 17, 29, "false"},
      {"mon", "9:00-12:00 13:00-17:30", "", 12, 14, 17, 30, "true"},
      {"fri", "8:00-5:00PM", "", 12, 18, 16, 59, "false"},
      {"fri", "8:00-5:00PM", "", 12, 18, 17, 0, "true"},
      {"fri", "8-17", "", 12, 18, 16, 59, "false"},
      {"fri", "8-17", "", 12, 18, 17, 0, "true"},
      {"fri", "8-17", "", 12, 18, 7, 59, "true"},
      // Holidays are true all day, whatever the day's list says.
      {"fri", "0:00-23:59", "12/25 1/1", 12, 25, 10, 0, "true"},
      {"fri", "0:00-23:59", "12/25 1/1", 1, 1, 10, 0, "true"},
      {"fri", "0:00-23:59", "12/25 1/1", 12, 18, 10, 0, "false"},
      {"tue", "0:00-23:59", "01/05", 1, 5, 10, 0, "true"},
      {"tue", "0:00-23:59", "  1/5  ", 1, 5, 10, 0, "true"},
      {"tue", "0:00-23:59", "1/50 15/1", 1, 5, 10, 0, "false"},
      // A range whose start lies after its end holds no time.
      {"mon", "22:00-06:00", "", 12, 14, 23, 0, "true"},
      {"mon", "22:00-06:00", "", 12, 14, 3, 0, "true"},
      // 12AM is midnight, 12PM noon.
      {"mon", "12AM-6AM", "", 12, 14, 3, 0, "false"},
      {"mon", "12am-6a", "", 12, 14, 6, 0, "true"},
      {"mon", "12PM-1PM", "", 12, 14, 12, 30, "false"},
      {"mon", "12PM-1PM", "", 12, 14, 13, 0, "true"},
      // Items with an empty start or end are skipped; an empty day is true.
      {"mon", "-17:00 9:00-", "", 12, 14, 10, 0, "true"},
      {"tue", "9:00-17:00", "", 12, 14, 10, 0, "true"},
  };
  for (int domain : {a, b}) {
    char const* const zone = domain == a ? "GMT" : "Europe/Berlin";
    int n = 0;
    for (auto const& r : rows) {
      SCOPED_TRACE(std::string(zone) + " " + r.day + " " + r.ranges + " " + r.holiday + " at " +
                   std::to_string(r.month) + "/" + std::to_string(r.date) + " " +
                   std::to_string(r.hour) + ":" + std::to_string(r.minute));
      std::string const name = "f" + std::to_string(domain) + "_" + std::to_string(++n);
      int const flag = make_flag(domain, name.c_str(),
                                 {{"mode", "clock"}, {r.day, r.ranges}, {"holiday", r.holiday}});
      set_local_time(zone, r.month == 1 ? 2027 : 2026, r.month, r.date, r.hour, r.minute, 30);
      EXPECT_EQ(s(srvflag_state(flag)), r.expected);
    }
  }
}

TEST_F(service_flags, a_range_on_the_night_the_clocks_go_forward) {
  // 29 Mar 2026, a Sunday: Berlin goes from 02:00 CET to 03:00 CEST
  // (01:00 UTC). The range is read in local wall time.
  int const flag = make_flag(b, "dst", {{"mode", "clock"}, {"sun", "3:00-4:00"}});
  struct row {
    int utc_hour, utc_minute;
    char const* expected;
  } const rows[] = {{0, 59, "true"}, {1, 0, "false"}, {1, 59, "false"}, {2, 0, "true"}};
  for (auto const& r : rows) {
    SCOPED_TRACE(std::to_string(r.utc_hour) + ":" + std::to_string(r.utc_minute) + " UTC");
    set_local_time("GMT", 2026, 3, 29, r.utc_hour, r.utc_minute);
    EXPECT_EQ(s(srvflag_state(flag)), r.expected);
  }
}

TEST_F(service_flags, manual_flags_report_the_stored_state) {
  set_local_time("GMT", 2026, 12, 14, 10, 0);
  struct row {
    char const* mode;
    char const* state;
    char const* expected;
  } const rows[] = {{"", "true", "true"}, {"", "false", "false"}, {"manual", "", ""},
                    {"Clock", "true", "true"}};
  int n = 0;
  for (auto const& r : rows) {
    std::string const name = "m" + std::to_string(++n);
    // The schedule would say "false" now: a manual flag never reads it.
    int const flag = make_flag(a, name.c_str(),
                               {{"mode", r.mode}, {"state", r.state}, {"mon", "0:00-23:59"}});
    EXPECT_EQ(s(srvflag_state(flag)), r.expected) << r.mode << "/" << r.state;
  }
  // A flag account without its row reads as empty.
  int const orphan = make_flag(a, "orphan", {});
  tables::srvflags.delete_row(flag_row(orphan));
  EXPECT_EQ(s(srvflag_state(orphan)), "");
}

TEST_F(service_flags, an_account_that_is_no_flag_is_false_and_logged) {
  int const ext = make_account(a, "100");
  EXPECT_EQ(s(srvflag_state(ext)), "false");
  EXPECT_TRUE(testing_config::logged("Account 100@a.example is not a service flag"));
  EXPECT_EQ(s(srvflag_state(0)), "false");
}

TEST_F(service_flags, clock_times_read_as_hours_and_minutes) {
  struct row {
    char const* text;
    int hour, minute;
  } const rows[] = {
      {"8", 8, 0},      {"8:05", 8, 5},    {"5:00PM", 17, 0}, {"7p", 19, 0},   {"12PM", 12, 0},
      {"12:30pm", 12, 30}, {"12AM", 0, 0}, {"12:15a", 0, 15}, {"11am", 11, 0}, {"abc", 0, 0},
      {" 9:7", 9, 7},   {"", 0, 0},
  };
  for (auto const& r : rows) {
    int hour = -1, minute = -1;
    read_clock_time(r.text, hour, minute);
    EXPECT_EQ(hour, r.hour) << r.text;
    EXPECT_EQ(minute, r.minute) << r.text;
  }
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// An extension's office hours (for its cell phones at night) follow the same
// rule in the extension's zone.
TEST_F(service_flags, office_hours_of_an_extension) {
  int const extension = testing_rows::make_account(b, "350");
  testing_rows::set_ext(extension, "hours_mon", "9:00-17:00");
  testing_rows::set_ext(extension, "hours_holiday", "12/25");
  struct row {
    int month, date, hour;
    int covered;
  } const rows[] = {
      {12, 14, 10, 0},  // Monday within the range
      {12, 14, 18, 1},  // Monday outside it
      {12, 15, 10, 1},  // Tuesday has no range
      {12, 25, 10, 1},  // a holiday
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::to_string(r.month) + "/" + std::to_string(r.date) + " " +
                 std::to_string(r.hour));
    set_local_time("Europe/Berlin", 2026, r.month, r.date, r.hour, 0);
    EXPECT_EQ(extension_hours_cover_now(extension), r.covered);
  }
}

}  // namespace
}  // namespace vantrel
