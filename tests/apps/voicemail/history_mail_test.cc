// The daily call-history e-mails: the trunk calls of a domain over the 24
// full hours before the current hour (each record in one report only, a
// damaged record passed over), the modes inline / html / txt, and the
// accounts' own reports (extension, group, queue) by the local day. Every
// message is read back by python3's e-mail parser.
#include "apps/voicemail/history_mail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/apps/voicemail/report_fixture.h"

namespace vantrel::testing_mailbox {
namespace {

// 2013-08-18 00:05 UTC; the zones are the system's (GMT).
int64_t const aug18_0005 = 1376784300;
int64_t const aug17 = 1376697600;  // 00:00 UTC

std::string stamp(int64_t seconds, int ms = 0) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03d", static_cast<long long>(seconds), ms);
  return text;
}

bool contains(std::string const& text, std::string const& part) {
  return text.find(part) != std::string::npos;
}

class history_mail_test : public report_test {
 protected:
  // A trunk call record; an empty `connect` for a call never connected.
  int trunk_record(int d, int64_t start, std::string const& connect, std::string const& end,
                   char const* remote = "+4930123") {
    table& t = tables::cdrt;
    int const id = t.create_row(false);
    t.set(id, "s", stamp(start).c_str());
    t.set(id, "c", connect.c_str());
    t.set(id, "e", end.c_str());
    t.set(id, "o", "out");
    t.set(id, "f", "<sip:100@a.example>");
    t.set(id, "t", "<sip:+4930123@a.example;user=phone>");
    t.set(id, "r", remote);
    t.set(id, "l", "100");
    t.set(id, "u", "0.12");
    t.set(id, "i", "1");
    t.set(id, "d", decimal(d), true);
    return id;
  }
  int connected(int64_t start, int seconds) {
    return trunk_record(domain, start, stamp(start + 5, 250), stamp(start + 5 + seconds, 900));
  }
  // An extension call record of the account.
  int extension_record(int account, int64_t start, int seconds, char const* from, bool answered) {
    table& t = tables::cdre;
    int const id = t.create_row(false);
    t.set(id, "u", decimal(account));
    t.set(id, "s", stamp(start).c_str());
    t.set(id, "c", answered ? stamp(start + 2).c_str() : "");
    t.set(id, "e", stamp(start + 2 + seconds).c_str());
    t.set(id, "idle", "30");
    t.set(id, "f", from);
    t.set(id, "t", "<sip:101@a.example>", true);
    return id;
  }
  int group_record(int account, int64_t start, char const* talk_ms) {
    table& t = tables::cdri;
    int const id = t.create_row(false);
    t.set(id, "u", decimal(account));
    t.set(id, "s", stamp(start).c_str());
    t.set(id, "di", "4000");
    t.set(id, "dr", "6000");
    t.set(id, "dt", talk_ms);
    t.set(id, "f", "\"Reception\" <sip:201@a.example>");
    t.set(id, "t", "<sip:300@a.example>", true);
    return id;
  }
  void at(int64_t seconds) { clock_ms() = static_cast<uint64_t>(seconds) * 1000; }
};

TEST_F(history_mail_test, texts_and_window) {
  EXPECT_EQ(history_window_end(aug18_0005), 1376784000);
  EXPECT_EQ(history_window_start(aug18_0005), aug17);
  EXPECT_EQ(history_window_start(1376784000), aug17);  // on the hour itself
  EXPECT_EQ(s(clock_time_text("GMT", aug17 + 7 * 3600 + 5 * 60)), "7:05");
  EXPECT_EQ(s(clock_time_text("GMT", aug17 + 13 * 3600 + 40 * 60)), "13:40");
  struct duration_case {
    int64_t seconds;
    char const* text;
  };
  for (auto const c : {duration_case{0, "00:00"}, {45, "00:45"}, {3599, "59:59"},
                       {3600, "1:00:00"}, {97389, "27:03:09"}, {90000, "25:00:00"}}) {
    EXPECT_EQ(s(duration_text(c.seconds)), c.text) << c.seconds;
  }
  struct time_case {
    char const* text;
    bool ok;
    int64_t ms;
  };
  for (auto const c : {time_case{"1376784300.123", true, 1376784300123}, {"1376784300", true, 1376784300000},
                       {"1376784300.5", true, 1376784300500}, {"", false, 0}, {"x", false, 0},
                       {"13767.84.3", false, 0}, {"-5", false, 0}, {"99999999999999999999", false, 0}}) {
    int64_t ms = 0;
    EXPECT_EQ(record_time_ms(c.text, ms), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
  struct party_case {
    char const* value;
    char const* text;
  };
  for (auto const c : {party_case{"\"Reception\" <sip:201@a.example>", "Reception (201)"},
                       {"\"Reception\" <sip:201@b.example>", "Reception (201@b.example)"},
                       {"\"201\" <sip:201@a.example>", "201"},
                       {"<sip:201@a.example>", "201"},
                       {"<sip:+4930123@gw.example;user=phone>", "+4930123"}}) {
    EXPECT_EQ(s(history_party_text(domain, c.value)), c.text) << c.value;
  }
}

TEST_F(history_mail_test, trunk_calls_of_the_window) {
  int const other = testing_rows::make_domain("b.example");
  trunk_record(domain, aug17 - 1800, stamp(aug17 - 1790), stamp(aug17 - 60));  // before
  int const seven = connected(aug17 + 7 * 3600 + 5 * 60, 3599);
  int const never = trunk_record(domain, aug17 + 9 * 3600, "", stamp(aug17 + 9 * 3600 + 30));
  trunk_record(domain, aug17 + 10 * 3600, stamp(aug17 + 10 * 3600), "damaged");
  connected(aug17 + 12 * 3600, 3600);
  connected(aug17 + 600, 82801);
  trunk_record(other, aug17 + 20 * 3600, stamp(aug17 + 20 * 3600), stamp(aug17 + 20 * 3600 + 9));
  int const late = trunk_record(domain, aug18_0005 - 120, stamp(aug18_0005 - 119),
                                stamp(aug18_0005 - 2 * 60 + 1));  // ends 00:03
  std::vector<int> rows = collect_trunk_records(aug18_0005, 0, domain);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.front(), seven);
  EXPECT_EQ(rows[1], never);
  EXPECT_TRUE(collect_trunk_records(aug18_0005, 2, domain).empty());  // another trunk
  EXPECT_EQ(collect_trunk_records(aug18_0005, 0, 0).size(), 5u);       // every domain
  // The record of 00:03 lands in the next day's report only.
  EXPECT_EQ(collect_trunk_records(aug18_0005 + 86400, 0, domain), std::vector<int>{late});

  at(aug18_0005);
  dom("display", "Alpha");
  email_call_history(0, domain, "ops@a.example; junk", "");
  std::vector<std::string> to;
  std::string const mail = spooled(&to);
  EXPECT_EQ(to, std::vector<std::string>{"<ops@a.example>"});
  EXPECT_TRUE(log_has("Sending CDR email to <ops@a.example>"));
  EXPECT_TRUE(contains(mail, "text/html|Alpha (a.example): Trunk calls of 2013/08/17\n")) << mail;
  EXPECT_TRUE(contains(mail, "<td>7:05</td><td>out</td>")) << mail;
  EXPECT_TRUE(contains(mail, "<td>59:59</td><td>0.12</td>")) << mail;
  EXPECT_TRUE(contains(mail, "<td>1:00:00</td>")) << mail;
  EXPECT_TRUE(contains(mail, "<td>9:00</td><td>out</td>")) << mail;
  EXPECT_TRUE(contains(mail, "<td></td><td>0.12</td>")) << mail;  // never connected
  EXPECT_TRUE(contains(mail, "Alpha: calls through the trunks on 2013/08/17: 4, talking time 25:00:00."))
      << mail;
  EXPECT_FALSE(contains(mail, "<td>20:00</td>")) << mail;  // the other domain's
  EXPECT_FALSE(contains(mail, "<td>0:03</td>")) << mail;   // the current hour's
}

TEST_F(history_mail_test, modes) {
  connected(aug17 + 7 * 3600 + 5 * 60, 65);
  trunk_record(domain, aug17 + 8 * 3600, "", stamp(aug17 + 8 * 3600 + 3), "<30> & co");
  ctrl_write_setting(setting::sys_name, "Lab");
  at(aug18_0005);
  struct mode_case {
    char const* mode;
    std::vector<std::string> expected;
  };
  mode_case const cases[] = {
      {"html",
       {"multipart/mixed|Lab: Trunk calls of 2013/08/17\n  text/html|None|",
        "list of calls is attached",
        "  text/html|None|<html>\\n<table>\\n<tr><td>7:05</td><td>out</td>",
        "<td>&#60;30&#62; &#38; co</td>", "</table>\\n</html>\\n\n"}},
      {"txt",
       {"multipart/mixed|Lab: Trunk calls of 2013/08/17\n",
        "  text/plain|None|7:05\tout\t", "\t100\t01:05\t0.12\\n8:00\tout\t",
        "\t<30> & co\t100\t\t0.12\\n\n"}},
      // Another case of "txt" is no attachment mode: the rows go inline.
      {"TXT",
       {"text/html|Trunk calls of 2013/08/17\n", "<tr><td>7:05</td><td>out</td>",
        "<td>&#60;30&#62; &#38; co</td>"}},
  };
  for (mode_case const& c : cases) {
    SCOPED_TRACE(c.mode);
    email_call_history(0, domain, "ops@a.example", c.mode);
    std::string const mail = spooled();
    for (std::string const& part : c.expected) EXPECT_TRUE(contains(mail, part)) << part << "\n" << mail;
  }
  // No record in the window: the report still goes, empty.
  at(aug18_0005 + 3 * 86400);
  email_call_history(0, domain, "ops@a.example", "");
  EXPECT_TRUE(contains(spooled(), ": 0, talking time 00:00.")) << "empty report";
}

TEST_F(history_mail_test, extension_report_of_the_day) {
  int64_t const seven = aug17 + 7 * 3600 + 5 * 60;
  extension_record(owner, aug17 - 600, 60, "<sip:200@a.example>", true);  // the day before
  extension_record(owner, seven, 65, "\"Reception\" <sip:201@a.example>", true);
  extension_record(owner, seven + 60, 20, "<sip:202@a.example>", false);  // never connected
  extension_record(owner, seven + 3600, 10, "\"Reception\" <sip:201@b.example>", true);
  extension_record(caller, seven, 10, "<sip:999@a.example>", true);  // another account's
  // Starts on the 17th, ends on the 18th.
  int64_t const late = aug17 + 86400 - 60;
  extension_record(owner, late, 120, "\"201\" <sip:201@a.example>", true);

  ext(owner, "email_address", "");
  at(aug18_0005);
  email_account_history(domain, owner, "ann@a.example; junk", 1, "txt");
  std::vector<std::string> to;
  std::string const mail = spooled(&to);
  EXPECT_EQ(to, std::vector<std::string>{"<ann@a.example>"});
  EXPECT_TRUE(contains(mail, "multipart/mixed|101@a.example: Your calls of 2013/08/17\n")) << mail;
  EXPECT_TRUE(contains(mail, "  text/plain|None|08:05\tReception (201@b.example)\t101\t00:10\\n"
                             "07:05\tReception (201)\t101\t01:05\\n\n"))
      << mail;
  EXPECT_TRUE(contains(mail, "101: connected calls on 2013/08/17: 2, talking time 01:15, idle time 01:00."))
      << mail;

  // The next day's report has the call across midnight.
  at(aug18_0005 + 86400);
  email_account_history(domain, owner, "ann@a.example", 1, "");
  std::string const next = spooled();
  EXPECT_TRUE(contains(next, "<tr><td>23:59</td><td>201</td><td>101</td><td>02:00</td></tr>")) << next;
  EXPECT_TRUE(contains(next, "2013/08/18: 1, talking time 02:00")) << next;

  // An account with its own time of day gets nothing at midnight.
  tables::users.set(owner, "cdr_time", "08:30", true);
  email_account_history(domain, owner, "ann@a.example", 1, "");
  EXPECT_EQ(spooled(), "");
  email_account_history(domain, owner, "ann@a.example", 0, "");
  EXPECT_TRUE(contains(spooled(), "Your calls of 2013/08/18"));
}

TEST_F(history_mail_test, group_report_lists_unanswered_calls) {
  int const group = testing_rows::make_account(domain, "300", "hunts");
  int64_t const seven = aug17 + 7 * 3600 + 5 * 60;
  group_record(group, seven, "0");
  group_record(group, seven + 60, "65000");
  // Waiting and ringing take ten seconds: this one ends after midnight.
  group_record(group, aug17 + 86400 - 5, "0");
  at(aug18_0005);
  email_account_history(domain, group, "ops@a.example", 1, "html");
  std::string const mail = spooled();
  EXPECT_TRUE(contains(mail, "multipart/mixed|300@a.example: Group calls of 2013/08/17\n")) << mail;
  EXPECT_TRUE(contains(mail, "<html>\\n<table>\\n"
                             "<tr><td>07:06</td><td>Reception (201)</td><td>300</td><td>01:05</td></tr>\\n"
                             "<tr><td>07:05</td><td>Reception (201)</td><td>300</td><td>00:00</td></tr>\\n"
                             "</table>"))
      << mail;
  EXPECT_TRUE(contains(mail, "2013/08/17: 2, talking time 01:05.")) << mail;
}

std::vector<std::string>& statistics_calls() {
  static std::vector<std::string> list;
  return list;
}
void record_statistics(int queue, std::map<str, str>& values, int previous_day, int with_calls,
                       str const& format) {
  statistics_calls().push_back(std::to_string(queue) + " " + std::to_string(previous_day) + " " +
                               std::to_string(with_calls) + " " + s(format));
  values["date"] = "2013/08/17";
  values["total_calls"] = "2";
  values["calls"] = format == "txt" ? "07:05\t201\r\n" : "<tr><td>07:05</td><td>201</td></tr>\r\n";
}

TEST_F(history_mail_test, queue_report_takes_the_queue_figures) {
  install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::acd_statistics, &record_statistics);
  statistics_calls().clear();
  int const queue = testing_rows::make_account(domain, "400", "acds");
  at(aug18_0005);
  email_account_history(domain, queue, "", 1, "");  // no recipients: nothing at all
  EXPECT_TRUE(statistics_calls().empty());
  struct queue_case {
    char const* display;
    char const* mode;
    std::vector<std::string> expected;
  };
  queue_case const cases[] = {
      {"", "", {"text/html|Queue 400 on 2013/08/17\n", "<tr><td>07:05</td><td>201</td></tr>"}},
      {"Sales", "txt", {"multipart/mixed|Queue Sales on 2013/08/17\n", "  text/plain|None|07:05\t201\\n\n"}},
      {"Sales", "html",
       {"  text/html|None|<html>\\n<table>\\n<tr><td>07:05</td><td>201</td></tr>\\n</table>\\n</html>\\n\n"}},
  };
  for (queue_case const& c : cases) {
    SCOPED_TRACE(c.mode);
    tables::acds.set(tables::users.get(queue, "id").to_int(), "display", c.display, true);
    email_account_history(domain, queue, "ops@a.example", 1, c.mode);
    std::string const mail = spooled();
    for (std::string const& part : c.expected) EXPECT_TRUE(contains(mail, part)) << part << "\n" << mail;
  }
  EXPECT_EQ(statistics_calls().at(0), std::to_string(queue) + " 1 1 ");
  EXPECT_TRUE(log_has("Sending queue email to <ops@a.example>"));
  // A domain name in front of the title when the domain has one.
  dom("display", "Alpha");
  email_queue_report(queue, "ops@a.example", "");
  EXPECT_TRUE(contains(spooled(), "text/html|Alpha: Queue Sales on 2013/08/17\n"));
}

}  // namespace
}  // namespace vantrel::testing_mailbox
