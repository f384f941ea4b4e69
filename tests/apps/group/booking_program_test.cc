// Booked conferences in the running program: bookings written before the
// start read "underway" and "expired" after the first keep-alive run, a
// booking whose status is already right keeps its row file untouched, and
// a booking made over SOAP mails its invitation to a loopback SMTP server,
// where python3 reads the mail and its calendar object.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "config/schema.h"
#include "config/settings.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/program_util.h"
#include "tests/server/sip_program_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

struct seeded {
  int inside = 0;    // pending, inside its window
  int past = 0;      // pending, past its end
  int settled = 0;   // already underway, inside its window
};

int add_booking(int room, int moderator, int64_t start, int64_t end, char const* status) {
  int const row = tables::schedules.create_row(false);
  tables::schedules.set(row, "id", testing_rows::decimal(room));
  tables::schedules.set(row, "moderator", testing_rows::decimal(moderator));
  tables::schedules.set(row, "name", "Seeded");
  tables::schedules.set(row, "upin", std::to_string(500000 + row).c_str());
  tables::schedules.set(row, "mpin", std::to_string(600000 + row).c_str());
  tables::schedules.set(row, "start", std::to_string(start).c_str());
  tables::schedules.set(row, "end", std::to_string(end).c_str());
  tables::schedules.set(row, "status", status);
  tables::schedules.write_row(row, false);
  return row;
}

std::string gmt(std::time_t t, char const* format) {
  std::tm parts{};
  gmtime_r(&t, &parts);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &parts);
  return buf;
}

std::string soap(std::string const& operation) {
  return "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\"><env:Body>" +
         operation + "</env:Body></env:Envelope>";
}

TEST(booking_program, tick_and_invitation) {
  if (!usable() || system("curl --version >/dev/null 2>&1") != 0 ||
      system("/usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root, ip, ss, curl, python3 with aiosmtpd and the built program";
  }
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_login_configuration(f.dir, "");
  std::time_t const now = std::time(nullptr);
  seeded rows;
  login_tables_of(f.dir, [&] {
    int const local = 1;  // localhost
    tables::domains.set(local, "tz", "GMT");
    tables::domains.write_row(local, false);
    int const moderator = tables::user_alias.get(
        tables::user_alias.find2("domain", "1", "name", "100"), "user").to_int();
    int const ext = tables::users.get(moderator, "id").to_int();
    tables::extensions.set(ext, "email_address", "Moderator <mod@example.com>");
    tables::extensions.write_row(ext, false);
    int const room = testing_rows::make_account(local, "800", "conferences");
    int const settings = tables::users.get(room, "id").to_int();
    tables::conferences.set(settings, "type", "scheduled");
    tables::conferences.set(settings, "name", "Board room");
    tables::conferences.write_row(settings, false);
    rows.inside = add_booking(room, moderator, now - 60, now + 3600, "pending");
    rows.past = add_booking(room, moderator, now - 7200, now - 3600, "pending");
    rows.settled = add_booking(room, moderator, now - 60, now + 3600, "underway");
    for (char const* name : {"log_event_app", "log_event_soap", "log_event_email"})
      ctrl_write_setting(setting_index(str(name)), str("9"));
    ctrl_write_setting(setting_index(str("email_global")), str("true"));
    ctrl_write_setting(setting_index(str("email_from")), str("PBX <pbx@localhost>"));
    ctrl_write_setting(setting_index(str("email_smtp")), str("127.0.0.1:2527"));
    (void)save_config();
  });
  auto row_file = [&](int row) { return f.dir + "/schedules/" + std::to_string(row) + ".xml"; };
  // The settled row's file dates from an hour ago: a write would show.
  utimbuf const old_times{now - 3600, now - 3600};
  ASSERT_EQ(utime(row_file(rows.settled).c_str(), &old_times), 0);

  std::string const mail = f.base.path + "/mail";
  mkdir(mail.c_str(), 0700);
  peer_process sink(f,
                    {"/usr/bin/python3", VANTREL_SOURCE_DIR "/tests/fixtures/smtp_sink.py", "--out",
                     mail, "--port", "2527"},
                    f.base.path + "/sink.txt");
  ASSERT_TRUE(sink.wait_for("ready 2527", 30)) << sink.output();
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();

  // A booking over SOAP from a trusted address; its window holds the first
  // keep-alive run.
  std::time_t const start = std::time(nullptr) + 1;
  std::ofstream(f.base.path + "/book.xml") << soap(
      "<ScheduleConference><Extension>100</Extension><Domain>localhost</Domain>"
      "<Room>800</Room><Name>Weekly, ops</Name><Date>" + gmt(start, "%m/%d/%Y") +
      "</Date><StartTime>" + gmt(start, "%H:%M:%S") + "</StartTime><EndTime>" +
      gmt(start, "%H") + ":59:59</EndTime><Participants>guest@example.com;100</Participants>"
      "</ScheduleConference>");
  std::string const answer =
      run("timeout 20 " + f.ns.exec() + "curl -s -m 8 -H 'Content-Type: text/xml' --data-binary @" +
          f.base.path + "/book.xml http://127.0.0.1:8080/");
  size_t const at = answer.find("<Index>");
  ASSERT_NE(at, std::string::npos) << answer;
  int const booked = std::atoi(answer.c_str() + at + 7);
  ASSERT_GT(booked, 0) << answer;

  // Two invitations: the guest and the moderator (account 100).
  std::string const script = f.base.path + "/read_mail.py";
  std::ofstream(script) <<
      "import sys, glob, email\n"
      "from email import policy\n"
      "out = []\n"
      "for path in sorted(glob.glob(sys.argv[1] + '/msg-*.eml')):\n"
      "  m = email.message_from_binary_file(open(path, 'rb'), policy=policy.default)\n"
      "  body = m.get_payload(decode=True)\n"
      "  try:\n"
      "    import icalendar\n"
      "    ev = [c for c in icalendar.Calendar.from_ical(body).walk() if c.name == 'VEVENT'][0]\n"
      "    summary, attendees = str(ev['SUMMARY']), len(ev['ATTENDEE'])\n"
      "  except ImportError:\n"
      "    import re\n"
      "    lines = re.sub(r'\\r?\\n[ \\t]', '', body.decode()).splitlines()\n"
      "    summary = [l[8:].replace('\\\\,', ',') for l in lines if l.startswith('SUMMARY:')][0]\n"
      "    attendees = sum(1 for l in lines if l.startswith(('ATTENDEE;', 'ATTENDEE:')))\n"
      "  out.append('%s|%s|%s|%s|%s|%s' % (m['To'], m.get_content_type(), m.get_param('method'),\n"
      "                                    m['Subject'], summary, attendees))\n"
      "print('\\n'.join(sorted(out)))\n";
  struct stat seen {};
  for (int i = 0; i < 100 && stat((mail + "/msg-2.env").c_str(), &seen) != 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string const mails = run("/usr/bin/python3 " + script + " " + mail + " 2>&1");
  EXPECT_EQ(mails,
            "guest@example.com|text/calendar|REQUEST|Invitation: Weekly, ops|Weekly, ops|2\n"
            "mod@example.com|text/calendar|REQUEST|Invitation: Weekly, ops|Weekly, ops|2\n")
      << sink.output() << program_logs(f.dir);

  // The first keep-alive run comes 10 s after the start.
  auto status_of = [&](int row) { return read_file(row_file(row)); };
  // The run writes its changes in one batch, renamed one by one.
  auto settled = [&] {
    return status_of(rows.inside).find("underway") != std::string::npos &&
           status_of(rows.past).find("expired") != std::string::npos &&
           status_of(booked).find("underway") != std::string::npos;
  };
  for (int i = 0; i < 200 && !settled(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(status_of(rows.inside).find("underway"), std::string::npos);
  EXPECT_NE(status_of(rows.past).find("expired"), std::string::npos);
  EXPECT_NE(status_of(booked).find("underway"), std::string::npos);
  ASSERT_EQ(stat(row_file(rows.settled).c_str(), &seen), 0);
  EXPECT_EQ(seen.st_mtime, now - 3600) << "an unchanged booking was written";
  server.stop(SIGTERM);
}

}  // namespace
}  // namespace vantrel
