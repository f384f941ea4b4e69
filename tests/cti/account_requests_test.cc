// Account, domain, trunk and dial-plan administration by SOAP over fixture
// rows, one table per request family: the answer, the rows written and the
// log line of each failure. Every answer is also read back by xmllint.
#include "cti/account_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "admin/install.h"
#include "admin/trunks/trunk_engine.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "tests/config/config_test_util.h"
#include "tests/cti/soap_answer_util.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_rows::make_trunk;
using testing_soap::engine_requests;
using testing_soap::whole_log;

std::string index_answer(char const* response, int index) {
  return std::string("<sns:") + response + "><Index>" + std::to_string(index) +
         "</Index></sns:" + response + ">";
}

// The account of a name in a domain (user_alias, byte for byte), or 0.
int account_named(int domain, char const* name) {
  int const alias = tables::user_alias.find2("domain", decimal(domain), "name", name);
  return alias == 0 ? 0 : tables::user_alias.get(alias, "user").to_int();
}

std::string users_column(int account, char const* column) {
  return s(tables::users.get(account, column));
}

std::string type_column(int account, char const* column) {
  str const type = tables::users.get(account, "type");
  return s(table_by_name(type).get(tables::users.get(account, "id").to_int(), column));
}

// localhost, a.example and b.example; in a.example the extension 100 and
// the hunt group 600; in b.example the extension 200. Trunks "Main" in
// a.example and b.example.
class cti_account_requests : public testing_soap::handler_test {
 protected:
  void SetUp() override {
    handler_test::SetUp();
    local = make_domain("localhost");
    a = make_domain("a.example");
    b = make_domain("b.example");
    ext100 = make_account(a, "100");
    hunt600 = make_account(a, "600", "hunts");
    ext200 = make_account(b, "200");
    trunk_a = make_trunk(a, "Main");
    trunk_b = make_trunk(b, "Main");
    tables::trunks.set_change_callback(on_trunk_changed);
    engine_requests();
  }

  void TearDown() override {
    tables::trunks.set_change_callback(nullptr);
    handler_test::TearDown();
  }

  int local = 0, a = 0, b = 0, ext100 = 0, hunt600 = 0, ext200 = 0, trunk_a = 0, trunk_b = 0;
};

TEST_F(cti_account_requests, create_accounts) {
  struct row {
    char const* name;
    str (*handler)(str const&);
    char const* response;
    std::string content;
    bool created;
    char const* log;  // "" none of the failure lines
    std::function<void(int account)> check;
  } const rows[] = {
      {"type in mixed case, settings by kind", soap_admin_create_account, "CreateAccountResponse",
       "<Domain>a.example</Domain><Type>Extensions</Type><Name>300</Name>"
       "<FIRST_NAME>Ann</FIRST_NAME><email_cdr>ann@a.example</email_cdr><colour>red</colour>",
       true, "Unknown parameter colour",
       [&](int account) {
         EXPECT_EQ(users_column(account, "type"), "extensions");
         EXPECT_EQ(type_column(account, "first_name"), "Ann");
         EXPECT_EQ(users_column(account, "email_cdr"), "ann@a.example");
         EXPECT_EQ(account_named(a, "300"), account);
       }},
      {"CO line: no type row, parameters ignored", soap_admin_create_account,
       "CreateAccountResponse",
       "<Domain>a.example</Domain><Type>colines</Type><Name>301</Name>"
       "<email_cdr>x@a.example</email_cdr>",
       true, "",
       [&](int account) {
         EXPECT_EQ(users_column(account, "type"), "colines");
         EXPECT_EQ(
             users_column(account, "id").c_str()[0] == '\0' || users_column(account, "id") == "0",
             true);
         EXPECT_EQ(users_column(account, "email_cdr"), "");
       }},
      {"invalid type", soap_admin_create_account, "CreateAccountResponse",
       "<Domain>a.example</Domain><Type>gadgets</Type><Name>302</Name>", false,
       "User already exists 302", [&](int) { EXPECT_EQ(account_named(a, "302"), 0); }},
      {"two names, one account", soap_admin_create_account, "CreateAccountResponse",
       "<Domain>a.example</Domain><Type>hunts</Type><Name>303  304</Name>", true, "",
       [&](int account) {
         EXPECT_EQ(account_named(a, "303"), account);
         EXPECT_EQ(account_named(a, "304"), account);
         EXPECT_NE(tables::hunts.has_row(tables::users.get(account, "id").to_int()), 0);
       }},
      {"id replaces the link to the type row", soap_admin_create_account, "CreateAccountResponse",
       "<Domain>a.example</Domain><Type>hunts</Type><Name>305</Name><id>4711</id>", true, "",
       [&](int account) { EXPECT_EQ(users_column(account, "id"), "4711"); }},
      {"unknown domain: the default domain", soap_admin_create_account, "CreateAccountResponse",
       "<Domain>nowhere.example</Domain><Type>extensions</Type><Name>306</Name>", true, "",
       [&](int account) { EXPECT_EQ(account_named(local, "306"), account); }},
      {"missing Name", soap_admin_create_account, "CreateAccountResponse",
       "<Domain>a.example</Domain><Type>extensions</Type>", false, "Invalid SOAP message",
       [&](int) {
         EXPECT_NE(whole_log().find("Invalid SOAP message | <Domain>a.example</Domain>"),
                   std::string::npos);
       }},
      {"name in use", soap_admin_create_account, "CreateAccountResponse",
       "<Domain>a.example</Domain><Type>extensions</Type><Name>100</Name>", false,
       "User already exists 100", nullptr},
      {"extension with settings through the settings writer", soap_admin_create_extension,
       "CreateExtensionResponse",
       "<Extension>310</Extension><Domain>a.example</Domain><first_name>A&amp;B</first_name>"
       "<nothing>1</nothing>",
       true, "Unknown parameter nothing",
       [&](int account) {
         EXPECT_EQ(users_column(account, "type"), "extensions");
         EXPECT_EQ(type_column(account, "first_name"), "A&B");
       }},
      {"extension name in use", soap_admin_create_extension, "CreateExtensionResponse",
       "<Extension>100</Extension><Domain>a.example</Domain>", false, "User already exists 100",
       nullptr},
      {"paging group", soap_admin_create_paging, "CreatePagingResponse",
       "<Name>700</Name><Domain>a.example</Domain><display>Hall</display><first_name>x</"
       "first_name>",
       true, "Unknown parameter first_name",
       [&](int account) {
         EXPECT_EQ(users_column(account, "type"), "hoots");
         EXPECT_EQ(type_column(account, "display"), "Hall");
       }},
      {"paging name in use", soap_admin_create_paging, "CreatePagingResponse",
       "<Name>100</Name><Domain>a.example</Domain>", false, "Paging already exists 100", nullptr},
      {"extension without a domain", soap_admin_create_extension, "CreateExtensionResponse",
       "<Extension>311</Extension>", false, "Invalid SOAP message", nullptr},
  };
  for (auto const& r : rows) {
    testing_config::start_log_capture();
    int const next = tables::users.get_index();
    std::string const answer = run(r.handler, r.content);
    int const account = r.created ? next : 0;
    EXPECT_EQ(answer, index_answer(r.response, account)) << r.name;
    if (*r.log) {
      EXPECT_TRUE(logged(r.log)) << r.name << "\n" << whole_log();
    }
    if (!*r.log) {
      EXPECT_FALSE(logged("Unknown parameter")) << r.name;
    }
    if (r.created) {
      EXPECT_TRUE(tables::users.has_row(account)) << r.name;
    }
    if (r.check) r.check(account);
  }
}

TEST_F(cti_account_requests, no_password_in_the_log) {
  run(soap_admin_create_extension,
      "<Extension>320</Extension><Domain>a.example</Domain><password>Secret-One</password>"
      "<web_pass>Secret-Two</web_pass><mb_pin>98765</mb_pin>");
  run(soap_admin_create_account,
      "<Domain>a.example</Domain><Type>extensions</Type><Name>321</Name>"
      "<password>Secret-Three</password>");
  run(soap_admin_create_trunk,
      "<Name>Carrier</Name><Domain>a.example</Domain><reg_user>u1</reg_user>"
      "<reg_pass>Secret-Four</reg_pass>");
  std::string const log = whole_log();
  for (char const* secret : {"Secret-One", "Secret-Two", "98765", "Secret-Three", "Secret-Four"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
  }
  EXPECT_NE(log.find("Other parameter password, ****"), std::string::npos) << log;
  EXPECT_NE(log.find("trunk parameter reg_pass, ****"), std::string::npos) << log;
  EXPECT_NE(log.find("trunk parameter reg_user, u1"), std::string::npos) << log;
  // They are stored all the same.
  int const account = account_named(a, "320");
  EXPECT_EQ(type_column(account, "password"), "Secret-One");
  EXPECT_EQ(type_column(account, "mb_pin"), "98765");
  EXPECT_EQ(s(tables::trunks.get(tables::trunks.last_id(), "reg_pass")), "Secret-Four");
}

TEST_F(cti_account_requests, modify_and_delete_accounts) {
  std::string const hunts_before = s(tables::hunts.serialize());
  int const colines = make_account(a, "650", "colines");
  tables::users.set(colines, "id", "");
  struct row {
    char const* name;
    str (*handler)(str const&);
    char const* response;
    std::string content;
    int answer;
    char const* log;
  } const rows[] = {
      {"extension settings", soap_admin_modify_account, "ModifyAccountResponse",
       "<Domain>a.example</Domain><Type>EXTENSIONS</Type><Name>100</Name>"
       "<first_name>Zed</first_name><email_cdr>z@a.example</email_cdr>",
       ext100, ""},
      // The account's stored type chooses the table: the hunt row of the
      // extension's id belongs to another account.
      {"extension named as a hunt group", soap_admin_modify_account, "ModifyAccountResponse",
       "<Domain>a.example</Domain><Type>hunts</Type><Name>100</Name>"
       "<display>Front</display><email_cdr>front@a.example</email_cdr>",
       ext100, "Could not find hunts account 100"},
      {"hunt group", soap_admin_modify_account, "ModifyAccountResponse",
       "<Domain>a.example</Domain><Type>hunts</Type><Name>600</Name><display>Sales</display>",
       hunt600, ""},
      {"unknown name", soap_admin_modify_account, "ModifyAccountResponse",
       "<Domain>a.example</Domain><Type>extensions</Type><Name>999</Name>", 0,
       "Could not find user 999"},
      {"account without a type row", soap_admin_modify_account, "ModifyAccountResponse",
       "<Domain>a.example</Domain><Type>colines</Type><Name>650</Name>", colines,
       "Could not find colines account 650"},
      {"delete an unknown name", soap_admin_delete_account, "DeleteAccountResponse",
       "<Domain>a.example</Domain><Type>extensions</Type><Name>998</Name>", 0,
       "Could not find user 998"},
      {"delete without a type", soap_admin_delete_account, "DeleteAccountResponse",
       "<Domain>a.example</Domain><Name>100</Name>", 0, "Invalid SOAP message"},
  };
  for (auto const& r : rows) {
    testing_config::start_log_capture();
    EXPECT_EQ(run(r.handler, r.content), index_answer(r.response, r.answer)) << r.name;
    if (*r.log) {
      EXPECT_TRUE(logged(r.log)) << r.name << "\n" << whole_log();
    }
    if (std::string(r.name) == "extension named as a hunt group") {
      // Every hunts row as it was; the users column changed.
      EXPECT_EQ(s(tables::hunts.serialize()), hunts_before);
      EXPECT_EQ(users_column(ext100, "email_cdr"), "front@a.example");
      EXPECT_TRUE(logged("Unknown parameter display"));
    }
  }
  EXPECT_EQ(type_column(ext100, "first_name"), "Zed");
  EXPECT_EQ(type_column(hunt600, "display"), "Sales");

  // An account with three names goes with all of them.
  int const three = make_account(a, "400");
  for (char const* name : {"401", "402"}) {
    int const alias = tables::user_alias.create_row(false);
    tables::user_alias.set(alias, "user", decimal(three));
    tables::user_alias.set(alias, "domain", decimal(a));
    tables::user_alias.set(alias, "name", name, true);
  }
  EXPECT_EQ(run(soap_admin_delete_account,
                "<Domain>a.example</Domain><Type>hunts</Type><Name>401</Name><x>1</x>"),
            index_answer("DeleteAccountResponse", three));
  EXPECT_FALSE(tables::users.has_row(three));
  EXPECT_EQ(tables::user_alias.count("user", decimal(three)), 0);
  EXPECT_TRUE(tables::users.has_row(ext100));
}

TEST_F(cti_account_requests, domains) {
  struct row {
    char const* name;
    str (*handler)(str const&);
    char const* response;
    std::string content;
    char const* answer;  // "new" the next domain id, "0", or a domain named by its alias
    char const* log;
  } const rows[] = {
      {"upper-case name", soap_admin_create_domain, "CreateDomainResponse",
       "<Name>UPPER.Example</Name><alias>Second.Example</alias><country_code>49</country_code>"
       "<shoe_size>9</shoe_size>",
       "new", "Unknown parameter shoe_size"},
      {"name taken", soap_admin_create_domain, "CreateDomainResponse", "<Name>a.example</Name>",
       "0", "domain a.example creation failed"},
      {"no name", soap_admin_create_domain, "CreateDomainResponse", "<alias>x.example</alias>", "0",
       "Invalid SOAP message"},
      {"delete by the upper-case name", soap_admin_delete_domain, "DeleteDomainResponse",
       "<Name>UPPER.Example</Name>", "0", ""},
      {"delete one alias", soap_admin_delete_domain, "DeleteDomainResponse",
       "<Name>second.example</Name><alias>true</alias>", "upper.example", ""},
      {"delete every alias (alias TRUE)", soap_admin_delete_domain, "DeleteDomainResponse",
       "<Name>upper.example</Name><alias>TRUE</alias>", "upper.example", ""},
  };
  int made = 0;
  for (auto const& r : rows) {
    testing_config::start_log_capture();
    int want = 0;
    if (std::string(r.answer) == "new") {
      want = tables::domains.get_index();
      made = want;
    } else if (std::string(r.answer) != "0") {
      want = made;
    }
    EXPECT_EQ(run(r.handler, r.content), index_answer(r.response, want)) << r.name;
    if (*r.log) {
      EXPECT_TRUE(logged(r.log)) << r.name << "\n" << whole_log();
    }
    if (std::string(r.name) == "upper-case name") {
      EXPECT_EQ(s(tables::domains.get(made, "country_code")), "49");
      EXPECT_NE(tables::domain_alias.find("name", "upper.example"), 0);
      EXPECT_NE(tables::domain_alias.find("name", "second.example"), 0);
      EXPECT_EQ(tables::domain_alias.find("name", "UPPER.Example"), 0);
    }
    if (std::string(r.name) == "delete one alias") {
      EXPECT_TRUE(tables::domains.has_row(made));
      EXPECT_EQ(tables::domain_alias.find("name", "second.example"), 0);
    }
  }
  EXPECT_FALSE(tables::domains.has_row(made));
  EXPECT_EQ(tables::domain_alias.count("domain", decimal(made)), 0);

  // alias "true" on a domain's only name removes the whole domain.
  EXPECT_EQ(run(soap_admin_delete_domain, "<Name>b.example</Name><alias>true</alias>"),
            index_answer("DeleteDomainResponse", b));
  EXPECT_FALSE(tables::domains.has_row(b));
  EXPECT_FALSE(tables::users.has_row(ext200));
}

str delete_trunk_as_administrator(str const& content) {
  session administrator;
  administrator.type = session::administrator;
  return soap_admin_delete_trunk(administrator, content);
}

TEST_F(cti_account_requests, trunks) {
  int const twin = make_trunk(a, "Twin");
  int const twin2 = make_trunk(a, "Twin");
  int const entry = tables::dial_plan_entry.create_row(false);
  tables::dial_plan_entry.set(entry, "trunk", decimal(twin2), true);
  engine_requests();
  int const next = tables::trunks.get_index();
  struct row {
    char const* name;
    str (*handler)(str const&);
    std::string content;
    std::string answer;  // the content of the answer element
    char const* log;
    std::vector<std::string> engine;  // requests sent to the engine
  } const rows[] = {
      {"new trunk",
       soap_admin_create_trunk,
       "<Name>Carrier</Name><Domain>a.example</Domain><reg_registrar>sip.example</reg_registrar>",
       "<Index>" + std::to_string(next) + "</Index>",
       "",
       {"SetupTrunk"}},
      {"update through trunk",
       soap_admin_create_trunk,
       "<Name>Main2</Name><Domain>A.EXAMPLE</Domain><trunk>" + std::to_string(trunk_a) +
           "</trunk><reg_user>u</reg_user>",
       "<Index>" + std::to_string(trunk_a) + "</Index>",
       "",
       {"SetupTrunk"}},
      {"name taken",
       soap_admin_create_trunk,
       "<Name>Carrier</Name><Domain>a.example</Domain>",
       "<Index>0</Index>",
       "There was a problem in creating the trunk",
       {}},
      {"without a domain",
       soap_admin_create_trunk,
       "<Name>X</Name>",
       "<Ok>false</Ok><Index>0</Index>",
       "Invalid SOAP message",
       {}},
      {"two of a name",
       delete_trunk_as_administrator,
       "<Name>Twin</Name><Domain>a.example</Domain>",
       "<Ok>true</Ok>",
       "",
       {"DeleteTrunk", "DeleteTrunk"}},
      {"unknown trunk",
       delete_trunk_as_administrator,
       "<Name>Nope</Name><Domain>a.example</Domain>",
       "<Ok>false</Ok>",
       "trunk(Nope) does not exists in domain (a.example)",
       {}},
      {"delete without a name",
       delete_trunk_as_administrator,
       "<Domain>a.example</Domain>",
       "<Ok>false</Ok>",
       "Invalid SOAP message",
       {}},
  };
  for (auto const& r : rows) {
    testing_config::start_log_capture();
    std::string const answer = run(r.handler, r.content);
    std::string const element = answer.substr(answer.find('>') + 1);
    EXPECT_EQ(element.substr(0, element.rfind("</sns:")), r.answer) << r.name;
    if (*r.log) {
      EXPECT_TRUE(logged(r.log)) << r.name << "\n" << whole_log();
    }
    EXPECT_EQ(engine_requests(), r.engine) << r.name;
  }
  EXPECT_EQ(s(tables::trunks.get(next, "reg_registrar")), "sip.example");
  EXPECT_EQ(s(tables::trunks.get(next, "domain")), s(decimal(a)));
  EXPECT_EQ(s(tables::trunks.get(trunk_a, "name")), "Main2");
  EXPECT_EQ(s(tables::trunks.get(trunk_a, "reg_user")), "u");
  EXPECT_FALSE(tables::trunks.has_row(twin));
  EXPECT_FALSE(tables::trunks.has_row(twin2));
  EXPECT_FALSE(tables::dial_plan_entry.has_row(entry));
  EXPECT_TRUE(tables::trunks.has_row(trunk_b));
}

TEST_F(cti_account_requests, dial_plans) {
  auto plan = [](int domain, char const* name) {
    int const row = tables::dial_plan.create_row(false);
    tables::dial_plan.set(row, "name", name);
    tables::dial_plan.set(row, "domain", decimal(domain), true);
    return row;
  };
  int const intl = plan(a, "intl");
  int const intl2 = plan(a, "intl");
  int const local_plan = plan(a, "local");
  int const other = plan(b, "intl");
  int const known = tables::dial_plan_entry.create_row(false);
  tables::dial_plan_entry.set(known, "id", decimal(local_plan));
  tables::dial_plan_entry.set(known, "pattern", "^0", true);
  int const next_plan = tables::dial_plan.get_index();
  struct row {
    char const* name;
    str (*handler)(str const&);
    std::string content;
    std::string answer;
    char const* log;
    int entries;  // entries added
  } const rows[] = {
      {"existing plan, known pattern", soap_admin_create_dialplan,
       "<Name>local</Name><Domain>a.example</Domain><Entry><pattern>^0</pattern></Entry>",
       index_answer("CreateDialplanResponse", 0), "dialplan pattern already exists ^0", 0},
      {"existing plan, new pattern, trunk *", soap_admin_create_dialplan,
       "<Name>local</Name><Domain>a.example</Domain><Entry><Pattern>^1</Pattern>"
       "<trunk>*</trunk></Entry><Entry><preference>7</preference><colour>x</colour></Entry>",
       index_answer("CreateDialplanResponse", 0), "Unknown parameter colour", 1},
      {"existing plan, no entry", soap_admin_create_dialplan,
       "<Name>local</Name><Domain>a.example</Domain><pattern>^9</pattern>",
       index_answer("CreateDialplanResponse", 0), "", 0},
      {"new plan, another domain's trunk", soap_admin_create_dialplan,
       "<Name>new</Name><Domain>a.example</Domain><Entry><pattern>^2</pattern>"
       "<trunk>Only-B</trunk></Entry>",
       index_answer("CreateDialplanResponse", next_plan),
       "Could not find the trunk Only-B. Dialplan will not be setup right", 1},
      {"new plan, own trunk by name", soap_admin_create_dialplan,
       "<Name>new2</Name><Domain>a.example</Domain><Entry><pattern>^3</pattern>"
       "<trunk>Main</trunk></Entry>",
       index_answer("CreateDialplanResponse", next_plan + 1), "", 1},
      {"no domain", soap_admin_create_dialplan, "<Name>x</Name>",
       index_answer("CreateDialplanResponse", 0), "Invalid SOAP message", 0},
      {"two plans of a name", soap_admin_delete_dialplan,
       "<Name>intl</Name><Domain>a.example</Domain>",
       "<sns:DeleteDialplanResponse><Ok>true</Ok><Ok>true</Ok></sns:DeleteDialplanResponse>", "",
       0},
      {"unknown plan", soap_admin_delete_dialplan, "<Name>intl</Name><Domain>a.example</Domain>",
       "<sns:DeleteDialplanResponse><Ok>false</Ok></sns:DeleteDialplanResponse>",
       "dialplan(intl) does not exists", 0},
  };
  make_trunk(b, "Only-B");
  for (auto const& r : rows) {
    testing_config::start_log_capture();
    int const before = tables::dial_plan_entry.size();
    EXPECT_EQ(run(r.handler, r.content), r.answer) << r.name;
    if (*r.log) {
      EXPECT_TRUE(logged(r.log)) << r.name << "\n" << whole_log();
    }
    EXPECT_EQ(tables::dial_plan_entry.size() - before, r.entries) << r.name;
  }
  auto entry_of = [](int plan_id, char const* pattern) {
    for (int e = tables::dial_plan_entry.first_id(); e != 0;
         e = tables::dial_plan_entry.next_id(e)) {
      if (tables::dial_plan_entry.get(e, "id").to_int() == plan_id &&
          tables::dial_plan_entry.get(e, "pattern") == pattern) {
        return e;
      }
    }
    return 0;
  };
  int const star = entry_of(local_plan, "^1");
  ASSERT_NE(star, 0);
  EXPECT_EQ(s(tables::dial_plan_entry.get(star, "trunk")), "*");
  EXPECT_EQ(s(tables::dial_plan_entry.get(star, "preference")), "7");
  int const unknown = entry_of(next_plan, "^2");
  ASSERT_NE(unknown, 0);
  EXPECT_EQ(s(tables::dial_plan_entry.get(unknown, "trunk")), "");
  EXPECT_EQ(s(tables::dial_plan.get(next_plan, "name")), "new");
  EXPECT_EQ(s(tables::dial_plan.get(next_plan, "domain")), s(decimal(a)));
  EXPECT_EQ(s(tables::dial_plan_entry.get(entry_of(next_plan + 1, "^3"), "trunk")),
            s(decimal(trunk_a)));
  EXPECT_FALSE(tables::dial_plan.has_row(intl));
  EXPECT_FALSE(tables::dial_plan.has_row(intl2));
  EXPECT_TRUE(tables::dial_plan.has_row(other));
  EXPECT_TRUE(dial_plan_pattern_exists(local_plan, str("^0")));
  EXPECT_FALSE(dial_plan_pattern_exists(local_plan, str("^00")));
  EXPECT_FALSE(dial_plan_pattern_exists(0, str("^0")));
}

}  // namespace
}  // namespace vantrel
