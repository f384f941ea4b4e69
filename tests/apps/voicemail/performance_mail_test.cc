// The performance e-mail: its figures, the six parts (the page and the five
// graphs, each a picture `identify` reads), and no e-mail without the
// system's sender.
#include "apps/voicemail/performance_mail.h"

#include <gtest/gtest.h>

#include <string>

#include "server/bmp_image.h"
#include "tests/apps/voicemail/report_fixture.h"

namespace vantrel::testing_mailbox {
namespace {

str graph(int width) {
  bmp_image image;
  image.create(width, 20, 4);
  image.set_color(1, 0, 0, 255);
  image.horizontal_line(0, 5, 1, width);
  return image.write();
}

uint32_t sent() { return 7; }
uint32_t failed() { return 1; }
uint32_t packets_out() { return 5; }
uint32_t packets_in() { return 12; }

class performance_mail_test : public report_test {};

TEST_F(performance_mail_test, figures) {
  struct uptime_case {
    int64_t seconds;
    char const* text;
  };
  for (auto const c : {uptime_case{86400 + 2 * 3600 + 3 * 60 + 4, "1 02:03:04"}, {59, "0 00:00:59"},
                       {-3, "0 00:00:00"}}) {
    EXPECT_EQ(s(uptime_text(c.seconds)), c.text);
  }
  EXPECT_EQ(s(memory_text(5767168)), "5MB ");
  EXPECT_EQ(s(memory_text(1048575)), "0MB ");
  EXPECT_TRUE(s(sessions_stat_text()).rfind("Sessions: 0; Threads: SIP=", 0) == 0);
}

TEST_F(performance_mail_test, six_parts_to_each_recipient) {
  install_entry(clients_hook, &clients_hooks::emails_sent, &sent);
  install_entry(clients_hook, &clients_hooks::emails_failed, &failed);
  sip_transport_hooks transport = sip_transport_hook.installed();
  transport.sip_packets_sent = packets_out;
  transport.sip_packets_received = packets_in;
  sip_transport_hook.install(transport);
  ctrl_write_setting(setting::sys_name, "Lab");
  clock_ms() = 1376784300000ull;  // 00:05 on 18 August 2013
  // An empty graph is still a part of its own.
  email_performance("ops@example.com; junk;Ann <ann@example.com>", graph(240), graph(240),
                    graph(240), str(), graph(100));
  std::vector<std::string> to;
  std::string const mail = spooled(&to);
  sip_transport_hook.reset();
  EXPECT_EQ(to, (std::vector<std::string>{"<ops@example.com>", "<ann@example.com>"}));
  EXPECT_TRUE(log_has("Sending performance email to Ann<ann@example.com>"));
  size_t const first = mail.find("multipart/related|Lab: Performance report of 2013/08/17\n");
  ASSERT_NE(first, std::string::npos) << mail;
  std::string const one = mail.substr(first, mail.find("multipart/related", first + 1) - first);
  EXPECT_TRUE(one.find("  text/html|None|") != std::string::npos) << one;
  // The record tables keep rows of earlier tests; the fixture has one call
  // and one leg.
  std::string const calls = "0/0 (CDR: " + std::to_string(tables::cdrt.size()) + "/" +
                            std::to_string(tables::cdre.size()) + "/" +
                            std::to_string(tables::cdri.size()) + ") 1/1 Calls";
  for (std::string const& part :
       {std::string("<td>Tx: 5 Rx: 12</td>"), std::string("<td>7 / 1</td>"),
        std::string("(Linux x86-64), built "), std::string("src=\"cid:mos.bmp\""),
        "<td>" + calls + "</td>", std::string("<p>Lab</p>")}) {
    EXPECT_TRUE(one.find(part) != std::string::npos) << part << "\n" << one;
  }
  for (std::string const part : {"  image/bmp|<performance.bmp>|BMP3 240x20", "  image/bmp|<calls.bmp>|BMP3 240x20",
                                 "  image/bmp|<registrations.bmp>|BMP3 240x20", "  image/bmp|<mos.bmp>|\n",
                                 "  image/bmp|<traffic.bmp>|BMP3 100x20"}) {
    EXPECT_TRUE(one.find(part) != std::string::npos) << part << "\n" << one;
  }
  int parts = 0;
  for (size_t at = one.find("\n  "); at != std::string::npos; at = one.find("\n  ", at + 1)) ++parts;
  EXPECT_EQ(parts, 6) << one;
}

TEST_F(performance_mail_test, nothing_without_the_system_sender) {
  ctrl_write_setting(setting::email_from, "");
  email_performance("ops@example.com", graph(10), graph(10), graph(10), graph(10), graph(10));
  EXPECT_EQ(spooled(), "");
  EXPECT_TRUE(log_has("No from address for sending performance email"));
}

}  // namespace
}  // namespace vantrel::testing_mailbox
