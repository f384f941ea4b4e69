// The 15-second tick on a stepped clock: its delay, scheduled flags that
// change once per change of their schedule, and expired black-list rows.

#include <gtest/gtest.h>

#include "apps/features/flag_tick.h"
#include "foundation/address.h"
#include "net/address_list.h"
#include "tests/apps/features/features_fixture.h"

namespace vantrel {
namespace {

using testing_features::features_test;
using testing_config::s;
using testing_rows::decimal;

class flag_tick : public features_test {
 protected:
  void TearDown() override {
    bw_clear();
    features_test::TearDown();
  }
};

TEST_F(flag_tick, returns_the_seconds_to_the_next_quarter_minute) {
  struct row {
    int second;
    int delay;
  } const rows[] = {{7, 8}, {15, 15}, {0, 15}, {14, 1}, {59, 1}};
  for (auto const& r : rows) {
    set_local_time("GMT", 2026, 12, 14, 10, 0, r.second);
    EXPECT_EQ(srvflag_tick(), r.delay) << "10:00:" << r.second;
  }
}

TEST_F(flag_tick, a_clock_flag_changes_once_when_its_schedule_changes) {
  // Berlin is one hour ahead of UTC in December.
  int const flag = make_flag(b, "night", {{"mode", "clock"}, {"mon", "9:00-17:00"}});
  int const manual = make_flag(b, "manual", {{"mon", "9:00-17:00"}, {"state", "true"}});
  set_local_time("Europe/Berlin", 2026, 12, 14, 8, 59, 45);
  srvflag_tick();
  EXPECT_EQ(flag_column(flag, "last"), "true");
  EXPECT_EQ(flag_column(flag, "state"), "true");
  EXPECT_EQ(notices(), std::vector<int>{flag});

  testing_calls::step_s(15);  // 09:00:00
  srvflag_tick();
  EXPECT_EQ(flag_column(flag, "last"), "false");
  EXPECT_EQ(flag_column(flag, "state"), "false");
  EXPECT_EQ(notices(), std::vector<int>{flag});
  EXPECT_EQ(flag_column(manual, "state"), "true");
  EXPECT_EQ(flag_column(manual, "last"), "");

  // A state set by hand stays while the schedule's result stays.
  tables::srvflags.set(flag_row(flag), "state", "true", true);
  testing_calls::step_s(15);
  srvflag_tick();
  EXPECT_EQ(flag_column(flag, "state"), "true");
  EXPECT_TRUE(notices().empty());

  // When the result comes back to the stored state, only `last` moves.
  set_local_time("Europe/Berlin", 2026, 12, 14, 17, 0, 0);
  srvflag_tick();
  EXPECT_EQ(flag_column(flag, "last"), "true");
  EXPECT_TRUE(notices().empty());
}

TEST_F(flag_tick, blocked_addresses_expire_after_blacklist_expires_seconds) {
  set_local_time("GMT", 2026, 12, 14, 10, 0, 0);
  atimestamp const now = testing_calls::stepped_wall();
  struct row {
    char const* address;
    char const* reason;
    int age;  // seconds; -1: empty `expires`
    bool removed;
  } const rows[] = {
      {"192.0.2.1", "sip", 3601, true},  {"192.0.2.2", "sip", 3600, false},
      {"192.0.2.3", "sip", -1, false},   {"2001:db8::1", "http", 4000, true},
      {"192.0.2.5", "", 3700, true},     {"192.0.2.6", "http", 10, false},
  };
  std::vector<int> ids;
  for (auto const& r : rows) {
    int const id = tables::accesslist.create_row(false);
    str const bytes = parse_ip_adr(r.address);
    int const prefix = bytes.length() == 4 ? 32 : 128;
    tables::accesslist.set(id, "adr", r.address);
    tables::accesslist.set(id, "mask", decimal(prefix));
    tables::accesslist.set(id, "type", "false");
    tables::accesslist.set(id, "reason", r.reason);
    atimestamp blocked = now;
    blocked.add_seconds(-r.age);
    tables::accesslist.set(id, "expires", r.age < 0 ? str() : blocked.to_str(), true);
    if (std::string(r.reason) != "http") bw_add_source(bytes, prefix, 0, bw_family_sip);
    if (std::string(r.reason) != "sip") bw_add_source(bytes, prefix, 0, bw_family_web);
    ids.push_back(id);
  }
  srvflag_tick();
  for (size_t i = 0; i < ids.size(); ++i) {
    auto const& r = rows[i];
    SCOPED_TRACE(r.address);
    EXPECT_EQ(tables::accesslist.has_row(ids[i]), !r.removed);
    str const bytes = parse_ip_adr(r.address);
    int const family = std::string(r.reason) == "http" ? bw_family_web : bw_family_sip;
    EXPECT_EQ(bw_valid_source(bytes, family), r.removed ? 1 : 0);
    if (std::string(r.reason).empty()) {
      EXPECT_EQ(bw_valid_source(bytes, bw_family_web), r.removed ? 1 : 0);
    }
  }
}

}  // namespace
}  // namespace vantrel
