// Registration queries by SOAP over fixture rows: counting a domain's
// phone registrations and listing what one account registered or
// subscribed to, with the failures and their log lines.
#include "cti/registration_requests.h"

#include <gtest/gtest.h>

#include <string>

#include "admin/install.h"
#include "config/schema.h"
#include "config/settings.h"
#include "tests/config/config_test_util.h"
#include "tests/cti/soap_answer_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;

// localhost without registrations; a.example with the phones 100, 101 and
// 102 registered and two dialog subscriptions (one of 100 to 101, one of
// 102 with no To account); 100 also has a binding in b.example's count;
// 103 is disabled.
class cti_registration_requests : public testing_soap::handler_test {
 protected:
  void SetUp() override {
    handler_test::SetUp();
    make_domain("localhost");
    a = make_domain("a.example");
    b = make_domain("b.example");
    ext100 = make_account(a, "100");
    ext101 = make_account(a, "101");
    ext102 = make_account(a, "102");
    ext103 = make_account(a, "103");
    tables::users.set(ext103, "disabled", "true", true);
    add(a, ext100, ext100, "", "<sip:100@192.0.2.1>;q=1&amp", "Phone <&> 1");
    add(a, ext100, ext101, "dialog", "<sip:100@192.0.2.1>", "Phone 1");
    add(a, ext101, ext101, "", "<sip:101@192.0.2.2>", "Phone 2");
    add(a, ext102, 0, "", "<sip:102@192.0.2.3>", "Phone 3");
    add(a, ext102, 0, "presence", "<sip:102@192.0.2.3>", "Phone 3");
    add(b, ext103, ext103, "", "<sip:103@192.0.2.4>", "Phone 4");
  }

  static void add(int domain, int from, int to, char const* event, char const* contact,
                  char const* agent) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "domain", decimal(domain));
    tables::registrations.set(row, "fuser", decimal(from));
    tables::registrations.set(row, "tuser", to == 0 ? str() : decimal(to));
    tables::registrations.set(row, "event", event);
    tables::registrations.set(row, "contact", contact);
    tables::registrations.set(row, "user_agent", agent);
  }

  int a = 0, b = 0, ext100 = 0, ext101 = 0, ext102 = 0, ext103 = 0;
};

TEST_F(cti_registration_requests, answers) {
  std::string const count_failed =
      "<sns:GetRegCountResponse><Ok>false</Ok></sns:GetRegCountResponse>";
  std::string const list_failed = "<sns:GetRegResponse><Ok>false</Ok></sns:GetRegResponse>";
  struct row {
    char const* name;
    str (*handler)(str const&);
    std::string content;
    std::string answer;
    char const* log;
  } const rows[] = {
      {"three phones, two subscriptions", soap_admin_get_reg_count, "<Domain>a.example</Domain>",
       "<sns:GetRegCountResponse><RegistrationCount>3</RegistrationCount>"
       "</sns:GetRegCountResponse>",
       ""},
      {"element name in another case, with a prefix", soap_admin_get_reg_count,
       "<x:DOMAIN>A.Example</x:DOMAIN>",
       "<sns:GetRegCountResponse><RegistrationCount>3</RegistrationCount>"
       "</sns:GetRegCountResponse>",
       ""},
      {"unknown domain: the default one", soap_admin_get_reg_count,
       "<domain>nowhere.example</domain>",
       "<sns:GetRegCountResponse><RegistrationCount>0</RegistrationCount>"
       "</sns:GetRegCountResponse>",
       ""},
      {"no domain", soap_admin_get_reg_count, "<Extension>100</Extension>", count_failed,
       "Invalid SOAP message"},
      {"binding and subscription in row order", soap_admin_get_registrations,
       "<Extension>100</Extension><domain>a.example</domain>",
       "<sns:GetRegResponse><Registration><Type>REGISTER</Type><Target>100</Target><Contact>"
       "&lt;sip:100@192.0.2.1&gt;;q=1&amp;amp</Contact><Device>Phone &lt;&amp;&gt; 1</Device>"
       "</Registration><Registration><Type>dialog</Type><Target>101</Target><Contact>"
       "&lt;sip:100@192.0.2.1&gt;</Contact><Device>Phone 1</Device></Registration>"
       "</sns:GetRegResponse>",
       ""},
      {"no To account: no Target", soap_admin_get_registrations,
       "<EXTENSION>102</EXTENSION><Domain>a.example</Domain>",
       "<sns:GetRegResponse><Registration><Type>REGISTER</Type><Contact>&lt;sip:102@192.0.2.3&gt;"
       "</Contact><Device>Phone 3</Device></Registration><Registration><Type>presence</Type>"
       "<Contact>&lt;sip:102@192.0.2.3&gt;</Contact><Device>Phone 3</Device></Registration>"
       "</sns:GetRegResponse>",
       ""},
      {"unknown account", soap_admin_get_registrations,
       "<Extension>100</Extension><Domain>localhost</Domain>", list_failed, "User (100) not found"},
      {"disabled account", soap_admin_get_registrations,
       "<Extension>103</Extension><Domain>a.example</Domain>", list_failed, "User (103) not found"},
      {"no extension", soap_admin_get_registrations, "<Domain>a.example</Domain>", list_failed,
       "Invalid SOAP message"},
  };
  for (auto const& r : rows) {
    testing_config::start_log_capture();
    EXPECT_EQ(run(r.handler, r.content), r.answer) << r.name;
    if (*r.log) {
      EXPECT_TRUE(logged(r.log)) << r.name;
    }
  }
  int const idle = make_account(a, "104");
  EXPECT_EQ(
      run(soap_admin_get_registrations, "<Extension>104</Extension><Domain>a.example</Domain>"),
      "<sns:GetRegResponse></sns:GetRegResponse>");
  (void)idle;
}

}  // namespace
}  // namespace vantrel
