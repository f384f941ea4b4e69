// The queue's daily report in zone Europe/Berlin over fixture call and
// log-in records: counts by reason, totals and averages, the call lines,
// the agents' rows and log-in periods, the previous-day flag, and days with
// a clock change.
#include "apps/acd/statistics.h"

#include <map>
#include <string>

#include "server/timezone.h"
#include "tests/apps/acd/acd_fixture.h"

namespace vantrel::testing_acd {
namespace {

char const berlin[] = "Europe/Berlin";

int64_t local(int year, int month, int day, int hour, int minute, int second = 0) {
  return get_time(str(berlin), year, month, day, hour, minute, second);
}

class statistics : public acd_test {
 protected:
  void SetUp() override {
    acd_test::SetUp();
    declare_cdr_tables();
    tables::cdri.clear();
    tables::login.clear();
    tables::domains.set(a, "tz", berlin, true);
    agent41 = make_account(a, "41");
    agent42 = make_account(a, "42");
    set_queue(queue, "all_agents", "41");
    set_queue(queue, "escagents", "42");
    now(2026, 3, 10, 17, 0);
  }
  static void now(int year, int month, int day, int hour, int minute, int second = 0) {
    clock_ms() = uint64_t(local(year, month, day, hour, minute, second)) * 1000;
  }
  // A record of the queue that starts at `start` (UTC seconds); times in
  // seconds, stored as milliseconds.
  int record(int64_t start, int agent, char const* reason, int wait, int ring, int talk,
             int hold = 0, int idle = 0, char const* from = "<sip:0301234@a.example>") {
    int const row = tables::cdri.create_row(false);
    tables::cdri.set(row, "u", decimal(queue));
    tables::cdri.set(row, "e", agent ? decimal(agent) : str());
    tables::cdri.set(row, "f", from);
    tables::cdri.set(row, "t", "<sip:500@a.example>");
    tables::cdri.set(row, "s", atimestamp::from_ms(uint64_t(start) * 1000).to_str());
    auto ms = [](int seconds) { return decimal(seconds * 1000); };
    tables::cdri.set(row, "di", ms(wait));
    tables::cdri.set(row, "dr", ms(ring));
    tables::cdri.set(row, "dt", ms(talk));
    tables::cdri.set(row, "dh", ms(hold));
    tables::cdri.set(row, "dl", ms(idle));
    tables::cdri.set(row, "r", reason);
    tables::cdri.write_row(row, false);
    return row;
  }
  // A log-in period of the agent; 0 leaves the column empty.
  void login(int agent, int group, int64_t start, int64_t end) {
    int const row = tables::login.create_row(false);
    tables::login.set(row, "e", decimal(agent));
    tables::login.set(row, "g", decimal(group));
    if (start) tables::login.set(row, "s", atimestamp::from_ms(uint64_t(start) * 1000).to_str());
    if (end) tables::login.set(row, "n", atimestamp::from_ms(uint64_t(end) * 1000).to_str());
    tables::login.write_row(row, false);
  }
  std::map<std::string, std::string> report(int previous_day = 0, int with_calls = 0,
                                            char const* format = "") {
    std::map<str, str> values;
    acd_statistics(queue, values, previous_day, with_calls, str(format));
    std::map<std::string, std::string> out;
    for (auto const& [k, v] : values) out[s(k)] = s(v);
    return out;
  }
  static int64_t day_start(int year, int month, int day) { return local(year, month, day, 0, 0); }

  int agent41 = 0, agent42 = 0;
};

TEST_F(statistics, duration_text) {
  struct {
    int seconds;
    char const* text;
  } const cases[] = {{0, ""}, {-5, ""}, {65, "01:05"}, {3599, "59:59"}, {3600, "1:00:00"},
                     {3725, "1:02:05"}, {36000, "10:00:00"}};
  for (auto const& c : cases) EXPECT_EQ(s(acd_duration_text(c.seconds)), c.text) << c.seconds;
}

TEST_F(statistics, a_queue_without_records) {
  auto const r = report();
  EXPECT_EQ(r.at("date"), "2026/03/10");
  EXPECT_EQ(r.at("total_calls"), "0");
  EXPECT_EQ(r.at("total_completed"), "0");
  for (char const* count : {"redirect_waiting", "redirect_ringing", "hangup_waiting",
                            "hangup_ringing", "user_interaction", "reason_soap"}) {
    EXPECT_EQ(r.at(count), "0") << count;
  }
  for (char const* time : {"total_ivr", "total_ring", "total_talk", "total_hold", "total_idle",
                           "avg_ivr", "avg_ring", "avg_talk", "avg_hold", "avg_idle"}) {
    EXPECT_EQ(r.at(time), "") << time;
  }
  EXPECT_EQ(r.count("calls"), 0u);
  std::string const row = "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" "
                          "onMouseOut=\"this.className='normal'\">";
  EXPECT_EQ(r.at("agents"),
            row + "<td>41</td><td>41</td><td></td><td>0</td><td></td><td></td><td></td><td></td>"
                  "<td></td><td></td></tr>\r\n" +
                row + "<td>42</td><td>42</td><td></td><td>0</td><td></td><td></td><td></td>"
                      "<td></td><td></td><td></td></tr>\r\n");
}

TEST_F(statistics, counts_totals_and_averages) {
  int64_t const nine = local(2026, 3, 10, 9, 0);
  record(nine - 86400, agent41, "", 999, 999, 999);  // yesterday: not counted
  record(nine, agent41, "", 10, 5, 100, 20, 60);
  record(nine + 600, agent41, "", 30, 15, 0, 0, 30);  // answered, no talk
  record(nine + 1200, agent42, "normal", 20, 10, 200, 0, 0);
  for (char const* reason : {"rw", "rr", "hw", "hr", "user", "soap", "other"}) {
    record(nine + 1800, 0, reason, 40, 8, 0);
  }
  take_log();
  auto const r = report();
  EXPECT_EQ(r.at("total_calls"), "10");
  EXPECT_EQ(r.at("redirect_waiting"), "1");
  EXPECT_EQ(r.at("redirect_ringing"), "1");
  EXPECT_EQ(r.at("hangup_waiting"), "1");
  EXPECT_EQ(r.at("hangup_ringing"), "1");
  EXPECT_EQ(r.at("user_interaction"), "1");
  EXPECT_EQ(r.at("reason_soap"), "1");
  // "soap" and unknown reasons count as completed.
  EXPECT_EQ(r.at("total_completed"), "5");
  EXPECT_EQ(r.at("total_ivr"), "01:00");
  EXPECT_EQ(r.at("total_ring"), "00:30");
  EXPECT_EQ(r.at("total_talk"), "05:00");
  EXPECT_EQ(r.at("total_hold"), "00:20");
  EXPECT_EQ(r.at("total_idle"), "01:30");
  // Wait, ring and idle over the three answered records; talk and hold over
  // the two that talked.
  EXPECT_EQ(r.at("avg_ivr"), "00:20");
  EXPECT_EQ(r.at("avg_ring"), "00:10");
  EXPECT_EQ(r.at("avg_idle"), "00:30");
  EXPECT_EQ(r.at("avg_talk"), "02:30");
  EXPECT_EQ(r.at("avg_hold"), "00:10");
  std::string const agents = r.at("agents");
  EXPECT_NE(agents.find("<td>41</td><td>41</td><td></td><td>2</td><td>01:40</td><td>00:20</td>"
                        "<td>01:30</td><td>00:50</td><td>00:10</td><td>00:45</td>"),
            std::string::npos)
      << agents;
  EXPECT_NE(agents.find("<td>42</td><td>42</td><td></td><td>1</td><td>03:20</td>"),
            std::string::npos);
  // The walk stopped at yesterday's record.
  EXPECT_TRUE(has_line(take_log(), "5 Ref day 9, day 10, total acd calls 10"));
}

TEST_F(statistics, milliseconds_round_to_whole_seconds) {
  int const row = record(local(2026, 3, 10, 9, 0), agent41, "", 0, 0, 0);
  tables::cdri.set(row, "dt", "1499");  // 1 s
  tables::cdri.set(row, "di", "1500");  // 2 s
  tables::cdri.set(row, "dh", "4294967296", true);  // beyond 32 bits of ms
  auto const r = report();
  EXPECT_EQ(r.at("total_ivr"), "00:02");
  EXPECT_EQ(r.at("total_talk"), "00:01");
  EXPECT_EQ(r.at("total_hold"), "1193:02:47");
}

TEST_F(statistics, the_report_day) {
  struct {
    int hour, minute;
    int previous_day;
    char const* date;
  } const cases[] = {
      {0, 20, 1, "2026/03/09"},
      {0, 40, 1, "2026/03/10"},
      {0, 20, 0, "2026/03/10"},
  };
  // One record late on the 9th, one early on the 10th.
  record(local(2026, 3, 9, 23, 50), agent41, "", 10, 0, 60);
  record(local(2026, 3, 10, 0, 5), agent41, "", 10, 0, 60);
  record(local(2026, 3, 10, 0, 6), 0, "hw", 10, 0, 0);
  for (auto const& c : cases) {
    now(2026, 3, 10, c.hour, c.minute);
    auto const r = report(c.previous_day);
    EXPECT_EQ(r.at("date"), c.date);
    EXPECT_EQ(r.at("total_calls"), std::string(c.date) == "2026/03/09" ? "1" : "2") << c.date;
  }
}

TEST_F(statistics, a_record_counts_on_the_day_its_talk_ended) {
  // Ends at 23:59:59 on the 9th: a call of the 9th, which ends the walk.
  record(local(2026, 3, 9, 23, 59, 0), agent41, "", 59, 0, 0);
  // Starts at 23:58 on the 9th, ends after midnight: a call of the 10th.
  record(local(2026, 3, 9, 23, 58), agent41, "", 60, 30, 120);
  now(2026, 3, 10, 9, 0);
  auto const r = report(0, 1, "txt");
  EXPECT_EQ(r.at("total_calls"), "1");
  EXPECT_NE(r.at("calls").find("\t00:01\t41\t"), std::string::npos) << r.at("calls");
}

TEST_F(statistics, call_lines_in_text_and_html) {
  int64_t const nine = local(2026, 3, 10, 9, 0);
  record(nine, agent41, "", 10, 5, 65, 0, 20, "\"A&B\" <sip:0301234@a.example>");
  record(nine + 600, 0, "hw", 30, 0, 0, 0, 0, "<sip:@a.example>");
  auto const text = report(0, 1, "txt").at("calls");
  EXPECT_EQ(text,
            "anonymous\t500\t09:10\t\t00:30\t\r\n"
            "A&B (0301234)\t500 (41)\t09:01\t41\t00:10\t00:05\t01:05\t\t00:20\r\n");
  auto const html = report(0, 1, "html").at("calls");
  EXPECT_EQ(html,
            "<tr><td class=\"cText\">anonymous</td><td class=\"cText\">500</td>"
            "<td class=\"cText\">09:10</td><td class=\"cText\"></td><td class=\"cText\">00:30</td>"
            "<td class=\"cText\"></td></tr>\r\n"
            "<tr><td>A&#38;B (0301234)</td><td>500 (41)</td><td>09:01</td><td>41</td>"
            "<td>00:10</td><td>00:05</td><td>01:05</td><td></td><td>00:20</td></tr>\r\n");
}

TEST_F(statistics, login_slots) {
  int const other = make_queue("501");
  int64_t const day = day_start(2026, 3, 10);
  login(agent41, queue, local(2026, 3, 10, 8, 0, 20), local(2026, 3, 10, 12, 0));
  login(agent41, queue, local(2026, 3, 10, 13, 0), 0);
  login(agent41, other, local(2026, 3, 10, 9, 30), local(2026, 3, 10, 10, 0));
  // Open since yesterday: not shown today.
  login(agent42, queue, local(2026, 3, 9, 22, 0), 0);
  EXPECT_EQ(s(acd_login_slots(agent41, queue, day)), "08:00-12:00 13:00- (08:00 / 09:00)");
  EXPECT_EQ(s(acd_login_slots(agent41, other, day)), "09:30-10:00 (00:30 / 00:30)");
  EXPECT_EQ(s(acd_login_slots(agent42, queue, day)), "");
  // A period without start counts from midnight; one ending tomorrow runs
  // to the day's end.
  login(agent42, other, 0, local(2026, 3, 10, 1, 0));
  login(agent42, other, local(2026, 3, 10, 23, 0), local(2026, 3, 11, 2, 0));
  EXPECT_EQ(s(acd_login_slots(agent42, other, day)), "00:00-01:00 23:00-24:00 (02:00 / 24:00)");
  // The agents' rows carry the slots.
  auto const r = report();
  EXPECT_NE(r.at("agents").find("<td>08:00-12:00 13:00- (08:00 / 09:00)</td>"), std::string::npos);
}

TEST_F(statistics, days_with_a_clock_change) {
  // 25 October 2026: clocks go back at 03:00, the day has 25 hours.
  int64_t const day = day_start(2026, 10, 25);
  EXPECT_EQ(day_start(2026, 10, 26) - day, 25 * 3600);
  login(agent41, queue, local(2026, 10, 25, 0, 30), local(2026, 10, 25, 23, 30));
  now(2026, 10, 25, 23, 45);
  EXPECT_EQ(s(acd_login_slots(agent41, queue, day)), "00:30-23:30 (24:00 / 24:00)");
  // A record at 23:40 belongs to the 25th, one at 00:10 too; one at 23:50
  // the day before ends the walk.
  record(local(2026, 10, 24, 23, 50), agent41, "", 0, 0, 60);
  record(local(2026, 10, 25, 0, 10), agent41, "", 0, 0, 60);
  record(local(2026, 10, 25, 23, 40), agent41, "", 0, 0, 60);
  auto r = report();
  EXPECT_EQ(r.at("date"), "2026/10/25");
  EXPECT_EQ(r.at("total_calls"), "2");
  // 29 March 2026: clocks go forward at 02:00, the day has 23 hours.
  EXPECT_EQ(day_start(2026, 3, 30) - day_start(2026, 3, 29), 23 * 3600);
  login(agent42, queue, local(2026, 3, 29, 1, 0), local(2026, 3, 29, 4, 0));
  EXPECT_EQ(s(acd_login_slots(agent42, queue, day_start(2026, 3, 29))),
            "01:00-04:00 (02:00 / 02:00)");
}

}  // namespace
}  // namespace vantrel::testing_acd
