// Midnight jobs stepped over 48 hours at quarter-hour passes in zones
// UTC-5, +5:30, +5:45 and one with a DST change: every daily job once per
// local day per domain, cdr_time e-mails at their quarter hour, yields only
// after work, the resets and the agent log-out; the automatic reboot.
#include "server/midnight.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "admin/install.h"
#include "config/settings.h"
#include "server/hooks.h"
#include "server/job_clock.h"
#include "server/startup.h"
#include "server/timezone.h"
#include "tests/server/server_test_util.h"

namespace vantrel {
namespace {

using namespace tables;
using testing_config::s;
using testing_server::decimal;

int64_t fake_now = 0;
int64_t fake_clock() { return fake_now; }
int sleeps = 0;
void count_sleep(int seconds) { sleeps += seconds; }

// Every call of a mailer: (what, domain or account, local day and time of
// the call in the zone that decides it).
struct call {
  std::string what;
  int id;
  int flag;
  int64_t time;
};
std::vector<call> calls;
std::map<int, str> zone_of;  // domain -> zone

void history(int domain, str const&, str const&) { calls.push_back({"history", domain, 0, fake_now}); }
void report(int domain, str const&) { calls.push_back({"report", domain, 0, fake_now}); }
void cdr(int, int account, str const&, int flag, str const&) {
  calls.push_back({"cdr", account, flag, fake_now});
}
void status(int account, int) { calls.push_back({"status", account, 0, fake_now}); }

class midnight : public ::testing::Test {
 protected:
  midnight() {
    read_timezones();
    set_setting_defaults();
    declare_tables();
    job_clock = fake_clock;
    midnight_sleep = count_sleep;
    reset_midnight_memory();
    calls.clear();
    sleeps = 0;
    // The resets go through administration's settings writer, as in the
    // program.
    install_admin_hooks();
    voicemail_hook.install({.email_call_history = history,
                            .send_domain_report_email = report,
                            .send_account_cdr_email = cdr,
                            .send_extension_status = status});
  }
  ~midnight() override {
    job_clock = system_job_clock;
    voicemail_hook.reset();
    accounts_hook.reset();
  }

  int domain(char const* name, char const* zone) {
    int const d = testing_server::make_domain(name);
    for (char const* flag : {"reset_dnd", "reset_hot", "reset_block_cid", "midnight_logout"}) {
      domains.set(d, flag, "true");
    }
    domains.set(d, "tz", zone);
    domains.set(d, "email_cdr", "history@example.com", true);
    zone_of[d] = zone;
    return d;
  }

  int extension(int d, char const* name) {
    int const a = testing_server::make_account(d, name);
    int const e = users.get(a, "id").to_int();
    extensions.set(e, "dnd", "true");
    extensions.set(e, "cfr", "555");
    extensions.set(e, "block_cid", "true", true);
    return a;
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
};

TEST_F(midnight, windows) {
  // 2024-06-01 00:00 UTC.
  int64_t const t0 = 1717200000;
  struct window_case {
    int minutes_after;
    char const* zone;
    bool midnight;
  };
  for (auto const c : {window_case{0, "GMT", true}, {10, "GMT", true}, {11, "GMT", false},
                       {-4, "GMT", true}, {-5, "GMT", false}, {5 * 60, "America/Bogota", true},
                       {0, "America/Bogota", false}, {-330, "Asia/Kolkata", true},
                       {-345, "Asia/Kathmandu", true}, {-335, "Asia/Kathmandu", true},
                       {-334, "Asia/Kathmandu", false}, {-349, "Asia/Kathmandu", true},
                       {-350, "Asia/Kathmandu", false}}) {
    EXPECT_EQ(is_midnight_window(t0 + c.minutes_after * 60, c.zone), c.midnight)
        << c.minutes_after << " " << c.zone;
  }
  struct due_case {
    char const* at;
    int hour, minute;
    bool due;
  };
  for (auto const c : {due_case{"08:00", 8, 0, true}, {"08:00", 8, 14, true}, {"08:00", 8, 15, false},
                       {"08:01", 8, 0, false}, {"08:01", 8, 15, true}, {"08:50", 9, 0, true},
                       {"08:50", 9, 4, true}, {"08:50", 9, 5, false}, {"23:50", 0, 0, true},
                       {"8:5", 8, 5, true}, {"x", 8, 0, false}, {"25:00", 1, 0, false}}) {
    EXPECT_EQ(cdr_time_due(c.at, t0 + (c.hour * 60 + c.minute) * 60, "GMT"), c.due)
        << c.at << " at " << c.hour << ":" << c.minute;
  }
}

TEST_F(midnight, forty_eight_hours_of_passes) {
  int const bogota = domain("bogota.example", "America/Bogota");
  int const kolkata = domain("kolkata.example", "Asia/Kolkata");
  int const kathmandu = domain("kathmandu.example", "Asia/Kathmandu");
  int const new_york = domain("ny.example", "America/New_York");
  ctrl_write_setting(setting::hosted_email_address, "hoster@example.com");
  std::map<int, int> ext;
  for (int d : {bogota, kolkata, kathmandu, new_york}) ext[d] = extension(d, "10");
  int const idle = testing_server::make_account(bogota, "11");  // dnd false: left alone
  // Accounts with their own e-mail times, and one at midnight.
  std::map<int, char const*> cdr_times;
  for (char const* t : {"08:00", "08:01", "08:50", ""}) {
    int const a = testing_server::make_account(bogota, t[0] ? t : "midnight-cdr");
    users.set(a, "email_cdr", "me@example.com");
    users.set(a, "cdr_time", t, true);
    cdr_times[a] = t;
  }
  int const queue = testing_server::make_account(kathmandu, "queue", "acds");
  int const queue_row = acds.create_row(false);
  acds.set(queue_row, "agents", "10 11", true);
  users.set(queue, "id", decimal(queue_row), true);
  testing_config::start_log_capture();

  // From 2024-11-02 12:00:04 UTC, every quarter hour for 48 hours: New
  // York leaves DST on 2024-11-03 at 02:00 local time, between its two
  // midnights.
  int idle_passes = 0;
  int logouts = 0;
  for (int i = 0; i < 48 * 4; i++) {
    fake_now = 1730548804 + i * 900;
    size_t const before = calls.size();
    bool const had_agents = !acds.get(queue_row, "agents").empty();
    int const yields = domain_midnight_events();
    int const logged_out = had_agents && acds.get(queue_row, "agents").empty() ? 1 : 0;
    logouts += logged_out;
    EXPECT_EQ(yields, static_cast<int>(calls.size() - before) + logged_out)
        << "one yield per piece of work";
    if (yields == 0) idle_passes++;
  }
  EXPECT_GT(idle_passes, 150);
  EXPECT_EQ(logouts, 1);
  EXPECT_EQ(sleeps, static_cast<int>(calls.size()) + 1);

  auto local = [](int64_t t, str const& zone) { return get_localtime3(t, zone); };
  // Daily domain jobs: once per local day, at the pass of local midnight.
  for (int d : {bogota, kolkata, kathmandu, new_york}) {
    for (char const* what : {"history", "report"}) {
      std::set<int> days;
      int count = 0;
      for (call const& c : calls) {
        if (c.what != what || c.id != d) continue;
        count++;
        time_date_struct const t = local(c.time, zone_of[d]);
        EXPECT_EQ(t.hour, 0) << what << " " << d;
        EXPECT_LE(t.minute, 10);
        days.insert(t.day);
      }
      EXPECT_EQ(count, 2) << what << " of domain " << d;
      EXPECT_EQ(days.size(), 2u);
    }
  }
  // cdr_time: each once a day at its quarter hour (flag 0); every account
  // is also called at midnight with flag 1, where the mailer sends nothing
  // for an account that has its own time.
  for (auto const& [a, t] : cdr_times) {
    int at_time = 0;
    int at_midnight = 0;
    for (call const& c : calls) {
      if (c.what != "cdr" || c.id != a) continue;
      time_date_struct const lt = local(c.time, "America/Bogota");
      if (c.flag == 1) {
        at_midnight++;
        EXPECT_EQ(lt.hour, 0);
        continue;
      }
      at_time++;
      std::string const text(t);
      ASSERT_FALSE(text.empty());
      int const wanted = std::stoi(text.substr(0, 2)) * 60 + std::stoi(text.substr(3));
      int const minute = lt.hour * 60 + lt.minute;
      EXPECT_GE(minute, wanted) << t;
      EXPECT_LT(minute, wanted + 15) << t;
    }
    EXPECT_EQ(at_time, std::string(t).empty() ? 0 : 2) << "cdr_time '" << t << "'";
    EXPECT_EQ(at_midnight, 2) << "cdr_time '" << t << "'";
  }
  // Resets: each extension reset once (three columns, three status notices).
  for (auto const& [d, a] : ext) {
    int const e = users.get(a, "id").to_int();
    EXPECT_EQ(s(extensions.get(e, "dnd")), "false");
    EXPECT_EQ(s(extensions.get(e, "cfr")), "");
    EXPECT_EQ(s(extensions.get(e, "block_cid")), "false");
    int notices = 0;
    for (call const& c : calls) notices += c.what == "status" && c.id == a;
    EXPECT_EQ(notices, 3) << "domain " << d;
  }
  for (call const& c : calls) EXPECT_FALSE(c.what == "status" && c.id == idle);
  EXPECT_TRUE(acds.get(queue_row, "agents").empty());
  EXPECT_TRUE(testing_config::logged("All agents have been logged out from ACD queue"));
}

TEST_F(midnight, a_zone_that_passes_midnight_twice_runs_once) {
  // Two passes in the window of the same local midnight (a late pass, or
  // clocks turned back across midnight) send one e-mail.
  int const d = domain("late.example", "GMT");
  fake_now = 1717200000 - 3 * 60;  // 23:57
  domain_midnight_events();
  fake_now = 1717200000 + 9 * 60;  // 00:09
  domain_midnight_events();
  int count = 0;
  for (call const& c : calls) count += c.what == "history" && c.id == d;
  EXPECT_EQ(count, 1);
}

int reboots = 0;
int count_reboot(char const* command) {
  if (std::string(command) == "reboot") reboots++;
  return 0;
}

TEST_F(midnight, reboot_next_waits_for_the_last_call) {
  auto const old = system_command;
  system_command = count_reboot;
  reboots = 0;
  ctrl_write_registry(setting::reboot, "next", false);
  int const leg = legs.create_row(false);
  legs.set(leg, "state", "up");
  midnight_reboot_check();
  EXPECT_EQ(reboots, 0);
  EXPECT_EQ(s(ctrl_read_registry(setting::reboot)), "next");
  legs.delete_row(leg);
  midnight_reboot_check();
  EXPECT_EQ(reboots, 1);
  EXPECT_EQ(s(ctrl_read_registry(setting::reboot)), "");
  EXPECT_EQ(sleeps, 70);
  midnight_reboot_check();
  EXPECT_EQ(reboots, 1);
  system_command = old;
}

}  // namespace
}  // namespace vantrel
