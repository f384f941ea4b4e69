// Expiry of stale legs: the age limit, the dump in the log and in a file,
// nested removals, and the pace of the scans call removals run.

#include "call_control/expiry.h"

#include "call_control/hangup.h"
#include "foundation/file.h"
#include "tests/call_control/call_fixture.h"

namespace vantrel::testing_calls {
namespace {

class expiry_test : public call_test {
 protected:
  void SetUp() override {
    call_test::SetUp();
    d = make_domain("pbx.example");
  }
  // A call with one leg started `age` seconds ago.
  int stale_leg(int age, char const* dialog_id) {
    int const call = make_call(d);
    int const leg = add_leg(call, dialog_id, "old@h");
    atimestamp start = call_time_now();
    start.add_seconds(-age);
    tables::legs.set(leg, "start", start.to_str());
    return leg;
  }
  int d = 0;
};

TEST_F(expiry_test, legs_older_than_the_limit_go) {
  struct row {
    char const* max_call_duration;
    int age;
    bool removed;
  } const rows[] = {
      {"7200", 7799, false}, {"7200", 7801, true},  {"0", 7801, false},
      {"0", 28801, true},    {"-5", 28799, false},  {"", 28801, true},
      {"60", 661, true},
  };
  for (auto const& r : rows) {
    ctrl_write_registry(setting::max_call_duration, r.max_call_duration, false);
    int const leg = stale_leg(r.age, "3");
    expire_stale_legs();
    EXPECT_EQ(!leg_exists(leg), r.removed) << r.max_call_duration << " " << r.age;
    if (leg_exists(leg)) remove_leg(tables::legs.get(leg, "ref").to_int(), leg, "", "");
  }
  // A leg without a start time is never expired.
  int const leg = stale_leg(100000, "4");
  tables::legs.set(leg, "start", "");
  expire_stale_legs();
  EXPECT_TRUE(leg_exists(leg));
}

TEST_F(expiry_test, the_dump_is_logged_and_saved_and_the_call_closes_normally) {
  ctrl_write_registry(setting::max_call_duration, "7200", false);
  int const leg = stale_leg(9000, "17");
  int const call = tables::legs.get(leg, "ref").to_int();
  tables::legs.set(leg, "codec", "PCMU");
  tables::legs.set(leg, "prio", "2");
  str const dump = leg_dump_text(leg);
  expire_stale_legs();

  std::string const text = s(dump);
  int lines = 0;
  for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) lines++;
  EXPECT_EQ(lines, 27);
  EXPECT_EQ(text.rfind("reference: " + s(decimal(call)) + "\r\ncall_id: 17\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\ncodec: PCMU\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 12), "dp_prio: 2\r\n");

  bool found = false;
  log_mutex.lock("test", __LINE__);
  for (auto const& e : get_global_log().entries) {
    if (e.message == "Removing expired call" && e.level == 0) found = s(e.extra) == text;
  }
  log_mutex.unlock("test", __LINE__);
  EXPECT_TRUE(found);
  EXPECT_EQ(s(load_file(str_format("expired-%d.txt", str::arg_int(leg)))), text);
  // The last leg took its call object and its records with it.
  EXPECT_FALSE(call_object_exists(call));
  EXPECT_EQ(tables::cdr.size(), 1);
  EXPECT_EQ(calls("write_leg_cdr").size(), 1u);
}

TEST_F(expiry_test, nested_removals_skip_what_is_already_gone) {
  ctrl_write_registry(setting::max_call_duration, "7200", false);
  // Three stale calls and a live one: removing a call object runs the scan,
  // which removes stale legs, whose calls' removals scan again.
  int const a = stale_leg(9000, "1");
  int const b = stale_leg(9000, "2");
  int const c = stale_leg(9000, "3");
  int const live_call = make_call(d);
  int const live = add_leg(live_call, "4", "live@h");
  hangup_call(make_call(d), 486, "Busy Here");  // a call without legs: removed, then the scan

  for (int leg : {a, b, c}) {
    EXPECT_FALSE(leg_exists(leg));
    EXPECT_TRUE(file_exists(str_format("expired-%d.txt", str::arg_int(leg)))) << leg;
  }
  EXPECT_TRUE(leg_exists(live));
  EXPECT_EQ(calls("write_leg_cdr").size(), 3u);  // each leg once
  EXPECT_EQ(tables::cdr.size(), 4);               // three stale calls and the empty one
  EXPECT_EQ(tables::cobjs.size(), 1);
}

TEST_F(expiry_test, call_removals_scan_at_most_once_a_second) {
  ctrl_write_registry(setting::max_call_duration, "7200", false);
  hangup_call(make_call(d), 486, "Busy Here");  // the first removal scans
  int const leg = stale_leg(9000, "1");
  hangup_call(make_call(d), 486, "Busy Here");
  EXPECT_TRUE(leg_exists(leg)) << "a removal in the same second scanned again";
  step_s(1);
  hangup_call(make_call(d), 486, "Busy Here");
  EXPECT_FALSE(leg_exists(leg)) << "a removal a second later did not scan";
  // The direct call always scans.
  int const other = stale_leg(9000, "2");
  expire_stale_legs();
  EXPECT_FALSE(leg_exists(other));
}

}  // namespace
}  // namespace vantrel::testing_calls
