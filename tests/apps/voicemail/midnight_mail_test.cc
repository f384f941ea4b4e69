// The midnight pass of the server's daily jobs on a stepped job clock, in
// this process: a domain's call history, its status report to the hosting
// provider and an extension's own call report leave the spool and reach a
// python3 SMTP server (private network namespace); a second pass in the
// same night sends nothing again.
#include <gtest/gtest.h>

#include <string>

#include "clients/email_delivery.h"
#include "server/job_clock.h"
#include "server/midnight.h"
#include "tests/apps/voicemail/report_fixture.h"
#include "tests/fixtures/smtp_sink.h"
#include "tests/server/netns.h"

namespace vantrel::testing_mailbox {
namespace {

// 2013-08-18 00:00:20 UTC, inside the midnight window of GMT.
int64_t job_now = 1376784020;
int64_t stepped_clock() { return job_now; }
void no_sleep(int) {}

class midnight_mail_test : public report_test {
 protected:
  void TearDown() override {
    job_clock = system_job_clock;
    midnight_sleep = saved_sleep;
    report_test::TearDown();
  }
  void (*saved_sleep)(int) = midnight_sleep;
  testing_support::thread_in_netns ns;
};

TEST_F(midnight_mail_test, pass_mails_reach_the_smtp_server) {
  if (!ns.entered()) GTEST_SKIP() << "needs root and ip netns";
  testing_smtp::smtp_sink sink({});
  ASSERT_GT(sink.port, 0);
  ctrl_write_setting(setting::email_smtp, str(sink.server().c_str()));
  ctrl_write_setting(setting::hosted_email_address, "Hoster <hoster@example.com>");
  dom("email_smtp", sink.server().c_str());
  dom("email_cdr", "history@a.example");
  tables::users.set(owner, "email_cdr", "ann@a.example", true);
  int64_t const seven = 1376697600 + 7 * 3600 + 5 * 60;  // 17 August, 07:05
  table& t = tables::cdrt;
  int const row = t.create_row(false);
  t.set(row, "s", decimal(static_cast<int>(seven)));
  t.set(row, "c", decimal(static_cast<int>(seven + 3)));
  t.set(row, "e", decimal(static_cast<int>(seven + 63)));
  t.set(row, "o", "in");
  t.set(row, "d", decimal(domain), true);
  int const cdr_row = tables::cdre.create_row(false);
  tables::cdre.set(cdr_row, "u", decimal(owner));
  tables::cdre.set(cdr_row, "s", decimal(static_cast<int>(seven)));
  tables::cdre.set(cdr_row, "c", decimal(static_cast<int>(seven + 1)));
  tables::cdre.set(cdr_row, "e", decimal(static_cast<int>(seven + 46)));
  tables::cdre.set(cdr_row, "f", "\"Reception\" <sip:201@a.example>");
  tables::cdre.set(cdr_row, "t", "<sip:101@a.example>", true);

  job_clock = stepped_clock;
  midnight_sleep = no_sleep;
  clock_ms() = static_cast<uint64_t>(job_now) * 1000;
  reset_midnight_memory();
  EXPECT_EQ(domain_midnight_events(), 3);  // one yield after each mail
  job_now += 600;
  EXPECT_EQ(domain_midnight_events(), 0);
  ctrl_run_mutex.unlock("test", __LINE__);
  int const attempts = deliver_spool();
  ctrl_run_mutex.lock("test", __LINE__);
  EXPECT_EQ(attempts, 3);

  auto const got = sink.messages();
  ASSERT_EQ(got.size(), 3u);
  std::string files;
  for (size_t i = 0; i < got.size(); ++i) {
    std::string const name = "s" + std::to_string(i) + ".eml";
    testing_python::write_text(name, got[i].first);
    files += " " + name;
  }
  EXPECT_EQ(got[0].second, "from pbx@a.example\nto history@a.example\nuser \n");
  EXPECT_EQ(got[1].second, "from pbx@example.com\nto hoster@example.com\nuser \n");
  EXPECT_EQ(got[2].second, "from pbx@a.example\nto ann@a.example\nuser \n");
  std::string const read = testing_python::run_python(report_script, files.substr(1));
  for (std::string const part :
       {"text/html|Trunk calls of 2013/08/17\n", "<tr><td>7:05</td><td>in</td>", "<td>01:00</td>",
        "multipart/mixed|Status of a.example\n",
        "  text/plain|None|Please find the attached text file for the accounts & registration "
        "status on 2013/08/17\n",
        "Domain Name: a.example\\n\\nTotal: 2\\n\\nExtensions: 2\\n",
        "text/html|101@a.example: Your calls of 2013/08/17\n",
        "<tr><td>07:05</td><td>Reception (201)</td><td>101</td><td>00:45</td></tr>"}) {
    EXPECT_TRUE(read.find(part) != std::string::npos) << part << "\n" << read;
  }
}

}  // namespace
}  // namespace vantrel::testing_mailbox
