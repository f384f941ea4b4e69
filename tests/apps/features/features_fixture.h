#pragma once
// Fixture of the phone-feature tests: call control's fixture (empty tables,
// stepped clock, recorded engine requests) with the time zones loaded, the
// features installed, domain "a.example" in GMT and "b.example" in
// Europe/Berlin, and helpers for service flags and flag calls.

#include <string>
#include <vector>

#include "apps/features/install.h"
#include "apps/features/internal/standins.h"
#include "config/schema.h"
#include "server/timezone.h"
#include "tests/call_control/call_fixture.h"

namespace vantrel::testing_features {

using testing_calls::s;

class features_test : public testing_calls::call_test {
 protected:
  void SetUp() override {
    call_test::SetUp();
    read_timezones();
    install_apps_features_hooks();
    features_standin_recording = true;
    features_standin_notices.clear();
    a = make_domain("a.example");
    tables::domains.set(a, "tz", "GMT", true);
    b = make_domain("b.example");
    tables::domains.set(b, "tz", "Europe/Berlin", true);
  }
  void TearDown() override {
    features_standin_recording = false;
    features_standin_notices.clear();
    call_test::TearDown();
  }

  // A service flag of the domain with the given `srvflags` columns.
  static int make_flag(int domain, char const* name,
                       std::vector<std::pair<char const*, char const*>> const& columns) {
    int const flag = make_account(domain, name, "srvflags");
    int const row = flag_row(flag);
    for (auto const& [column, value] : columns) tables::srvflags.set(row, column, value);
    tables::srvflags.write_row(row, false);
    return flag;
  }
  static int flag_row(int flag) { return tables::users.get(flag, "id").to_int(); }
  static std::string flag_column(int flag, char const* column) {
    return s(tables::srvflags.get(flag_row(flag), column));
  }
  // The stepped clock at a local time of the zone.
  static void set_local_time(char const* zone, int year, int month, int day, int hour,
                             int minute, int second = 0) {
    testing_calls::clock_ms() =
        uint64_t(get_time(zone, year, month, day, hour, minute, second)) * 1000;
  }

  // The "|"-separated fields of a recorded call
  // ("SetDialogState|dialog|code|reason|play|loop|alert|...").
  static std::vector<std::string> recorded_fields(std::string const& c) {
    std::vector<std::string> f;
    size_t at = 0;
    for (;;) {
      size_t const bar = c.find('|', at);
      f.push_back(c.substr(at, bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    return f;
  }

  int a = 0;
  int b = 0;
};

}  // namespace vantrel::testing_features
