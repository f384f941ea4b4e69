// The first set of SOAP administration requests over fixture rows, one
// table per request: the answer element and its values, what changed in
// the rows and the log line of each failure. Every answer is also read
// back by xmllint.
#include "cti/admin_requests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "admin/install.h"
#include "apps/voicemail/install.h"
#include "config/schema.h"
#include "config/settings.h"
#include "server/timezone.h"
#include "tests/config/config_test_util.h"
#include "tests/cti/soap_answer_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;

int registration(int domain, int account, char const* event) {
  int const row = tables::registrations.create_row(false);
  tables::registrations.set(row, "domain", decimal(domain));
  tables::registrations.set(row, "fuser", decimal(account));
  tables::registrations.set(row, "event", event);
  return row;
}

// localhost, a.example and b.example; in a.example the extensions 100, 101
// and 102, the paging group 700 and the queue 800 (anyone may jump in);
// 200 in b.example. Registrations: 100 twice plain and once for "dialog",
// 101 and 200 once each. Two legs of 100; a booking of 101; the dial plan
// "intl" in both tenant domains.
class cti_admin_requests : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    declare_cdr_tables();
    install_admin_hooks();
    install_apps_voicemail_hooks();
    testing_config::start_log_capture();
    local = make_domain("localhost");
    a = make_domain("a.example");
    b = make_domain("b.example");
    ext100 = make_account(a, "100");
    ext101 = make_account(a, "101");
    ext102 = make_account(a, "102");
    paging = make_account(a, "700", "hoots");
    queue = make_account(a, "800", "acds");
    tables::acds.set(tables::users.get(queue, "id").to_int(), "jump", "*");
    ext200 = make_account(b, "200");
    registration(a, ext100, "");
    registration(a, ext100, "");
    registration(a, ext100, "dialog");
    registration(a, ext101, "");
    registration(b, ext200, "");
    for (char const* id : {"leg-a", "leg-b"}) {
      int const leg = tables::legs.create_row(false);
      tables::legs.set(leg, "id", id);
      tables::legs.set(leg, "ext", decimal(ext100));
    }
    booking = tables::schedules.create_row(false);
    tables::schedules.set(booking, "moderator", decimal(ext101));
    make_account(a, "55", "conferences");  // the room of the bookings
    plan_a = dial_plan(a, "intl");
    plan_b = dial_plan(b, "intl");
  }

  static int dial_plan(int domain, char const* name) {
    int const row = tables::dial_plan.create_row(false);
    tables::dial_plan.set(row, "name", name);
    tables::dial_plan.set(row, "domain", decimal(domain));
    return row;
  }

  // Runs the handler, keeps the answer for xmllint and gives the answer
  // element.
  std::string run(str (*handler)(str const&), std::string const& content) {
    return answers.keep(handler(str(content.c_str())));
  }

  // Every answer is well-formed XML.
  void TearDown() override { answers.check(); }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  testing_soap::answer_keeper answers;
  int local = 0, a = 0, b = 0;
  int ext100 = 0, ext101 = 0, ext102 = 0, paging = 0, queue = 0, ext200 = 0;
  int booking = 0, plan_a = 0, plan_b = 0;
};

TEST_F(cti_admin_requests, refer_call) {
  struct row {
    char const* name;
    std::string content;
    std::string call_id;  // of the REFER handed on; "" none
  } const rows[] = {
      {"first leg of the account",
       "<User>100@a.example</User><Destination>&lt;sip:300@a.example&gt;</Destination>", "leg-a"},
      {"lower-case parameter names",
       "<user>100@a.example</user><destination>sip:300@a.example</destination>", ""},
      {"unknown account", "<User>999@a.example</User><Destination>sip:1@x</Destination>", ""},
      {"account without a call", "<User>101@a.example</User><Destination>sip:1@x</Destination>",
       ""},
  };
  for (auto const& r : rows) {
    dialog_refer_input input;
    bool const found = refer_call_input(str(r.content.c_str()), input);
    EXPECT_EQ(found ? s(input.call_id) : "", r.call_id) << r.name;
    if (found) {
      EXPECT_EQ(s(input.refer_to), "<sip:300@a.example>") << r.name;
      EXPECT_TRUE(input.referred_by.empty() && input.user_agent.empty()) << r.name;
    }
  }
  // The answer is the same whatever happened, also when call control finds
  // no call behind the leg.
  for (int i : {0, 2}) {
    EXPECT_EQ(run(soap_admin_refer_call, rows[i].content),
              "<sns:ReferCallResponse></sns:ReferCallResponse>");
  }
  EXPECT_EQ(refer_call_account(str("<User>100@a.example</User>")), ext100);
  EXPECT_EQ(refer_call_account(str("<user>100@a.example</user>")), 0);
}

TEST_F(cti_admin_requests, schedule_and_delete_conference) {
  read_timezones();  // a booking without a date is for today in the zone list's time
  std::string const full =
      "<Extension>100</Extension><Domain>a.example</Domain><Room>55</Room>"
      "<StartTime>10:00</StartTime><EndTime>11:00</EndTime><Participants>x@y</Participants>";
  int const next = tables::schedules.get_index();
  struct row {
    char const* name;
    str (*handler)(str const&);
    std::string content;
    std::string answer;
    char const* log;
  } const rows[] = {
      {"booked without a Date", soap_admin_schedule_conference, full,
       "<sns:ScheduleConferenceResponse><Index>" + std::to_string(next) +
           "</Index></sns:ScheduleConferenceResponse>",
       ""},
      {"without Participants", soap_admin_schedule_conference,
       "<Extension>100</Extension><Domain>a.example</Domain><Room>55</Room>"
       "<StartTime>10:00</StartTime><EndTime>11:00</EndTime>",
       "<sns:ScheduleConferenceResponse><Index>0</Index></sns:ScheduleConferenceResponse>",
       "Invalid SOAP message"},
      {"unknown moderator", soap_admin_schedule_conference,
       "<Extension>999</Extension><Domain>a.example</Domain><Room>5</Room><StartTime>1</StartTime>"
       "<EndTime>2</EndTime><Participants>p</Participants>",
       "<sns:ScheduleConferenceResponse><Index>0</Index></sns:ScheduleConferenceResponse>",
       "Schedule Conf: Could not find 999@a.example"},
      {"delete another moderator's booking", soap_admin_delete_conference,
       "<Id>" + std::to_string(booking) +
           "</Id><Extension>100</Extension><Domain>a.example</Domain>",
       "<sns:DeleteConferenceResponse><Index>" + std::to_string(booking) +
           "</Index></sns:DeleteConferenceResponse>",
       ""},
      {"delete an unknown booking", soap_admin_delete_conference,
       "<id>77</id><extension>100</extension><domain>a.example</domain>",
       "<sns:DeleteConferenceResponse><Index>77</Index></sns:DeleteConferenceResponse>",
       "Schedule Conf: Could not find 77 at domain a.example"},
      {"delete without a number", soap_admin_delete_conference,
       "<Id>abc</Id><Extension>100</Extension><Domain>a.example</Domain>",
       "<sns:DeleteConferenceResponse><Index>0</Index></sns:DeleteConferenceResponse>",
       "Invalid SOAP message or wrong schedule id"},
      {"delete the moderator's own booking", soap_admin_delete_conference,
       "<Id>" + std::to_string(next) + "</Id><Extension>100</Extension><Domain>a.example</Domain>",
       "<sns:DeleteConferenceResponse><Index>" + std::to_string(next) +
           "</Index></sns:DeleteConferenceResponse>",
       ""},
  };
  for (auto const& r : rows) {
    testing_config::start_log_capture();
    EXPECT_EQ(run(r.handler, r.content), r.answer) << r.name;
    if (*r.log) {
      EXPECT_TRUE(logged(r.log)) << r.name;
    } else {
      EXPECT_TRUE(testing_config::logged_messages().empty() ||
                  (!logged("Schedule Conf: Could not") && !logged("Invalid SOAP")))
          << r.name;
    }
    if (std::string(r.name) == "booked without a Date") {
      EXPECT_EQ(s(tables::schedules.get(next, "moderator")), decimal(ext100).c_str());
      EXPECT_EQ(s(tables::schedules.get(next, "mod_enter")), "no_mod");
      EXPECT_EQ(s(tables::schedules.get(next, "mod_exit")), "no_change");
    }
  }
  EXPECT_TRUE(tables::schedules.has_row(booking));  // another moderator's
  EXPECT_FALSE(tables::schedules.has_row(next));
  EXPECT_EQ(conference_request_account(str("<Extension>101</Extension><Domain>a.example</Domain>")),
            ext101);
}

TEST_F(cti_admin_requests, count_registrations) {
  struct row {
    std::string content;
    std::string result;  // "" an empty answer element
  } const rows[] = {
      {"<User>100</User>", "4"},  // no Domain: every plain registration
      {"<Domain>a.example</Domain>", "3"},
      {"<user>100</user><domain>A.EXAMPLE</domain>", "2"},
      {"<User>102</User><Domain>a.example</Domain>", "0"},
      {"<Domain>b.example</Domain>", "1"},
      // An unknown domain is the default domain, which has none of them.
      {"<Domain>nowhere.example</Domain>", "0"},
      {"<User>100</User><Domain>nowhere.example</Domain>", ""},
  };
  for (auto const& r : rows) {
    std::string const want =
        r.result.empty() ? "<sns:CountRegistrationsResponse></sns:CountRegistrationsResponse>"
                         : "<sns:CountRegistrationsResponse><Result>" + r.result +
                               "</Result></sns:CountRegistrationsResponse>";
    EXPECT_EQ(run(soap_admin_count_registrations, r.content), want) << r.content;
  }
}

TEST_F(cti_admin_requests, agent_login_and_logout) {
  struct row {
    str (*handler)(str const&);
    std::string content;
    char const* ok;
    char const* log;
  } const rows[] = {
      {soap_admin_agent_login, "<Agent>100</Agent><Domain>a.example</Domain><Acd>800</Acd>", "true",
       ""},
      {soap_admin_agent_logout, "<agent>100</agent><domain>a.example</domain><acd>800</acd>",
       "true", ""},
      {soap_admin_agent_login, "<Agent>100</Agent><Domain>a.example</Domain>", "false",
       "Invalid SOAP message"},
      {soap_admin_agent_login, "<Agent>999</Agent><Domain>a.example</Domain><Acd>800</Acd>",
       "false", "User (999) not found"},
      {soap_admin_agent_login, "<Agent>100</Agent><Domain>a.example</Domain><Acd>101</Acd>",
       "false", "ACD (101) not found"},
  };
  for (auto const& r : rows) {
    testing_config::start_log_capture();
    std::string const answer = run(r.handler, r.content);
    EXPECT_NE(answer.find(std::string("<Ok>") + r.ok + "</Ok>"), std::string::npos) << r.content;
    if (*r.log) {
      EXPECT_TRUE(logged(r.log)) << r.content;
    }
    if (r.handler == soap_admin_agent_login && std::string(r.ok) == "true") {
      EXPECT_NE(s(tables::acds.get(tables::users.get(queue, "id").to_int(), "agents")).find("100"),
                std::string::npos);
    }
  }
  EXPECT_EQ(s(tables::acds.get(tables::users.get(queue, "id").to_int(), "agents")), "");
  EXPECT_EQ(agent_request_account(str("<Agent>100</Agent><Domain>a.example</Domain>")), ext100);
}

TEST_F(cti_admin_requests, add_credit) {
  tables::domains.set(a, "credit", "10.00");
  tables::users.set(ext100, "credit", "10.00");
  struct row {
    std::string content;
    std::string answer;  // inside the response element
    char const* domain_credit;
    char const* account_credit;
    char const* log;
  } const rows[] = {
      {"<Domain>a.example</Domain><Amount>2.50</Amount>",
       "<Ok>true</Ok><CreditBalance>12.50</CreditBalance>", "12.50", "10.00", ""},
      {"<Extension>100</Extension><Domain>a.example</Domain><Amount>-5.50</Amount>",
       "<Ok>true</Ok><CreditBalance>4.50</CreditBalance>", "12.50", "4.50", ""},
      {"<Extension>100</Extension><Domain>a.example</Domain><Amount>+1</Amount>",
       "<Ok>true</Ok><CreditBalance>5.50</CreditBalance>", "12.50", "5.50", ""},
      {"<Extension>999</Extension><Domain>a.example</Domain><Amount>1</Amount>", "<Ok>false</Ok>",
       "12.50", "5.50", "User (999) not found"},
      {"<Domain>a.example</Domain><Amount>abc</Amount>", "<Ok>false</Ok>", "12.50", "5.50",
       "Invalid SOAP message"},
      {"<Domain>a.example</Domain><Amount>5.</Amount>", "<Ok>false</Ok>", "12.50", "5.50",
       "Invalid SOAP message"},
      {"<Domain>a.example</Domain><Amount>--5</Amount>", "<Ok>false</Ok>", "12.50", "5.50",
       "Invalid SOAP message"},
      {"<Extension>100</Extension><Amount>1</Amount>", "<Ok>false</Ok>", "12.50", "5.50",
       "Invalid SOAP message"},
  };
  for (auto const& r : rows) {
    testing_config::start_log_capture();
    EXPECT_EQ(run(soap_admin_add_credit, r.content),
              "<sns:AddCreditResponse>" + r.answer + "</sns:AddCreditResponse>")
        << r.content;
    EXPECT_EQ(s(tables::domains.get(a, "credit")), r.domain_credit) << r.content;
    EXPECT_EQ(s(tables::users.get(ext100, "credit")), r.account_credit) << r.content;
    if (*r.log) {
      EXPECT_TRUE(logged(r.log)) << r.content;
    }
  }
}

TEST_F(cti_admin_requests, delete_extension_and_paging) {
  struct row {
    str (*handler)(str const&);
    std::string content;
    char const* response;
    char const* ok;
    int gone;  // the account deleted, 0 none
  } const rows[] = {
      {soap_admin_delete_extension, "<Extension>700</Extension><domain>a.example</domain>",
       "DeleteExtensionResponse", "false", 0},
      {soap_admin_delete_paging, "<Name>102</Name><domain>a.example</domain>",
       "DeletePagingResponse", "false", 0},
      {soap_admin_delete_extension, "<Extension>102</Extension>", "DeleteExtensionResponse",
       "false", 0},
      {soap_admin_delete_paging, "<Name>700</Name><Domain>a.example</Domain>",
       "DeletePagingResponse", "true", paging},
      // Reading stops once both were seen: the second Extension is not read.
      {soap_admin_delete_extension,
       "<Extension>102</Extension><domain>a.example</domain><Extension>100</Extension>",
       "DeleteExtensionResponse", "true", ext102},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(run(r.handler, r.content),
              std::string("<sns:") + r.response + "><Ok>" + r.ok + "</Ok></sns:" + r.response + ">")
        << r.content;
    if (r.gone) {
      EXPECT_FALSE(tables::users.has_row(r.gone)) << r.content;
    }
  }
  EXPECT_TRUE(tables::users.has_row(ext100));
  EXPECT_TRUE(logged("User does not exist"));
}

TEST_F(cti_admin_requests, set_extension_parameter) {
  int const ext_row = tables::users.get(ext100, "id").to_int();
  auto const content = [](char const* extension, char const* parameter, char const* value) {
    return std::string("<Extension>") + extension + "</Extension><Parameter>" + parameter +
           "</Parameter><Value>" + value + "</Value>";
  };
  struct row {
    std::string content;
    char const* ok;  // "" no Ok
    char const* log;
  } const rows[] = {
      {content("100@a.example", "dial_plan", "intl"), "", ""},
      {content("100@a.example", "dial_plan", "none"), "",
       "SetExtensionParameterRequest: Dial plan none not found in domain a.example"},
      {content("100@a.example", "Dial_plan", "intl"), "false", "Unknown parameter Dial_plan"},
      {content("100@a.example", "check-sync;reboot=true", ""), "true", ""},
      {content("100@a.example", "add-credit", "3.25"), "true", ""},
      {content("100@a.example", "mb_pin", "4711"), "true", ""},
      {content("100@a.example", "dialog_subscribe", "1*"), "true", ""},
      {content("700@a.example", "mb_pin", "1"), "false", ""},
      {content("999@a.example", "mb_pin", "1"), "false", ""},
  };
  for (auto const& r : rows) {
    testing_config::start_log_capture();
    std::string const want = std::string("<sns:SetExtensionParameterResponse>") +
                             (*r.ok ? std::string("<Ok>") + r.ok + "</Ok>" : "") +
                             "</sns:SetExtensionParameterResponse>";
    EXPECT_EQ(run(soap_admin_set_extension_parameter, r.content), want) << r.content;
    if (*r.log) {
      EXPECT_TRUE(logged(r.log)) << r.content;
    }
  }
  // The users column, not the extensions column of the same name.
  EXPECT_EQ(s(tables::users.get(ext100, "dial_plan")), decimal(plan_a).c_str());
  EXPECT_EQ(s(tables::extensions.get(ext_row, "dial_plan")), "");
  EXPECT_EQ(s(tables::users.get(ext100, "credit")), "3.25");
  EXPECT_EQ(s(tables::extensions.get(ext_row, "mb_pin")), "4711");
  EXPECT_EQ(s(tables::users.get(ext100, "dialog_subscribe")), "1*");
}

TEST_F(cti_admin_requests, reset_extension_keeps_or_clears_passwords) {
  struct row {
    char const* keep;  // nullptr: no KeepPassword element
    bool kept;
  } const rows[] = {{"TRUE", true}, {"1", false}, {"", false}, {nullptr, true}};
  for (auto const& r : rows) {
    int const row = tables::users.get(ext101, "id").to_int();
    tables::extensions.set(row, "password", "secret-1");
    tables::extensions.set(row, "first_name", "Ann");
    std::string content = "<Extension>101@a.example</Extension>";
    if (r.keep) content += std::string("<KeepPassword>") + r.keep + "</KeepPassword>";
    EXPECT_EQ(
        run(soap_admin_reset_extension, content),
        "<sns:SetExtensionParameterResponse><Ok>true</Ok></sns:SetExtensionParameterResponse>")
        << content;
    EXPECT_EQ(s(tables::extensions.get(row, "password")), r.kept ? "secret-1" : "") << content;
    EXPECT_EQ(s(tables::extensions.get(row, "first_name")), "") << content;
  }
  EXPECT_EQ(
      run(soap_admin_reset_extension, "<Extension>700@a.example</Extension>"),
      "<sns:SetExtensionParameterResponse><Ok>false</Ok></sns:SetExtensionParameterResponse>");
}

TEST_F(cti_admin_requests, db_index) {
  std::string const users = std::to_string(tables::users.get_index());
  EXPECT_EQ(run(soap_admin_db_index, "<Table>users</Table>"),
            "<sns:DBIndexResponse><Index>" + users + "</Index></sns:DBIndexResponse>");
  EXPECT_EQ(run(soap_admin_db_index, "<table>Users</table>"),
            "<sns:DBIndexResponse></sns:DBIndexResponse>");
  EXPECT_EQ(run(soap_admin_db_index, "<Table>../users</Table>"),
            "<sns:DBIndexResponse></sns:DBIndexResponse>");
}

}  // namespace
}  // namespace vantrel
