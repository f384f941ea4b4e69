// The status line and the log and diagnostic views: the texts of the
// status commands over installed counters, the uptime on a stepped clock,
// the resolver list from a file of our own, the log paragraphs byte for
// byte, and who may see the system log, a domain's log and the call legs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "config/schema.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "net/resolv_conf.h"
#include "server/hooks.h"
#include "server/startup.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/templates_test_util.h"
#include "web/templates/internal/status_text.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_templates::joined;
using testing_templates::log_count;
using testing_templates::s;

uint32_t connected_calls() { return 7; }
uint32_t unconnected_calls() { return 2; }
uint32_t sent_packets() { return 0x80000005u; }  // past 2^31: shown negative
uint32_t received_packets() { return 12; }
uint32_t mails_sent() { return 1; }
uint32_t mails_failed() { return 0; }
uint32_t last_mail_failed = 0;
uint32_t mail_last_failed() { return last_mail_failed; }

class web_templates_status_views : public ::testing::Test {
 protected:
  web_templates_status_views() {
    domain_ = testing_rows::make_domain("pbx.example");
    other_domain_ = testing_rows::make_domain("other.example");
    call_control_hook.install(
        {.calls_unconnected = unconnected_calls, .calls_connected = connected_calls});
    sip_transport_hook.install(
        {.sip_packets_received = received_packets, .sip_packets_sent = sent_packets});
    clients_hook.install({.emails_sent = mails_sent,
                          .emails_failed = mails_failed,
                          .email_last_failed = mail_last_failed});
    last_mail_failed = 0;
  }
  ~web_templates_status_views() override {
    call_control_hook.reset();
    sip_transport_hook.reset();
    clients_hook.reset();
  }
  // Expands the text for a session of the type (none for -1) whose page
  // variable "domain" is `domain` (the fixture's by default).
  std::string expand(std::string const& text, int type, int domain = -1) {
    http_request request;
    if (type >= 0) {
      request.session_id = testing_templates::add_session(
          static_cast<session::session_t>(type),
          {{str("domain"), decimal(domain < 0 ? domain_ : domain)}});
    }
    expand_template(request, str(text.c_str()), str("status.htm"));
    return joined(request.body_parts);
  }

  testing_templates::templates_env env;
  int domain_ = 0;
  int other_domain_ = 0;
};

TEST_F(web_templates_status_views, status_line_texts) {
  testing_rows::make_account(domain_, "100");
  bool found = false;
  for (auto const& [key, text] : {std::pair<char const*, char const*>{"Sent", "Sent:"},
                                  {"Failed", "failed:"},
                                  {"Error", " (last failed)"}})
    dict_find(str(), str(key), str("en"), true, found) = str(text);
  last_mail_failed = 0;
  struct {
    char const* tag;
    char const* expected;
  } const cases[] = {
      {"{ssi version}", "5.1.1 (PowerMac)"},
      {"{ssi copyright}", "\xC2\xA9"},
      {"{ssi dom_statistics}", "Total Domains: 2, Total Accounts: 1"},
      {"{ssi callstat}", "Total 7/2, Active 0/0 Calls"},
      {"{ssi packet_stat}", "Tx: -2147483643 Rx: 12"},
      {"{ssi emailstat Sent Failed Error}", "Sent: 1 failed: 0"},
      {"{ssi reset_ip_cache}", ""},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(expand(c.tag, session::administrator), c.expected) << c.tag;
  }
  last_mail_failed = 1;
  EXPECT_EQ(expand("{ssi emailstat Sent Failed Error}", session::administrator),
            "Sent: 1 failed: 0 (last failed)");
}

TEST_F(web_templates_status_views, build_texts) {
  EXPECT_EQ(s(build_date_text("Aug  7 2013", "07:00:11")), "Aug 7 2013 07:00:11");
  EXPECT_EQ(s(build_date_text("Aug 17 2013", "07:00:11")), "Aug 17 2013 07:00:11");
  EXPECT_EQ(s(copyright_span_text("Mar  3 2031")), "\xC2\xA9 2026-2031");
  std::string const build = expand("{ssi build_date}", session::administrator);
  EXPECT_EQ(build.find("  "), std::string::npos) << build;
  EXPECT_EQ(build.size() >= 19 && build.size() <= 20, true) << build;
  EXPECT_EQ(expand("{ssi copyright2}", session::administrator).rfind("\xC2\xA9 2026-", 0), 0u);
}

TEST_F(web_templates_status_views, uptime_on_a_stepped_clock) {
  time_date_struct local;
  local.year = 2013, local.month = 8, local.day = 7, local.hour = 7, local.minute = 0,
  local.second = 11;
  EXPECT_EQ(s(uptime_head_text(local, 0)), "2013/8/7 07:00:11 (uptime: 0 days 00:00:00)");
  EXPECT_EQ(s(uptime_head_text(local, 90061)), "2013/8/7 07:00:11 (uptime: 1 days 01:01:01)");

  rtimestamp const saved = start_time;
  freeze_monotonic_clock_for_tests(true);
  start_time = rtimestamp::now();
  advance_monotonic_clock_for_tests(sec_to_ns(90061));
  std::string const line = expand("{ssi uptime}", session::administrator);
  freeze_monotonic_clock_for_tests(false);
  start_time = saved;
  EXPECT_NE(line.find(" (uptime: 1 days 01:01:01) ("), std::string::npos) << line;
  EXPECT_NE(line.find(") WAV cache: "), std::string::npos) << line;
}

TEST_F(web_templates_status_views, host_facts) {
  char folder[1024];
  ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
  EXPECT_EQ(expand("{ssi cwd}", session::administrator), folder);

  // The free share as df reports it, within one percent.
  std::string const percent = expand("{ssi fsstat}", session::administrator);
  ASSERT_FALSE(percent.empty());
  EXPECT_EQ(percent.back(), '%');
  FILE* df = popen("df --output=avail,size -B1 . | tail -1", "r");
  ASSERT_NE(df, nullptr);
  unsigned long long avail = 0, size = 0;
  ASSERT_EQ(fscanf(df, "%llu %llu", &avail, &size), 2);
  pclose(df);
  double const expected = 100.0 * static_cast<double>(avail) / static_cast<double>(size);
  EXPECT_NEAR(std::stod(percent), expected, 1.0);

  str const saved = get_resolv_conf_path();
  std::ofstream("resolv.conf") << "nameserver 192.0.2.53\nnameserver 2001:db8::53\n";
  set_resolv_conf_path(str("resolv.conf"));
  EXPECT_EQ(expand("{ssi dns_servers}", session::administrator), "192.0.2.53 2001:db8::53");
  std::ofstream("resolv.conf") << "search example.org\n";
  set_resolv_conf_path(str("resolv.conf"));
  EXPECT_EQ(expand("{ssi dns_servers}", session::administrator), "No DNS Servers available");
  set_resolv_conf_path(saved);
}

TEST_F(web_templates_status_views, nothing_without_a_session) {
  for (char const* tag : {"{ssi packet_stat}", "{ssi callstat}"}) {
    testing_templates::fresh_log();
    EXPECT_EQ(expand(tag, -1), "") << tag;
    EXPECT_EQ(log_count("Need a session"), 1) << tag;
  }
}

TEST_F(web_templates_status_views, log_paragraph) {
  log_domain::log_entry entry;
  entry.level = 3;
  entry.time = atimestamp(1376722811u);  // 2013-08-17 07:00:11 UTC
  entry.message = str("a<b");
  EXPECT_EQ(s(log_paragraphs(entry, str("GMT"))),
            "<p class=\"logText\">[3]&nbsp;2013/08/17&nbsp;07:00:11: a&#60;b</p>\r\n");
  // A logged text that quotes a template tag is not one on the page.
  entry.message = str("check {ssi load x}");
  EXPECT_EQ(s(log_paragraphs(entry, str("GMT"))),
            "<p class=\"logText\">[3]&nbsp;2013/08/17&nbsp;07:00:11: check &#123;ssi load x}</p>\r\n");
  entry.message = str("a<b");
  entry.extra = str("x&y");
  EXPECT_EQ(s(log_paragraphs(entry, str("GMT"))),
            "<p class=\"logText\">[3]&nbsp;2013/08/17&nbsp;07:00:11: a&#60;b</p>\r\n"
            "<p class=\"attachmentText\">x&#38;y</p>\r\n");
}

// Who sees which log: the system log only administrators, a domain's log
// those who administer the domain; a refusal shows nothing and is logged
// like an unknown command.
TEST_F(web_templates_status_views, log_views_by_session) {
  testing_templates::fresh_log(domain_);
  clear_log(other_domain_);
  set_domain_log_length(domain_, 50);
  log_add_message(log_general, 2, domain_, str("tenant line"));
  struct {
    char const* tag;
    int type;
    int domain;  // -1: the fixture's
    char const* shown;  // nullptr: nothing, logged as unknown
  } const cases[] = {
      {"{ssi dlog}", session::domain, -1, "tenant line"},
      {"{ssi dlog}", session::administrator, -1, "tenant line"},
      {"{ssi dlog}", session::user, -1, nullptr},
      {"{ssi rlog}", session::domain, -1, nullptr},
      {"{ssi rlog}", session::user, -1, nullptr},
      {"{ssi call_ports}", session::user, -1, nullptr},
      {"{ssi buckets}", session::domain, -1, nullptr},
      {"{ssi get_column users name}", session::domain, -1, nullptr},
  };
  for (auto const& c : cases) {
    testing_templates::fresh_log();
    std::string const out = expand(c.tag, c.type, c.domain);
    if (c.shown) {
      EXPECT_NE(out.find(c.shown), std::string::npos) << c.tag << " " << c.type;
    } else {
      EXPECT_EQ(out, "") << c.tag << " " << c.type;
      EXPECT_EQ(log_count("Unknown SSI command"), 1) << c.tag << " " << c.type;
    }
  }
  // A silent domain's log is empty.
  EXPECT_EQ(expand("{ssi dlog}", session::administrator, other_domain_), "");
  EXPECT_EQ(expand("{ssi dlog}", session::domain, other_domain_), "");

  testing_templates::fresh_log();
  log_add_message(log_general, 1, 0, str("system <line>"));
  std::string const system = expand("{ssi rlog}", session::administrator);
  EXPECT_NE(system.find("]&nbsp;"), std::string::npos) << system;
  EXPECT_NE(system.find(": system &#60;line&#62;</p>\r\n"), std::string::npos) << system;
}

TEST_F(web_templates_status_views, audio_cache_rows) {
  EXPECT_EQ(s(audio_cache_rows(str(), str("status.htm"))), "");
  EXPECT_EQ(expand("{ssi audio_cache_files}", session::administrator), "");
  std::string const rows = s(audio_cache_rows(str("z.wav, a&b<.wav"), str("status.htm")));
  std::string const row_head =
      "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" "
      "onMouseOut=\"this.className='normal'\">";
  EXPECT_EQ(rows,
            row_head +
                "<td></td><td class=\"cText\">a&#38;b&#60;.wav</td><td><a "
                "href=\"status.htm?clear_wavcache=true&file=a&#38;b&#60;.wav\" "
                "onclick=\"return confirm_clear();\"><img src=\"img/delete.gif\"></a></td></tr>\r\n" +
                row_head +
                "<td></td><td class=\"cText\">z.wav</td><td><a "
                "href=\"status.htm?clear_wavcache=true&file=z.wav\" "
                "onclick=\"return confirm_clear();\"><img src=\"img/delete.gif\"></a></td></tr>\r\n");
}

}  // namespace
}  // namespace vantrel
