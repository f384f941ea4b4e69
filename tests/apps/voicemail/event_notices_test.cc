// Notices of system events: who gets an e-mail and who an SMS for each
// choice and domain, the SMS texts and numbers as the gateway sees them,
// the gateway of a domain, and the engine's AdminEmail events.
#include "apps/voicemail/event_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/voicemail/install.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/dispatch.h"
#include "engine_control/install.h"
#include "engine_control/queues.h"
#include "engine_control/security.h"
#include "server/hooks.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::s;

// What left: "mail <to> <subject>" and "get <url>", in order.
std::vector<std::string>& notice_sends() {
  static std::vector<std::string> list;
  return list;
}

int record_notice_mail(int, str const&, str const& to, str const&, str const&, str const&,
                email_headers const& headers) {
  std::string subject;
  for (namepair const& h : headers) {
    if (h.name == "Subject") subject = s(h.value);
  }
  notice_sends().push_back("mail " + s(to) + " " + subject);
  return 1;
}

void record_notice_get(int, str const&, str const& url, void (*)(str const&, int, str const&)) {
  notice_sends().push_back("get " + s(url));
}

class event_notices : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    clear_soap_queues();
    clients_hook.install({.http_client_get_url = record_notice_get, .send_email = record_notice_mail});
    notice_sends().clear();
    testing_config::start_log_capture();
    ctrl_write_setting(setting::email_from, "pbx@example.com");
    ctrl_write_setting(setting::sms_adr, "http://gw.example/sms?to={to}&text={text}");
    ctrl_write_setting(setting::email_list_performance, "list@example.com");
    ctrl_write_setting(setting::sms_admin, "+999");
    ctrl_write_setting(setting::sys_name, "Office");
    alpha = testing_rows::make_domain("a.example");
    tables::domains.set(alpha, "display", "Alpha", true);
    beta = testing_rows::make_domain("b.example");
    admin("", "sys@example.com", "+111");
    admin("", "", "+222");
    admin(std::to_string(alpha), "a1@example.com", "+333");
    admin(std::to_string(alpha), "", "+444");
    admin(std::to_string(beta), "b1@example.com", "+555");
  }
  void TearDown() override {
    clients_hook.reset();
    notice_hook.reset();
    clear_soap_queues();
  }
  static void admin(std::string const& domain, char const* email, char const* phone) {
    int const row = tables::admins.create_row(false);
    tables::admins.set(row, "name", "admin");
    tables::admins.set(row, "domain", domain.c_str());
    tables::admins.set(row, "email", email);
    tables::admins.set(row, "phone", phone, true);
  }
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int alpha = 0, beta = 0;
};

std::string mail(char const* to) { return std::string("mail <") + to + "> Office: Trunk"; }
std::string sms(char const* number, char const* text) {
  return std::string("get http://gw.example/sms?to=%2b") + number + "&text=" + text;
}

TEST_F(event_notices, recipients_by_choice_domain_and_administrator) {
  // "Office" precedes the system's SMS, an administrator's own domain's
  // display name theirs; the second system administrator has no e-mail.
  std::string const list = mail("list@example.com"), sys = mail("sys@example.com"),
                    a1 = mail("a1@example.com"), b1 = mail("b1@example.com");
  std::string const sys_sms = sms("999", "Office%3a+up"), s111 = sms("111", "up"),
                    s222 = sms("222", "up"), s333 = sms("333", "Alpha%3a+up"),
                    s444 = sms("444", "Alpha%3a+up"), s555 = sms("555", "up");
  struct row {
    char const* choice;
    int domain;  // 1: alpha, 2: beta
    std::vector<std::string> expected;
  } const rows[] = {
      {"false", -1, {}},
      {"true", 0, {list, sys_sms, sys, s111}},
      {"", 1, {list, sys_sms, sys, s111, a1, s333}},
      {"true", -1, {list, sys_sms, sys, s111, a1, s333, b1, s555}},
      {"email", 0, {list, sys}},
      {"email", -1, {list, sys, a1, b1}},
      {"sms", 0, {sys_sms, s111, s222}},
      {"sms", 1, {sys_sms, s111, s222, s333, s444}},
      {"sms", -1, {sys_sms, s111, s222, s333, s444, s555}},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.choice) + " " + std::to_string(r.domain));
    notice_sends().clear();
    ctrl_write_setting(setting::email_trunk_change, r.choice);
    int const domain = r.domain == 1 ? alpha : r.domain == 2 ? beta : r.domain;
    send_event_notification(domain, setting::email_trunk_change, "Trunk", "up", "");
    EXPECT_EQ(notice_sends(), r.expected);
  }
}

TEST_F(event_notices, sms_text_and_number_variables) {
  std::string const euros70 = [] {
    std::string out;
    for (int i = 0; i < 70; i++) out += "%e2%82%ac";
    return out;
  }();
  struct row {
    std::string text;
    std::string gsm, iso, utf;  // empty: not checked
  } const rows[] = {
      // 140 of 200 GSM characters; a euro sign costs two.
      {std::string(200, 'a'), std::string(140, 'a'), std::string(140, 'a'), ""},
      {[] { std::string t; for (int i = 0; i < 100; i++) t += "\xe2\x82\xac"; return t; }(),
       euros70, "", ""},
      // Outside the alphabet: 70 characters, otherwise unchanged.
      {"\"" + std::string(100, 'a'), "%22" + std::string(69, 'a'), "", ""},
      {"Gr\xc3\xbc\xc3\x9f" "e", "Gr%c3%bc%c3%9fe", "Gr%fc%dfe", "470072" "00fc00df006500"},
      {"\xe2\x82\xac", "%e2%82%ac", "%3f", "ac20"},
      {"A", "A", "A", "4100"},
      // A character beyond U+FFFF is dropped from all three.
      {"a\xf0\x9f\x98\x80" "b", "ab", "ab", "61006200"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.text.substr(0, 12));
    sms_variables v;
    sms_text_variables(v, str(r.text.c_str()));
    EXPECT_EQ(s(v["text"]), r.gsm);
    if (!r.iso.empty()) {
      EXPECT_EQ(s(v["text-iso"]), r.iso);
    }
    if (!r.utf.empty()) {
      EXPECT_EQ(s(v["text-utf"]), r.utf);
    }
  }
  // UTF-16 stops at 140 bytes.
  sms_variables v;
  sms_text_variables(v, str(std::string(200, 'b').c_str()));
  EXPECT_EQ(v["text-utf"].length(), 280);
  EXPECT_EQ(v["text-iso"].length(), 140);

  sms_number_variables(alpha, "+4989123456", v);
  EXPECT_EQ(s(v["to"]), "%2b4989123456");
  EXPECT_EQ(s(v["to-e164"]), "4989123456");
  sms_number_variables(alpha, "123", v);
  EXPECT_EQ(s(v["to-e164"]), "123");
}

TEST_F(event_notices, domain_gateway_wins_and_each_number_gets_its_request) {
  tables::domains.set(alpha, "sms_adr", "http://own.example/{to-e164}/{text}", true);
  EXPECT_EQ(s(sms_gateway_url(alpha)), "http://own.example/{to-e164}/{text}");
  EXPECT_EQ(s(sms_gateway_url(beta)), "http://gw.example/sms?to={to}&text={text}");
  EXPECT_EQ(s(sms_gateway_url(0)), "http://gw.example/sms?to={to}&text={text}");
  send_sms(alpha, "+4911  +4922", "hi there");
  send_sms(beta, "", "nobody");
  EXPECT_EQ(notice_sends(), (std::vector<std::string>{"get http://own.example/4911/hi+there",
                                              "get http://own.example/4922/hi+there"}));
  notice_sends().clear();
  ctrl_write_setting(setting::sms_adr, "");
  send_sms(beta, "+4911", "no gateway");
  EXPECT_TRUE(notice_sends().empty());

  // An account's cell phones get every non-empty "sms" entry, which leaves
  // the list; without a gateway the list is left alone.
  int const account = testing_rows::make_account(alpha, "101");
  for (char const* number : {"+4933", "+4944"}) {
    int const row = tables::cells.create_row(false);
    tables::cells.set(row, "number", number);
    tables::cells.set(row, "user", std::to_string(account).c_str(), true);
  }
  email_headers headers{{"sms", "first"}, {"Subject", "x"}, {"sms", ""}, {"sms", "second"}};
  send_sms_to_cell_phones(account, headers);
  EXPECT_EQ(notice_sends(), (std::vector<std::string>{
                        "get http://own.example/4933/first", "get http://own.example/4944/first",
                        "get http://own.example/4933/second", "get http://own.example/4944/second"}));
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(s(headers[1].name), "sms");
  tables::domains.set(alpha, "sms_adr", "", true);
  email_headers kept{{"sms", "first"}};
  send_sms_to_cell_phones(account, kept);
  EXPECT_EQ(kept.size(), 1u);
}

TEST_F(event_notices, engine_admin_email_events_reach_the_administrators) {
  install_engine_control_hooks();
  install_apps_voicemail_hooks();
  ctrl_write_setting(setting::sms_adr, "");
  ctrl_write_setting(setting::email_rtp_timeout, "email");
  ctrl_write_setting(setting::email_bye_no_media, "false");
  out_admin_email(0, "email_cpu_limit", "CPU Limit", "load", "");
  out_admin_email(alpha, "email_rtp_timeout", "RTP timeout", "media stopped", "");
  out_admin_email(alpha, "email_call_timeout", "Unconnected call", "no media", "");
  out_admin_email(alpha, "email_bye_no_media", "User disconnects call ", "bye", "");
  for (str t = take_event_text(); !t.empty(); t = take_event_text()) handle_soap_event(t);
  EXPECT_EQ(notice_sends(), (std::vector<std::string>{
                        "mail <list@example.com> Office: CPU Limit",
                        "mail <sys@example.com> Office: CPU Limit",
                        "mail <list@example.com> Office: RTP timeout",
                        "mail <sys@example.com> Office: RTP timeout",
                        "mail <a1@example.com> Office: RTP timeout",
                        "mail <list@example.com> Office: Unconnected call",
                        "mail <sys@example.com> Office: Unconnected call",
                        "mail <a1@example.com> Office: Unconnected call"}));
}

}  // namespace
}  // namespace vantrel
