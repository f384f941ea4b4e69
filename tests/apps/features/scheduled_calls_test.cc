// The list of calls the system places at a chosen time, on the stepped
// clock: order and due moments, the next moment of a time of day (also
// across a change of the clocks), removal, the rebuild at start-up and the
// wake-up setting cleared once the call is placed, or kept and tried again
// while it cannot ring.
#include "apps/features/scheduled_calls.h"

#include "apps/features/install.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "tests/apps/features/features_fixture.h"

namespace vantrel::testing_features {
namespace {

using strings = std::vector<std::string>;

// The subjects of the e-mails queued, in order.
strings& scheduled_mail_subjects() {
  static strings list;
  return list;
}
int record_scheduled_mail(int, str const&, str const&, str const&, str const&, str const&,
                          email_headers const& headers) {
  for (namepair const& h : headers) {
    if (h.name == "Subject") scheduled_mail_subjects().push_back(s(h.value));
  }
  return 1;
}

class scheduled_calls : public features_test {
 protected:
  void SetUp() override {
    features_test::SetUp();
    wakeup_list.clear();
    guest1 = make_account(a, "101");
    guest2 = make_account(a, "102");
    // Both guests' phones are there, so every call can ring.
    phone1 = registration(guest1, "reg-101");
    registration(guest2, "reg-102");
    take_log();
  }
  void TearDown() override {
    wakeup_list.clear();
    features_test::TearDown();
  }
  static strings take_log() { return testing_config::take_leveled_log(); }
  static int registration(int account, char const* call_id) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "fuser", decimal(account));
    tables::registrations.set(row, "tuser", decimal(account));
    tables::registrations.set(row, "contact", str(("sip:" + std::to_string(account) + "@127.0.0.1:5070").c_str()));
    tables::registrations.set(row, "callid", call_id, true);
    return row;
  }
  // The list as "kind account reference", in firing order.
  static strings listed() {
    strings out;
    for (auto const& [when, e] : wakeup_list) {
      out.push_back(s(e.kind) + " " + std::to_string(e.account) + " " + s(e.reference));
    }
    return out;
  }
  // The app lines of the scheduler logged since the last call.
  static strings fired() {
    strings out;
    for (std::string const& line : take_log()) {
      if (line.find("Wakeup call for") != std::string::npos ||
          line.find("Callback call for") != std::string::npos ||
          line.find("Conference: ") != std::string::npos) {
        out.push_back(line);
      }
    }
    return out;
  }

  int guest1 = 0, guest2 = 0, phone1 = 0;
};

TEST_F(scheduled_calls, equal_times_fire_in_the_order_added_one_per_run) {
  uint64_t const t = testing_calls::clock_ms();
  add_wakeup_element(t, guest2, "wakeup", str(), str());
  add_wakeup_element(t, guest1, "wakeup", str(), str());
  add_wakeup_element(t + 1, guest1, "callback", "0301234", "9");
  run_scheduled_call_at(t);
  EXPECT_EQ(fired(), strings{"5 Wakeup call for 102@a.example"});
  run_scheduled_call_at(t);
  EXPECT_EQ(fired(), strings{"5 Wakeup call for 101@a.example"});
  // Due a millisecond later: waits for the next run.
  run_scheduled_call_at(t);
  EXPECT_TRUE(fired().empty());
  EXPECT_EQ(wakeup_list.size(), 1u);
  run_scheduled_call_at(t + 1);
  strings const lines = fired();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines.front().substr(0, 31), "5 Callback call for 101@a.examp");
  EXPECT_TRUE(wakeup_list.empty());
}

TEST_F(scheduled_calls, each_kind_becomes_its_caller_call) {
  int const room = make_account(a, "800", "conferences");
  int const booking = tables::schedules.create_row(false);
  tables::schedules.set(booking, "id", decimal(room));
  tables::schedules.set(booking, "name", "Board", true);
  // Every call rings 102's phone.
  uint64_t const t = testing_calls::clock_ms();
  add_wakeup_element(t, guest2, "wakeup", str(), str());
  add_wakeup_element(t, guest1, "callback", "102", "9");
  add_wakeup_element(t, guest1, "conf_join", "102", decimal(booking));
  add_wakeup_element(t, guest1, "other", str(), str());
  // Each run creates one caller call object of the kind; another kind is
  // dropped without a call.
  strings kinds;
  for (int i = 0; i < 4; ++i) {
    int newest = 0;
    run_scheduled_call_at(t);
    for (int row : tables::cobjs.search("type", "caller", table_max_row_id, 0, false)) {
      newest = std::max(newest, row);
    }
    kinds.push_back(newest == 0 ? "none" : s(tables::cobjs.get(newest, "is")));
    tables::cobjs.clear();
  }
  EXPECT_EQ(kinds, (strings{"wakeup", "cb", "jc", "none"}));
  EXPECT_TRUE(wakeup_list.empty());
}

TEST_F(scheduled_calls, the_next_moment_of_a_time_of_day) {
  struct {
    char const* name;
    char const* zone;
    uint64_t now;  // UTC seconds; 250 ms are added
    char const* time;
    uint64_t due;  // UTC seconds; 0: refused
  } const cases[] = {
      {"0:10 set at 23:50:17", "GMT", 1797378617, "0:10", 1797379817},
      {"the current minute is due at once", "GMT", 1797378617, "23:50", 1797378617},
      {"an earlier time is tomorrow's", "GMT", 1797378617, "23:49", 1797378617 + 86340},
      {"into summer time in Berlin", "Europe/Berlin", 1774731605, "7:00", 1774760405},
      {"back to winter time in Berlin", "Europe/Berlin", 1792872005, "7:00", 1792908005},
      {"no time of day", "GMT", 1797378617, "25:00", 0},
      {"no colon", "GMT", 1797378617, "700", 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t const due = next_wakeup_time_at(c.time, c.zone, c.now * 1000 + 250);
    EXPECT_EQ(due, c.due == 0 ? 0 : c.due * 1000 + 250);
  }
}

TEST_F(scheduled_calls, removal_by_reference_and_without) {
  uint64_t const t = testing_calls::clock_ms();
  add_wakeup_element(t + 3, guest1, "conf_join", "1", "7");
  add_wakeup_element(t + 1, guest1, "conf_join", "2", "7");
  add_wakeup_element(t + 2, guest1, "conf_join", "3", "8");
  add_wakeup_element(t + 4, guest2, "conf_join", "4", "7");
  add_wakeup_element(t + 5, guest1, "wakeup", str(), str());
  add_wakeup_element(t + 6, guest1, "wakeup", str(), str());
  remove_wakeup_elements(guest1, "conf_join", 7);
  std::string const g1 = std::to_string(guest1);
  std::string const g2 = std::to_string(guest2);
  EXPECT_EQ(listed(), (strings{"conf_join " + g1 + " 8", "conf_join " + g2 + " 7",
                               "wakeup " + g1 + " ", "wakeup " + g1 + " "}));
  // Without a reference only the earliest of that account and kind goes.
  remove_wakeup_elements(guest1, "wakeup", 0);
  EXPECT_EQ(listed(), (strings{"conf_join " + g1 + " 8", "conf_join " + g2 + " 7",
                               "wakeup " + g1 + " "}));
}

TEST_F(scheduled_calls, a_restart_schedules_the_wake_up_settings_only) {
  set_ext(guest1, "wakeup", "23:00");
  set_ext(guest2, "wakeup", "");
  add_wakeup_element(testing_calls::clock_ms(), guest2, "callback", "0301234", "9");
  load_wakeup_calls();
  EXPECT_EQ(listed(), strings{"wakeup " + std::to_string(guest1) + " "});
  // 1700000000 is 22:13:20 GMT.
  EXPECT_EQ(wakeup_list.begin()->first, testing_calls::clock_ms() + 47 * 60 * 1000);
}

TEST_F(scheduled_calls, the_setting_schedules_and_firing_clears_it) {
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, guest1, str("wakeup"),
            str("22:13"));
  ASSERT_EQ(wakeup_list.size(), 1u);
  // Changing it replaces the entry.
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, guest1, str("wakeup"),
            str("22:14"));
  ASSERT_EQ(wakeup_list.size(), 1u);
  testing_calls::step_s(60);
  run_scheduled_call();
  EXPECT_EQ(fired(), strings{"5 Wakeup call for 101@a.example"});
  EXPECT_EQ(s(tables::extensions.get(tables::users.get(guest1, "id").to_int(), "wakeup")), "");
  EXPECT_TRUE(wakeup_list.empty());
}

TEST_F(scheduled_calls, a_wake_up_that_cannot_ring_is_tried_again_then_reported) {
  // A wake-up due while the guest's phone was away was once cleared and
  // never placed.
  tables::registrations.delete_row(phone1);
  int const guest_row = tables::users.get(guest1, "id").to_int();
  tables::extensions.set(guest_row, "wakeup_fail_email", "desk@a.example", true);
  ctrl_write_setting(setting::email_from, "pbx@a.example");
  scheduled_mail_subjects().clear();
  clients_hook.install({.send_email = record_scheduled_mail});
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, guest1, str("wakeup"),
            str("22:13"));
  testing_calls::step_s(60);
  run_scheduled_call();
  // Kept, and tried again 30 s later.
  EXPECT_EQ(fired(), (strings{"5 Wakeup call for 101@a.example",
                              "5 Wakeup call for 101@a.example could not be placed, trying again in 30 s"}));
  EXPECT_EQ(s(tables::extensions.get(guest_row, "wakeup")), "22:13");
  EXPECT_EQ(listed(), strings{"wakeup " + std::to_string(guest1) + " 1"});
  // Nine more attempts, five minutes in all, then the notice and the end.
  for (int attempt = 2; attempt <= 10; attempt++) {
    testing_calls::step_s(30);
    run_scheduled_call();
  }
  strings const lines = fired();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "5 Wakeup call for 101@a.example could not be placed, giving up");
  EXPECT_TRUE(wakeup_list.empty());
  EXPECT_EQ(s(tables::extensions.get(guest_row, "wakeup")), "");
  EXPECT_EQ(scheduled_mail_subjects(),
            strings{"Wakeup service: 101@a.example did not answer the wakeup call."});
  clients_hook.reset();

  // Back in time: the next wake-up rings at once.
  registration(guest1, "reg-101b");
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, guest1, str("wakeup"),
            str("22:24"));
  testing_calls::step_s(7 * 60);
  run_scheduled_call();
  EXPECT_EQ(fired(), strings{"5 Wakeup call for 101@a.example"});
  EXPECT_EQ(s(tables::extensions.get(guest_row, "wakeup")), "");
}

}  // namespace
}  // namespace vantrel::testing_features
