// Accounts from CSV: the separators, the ownership cells, the dial plan
// and button list found in the session's own domain, the creation's
// refusals, and the update with its missing names and foreign MACs.
#include <gtest/gtest.h>

#include "config/schema.h"
#include "server/hooks.h"
#include "tests/web/forms/account_test_util.h"
#include "web/forms/accounts.h"

namespace vantrel {
namespace {

using testing_forms::account_env;
using testing_forms::decimal;
using testing_web::s;

int named(int domain, char const* name) {
  return call_hook(accounts_hook, &accounts_hooks::find_account, domain, str(name));
}

// A named row of the table in the domain (0: global).
int make_named(table& t, char const* name, int domain) {
  int const id = t.create_row(false);
  t.set(id, "name", name);
  t.set(id, "domain", domain ? decimal(domain) : str(), true);
  return id;
}

// The same accounts as the three separators' writers put them (quoted
// where the field holds the separator or a quote, CR LF line ends).
TEST(web_forms_import, create_by_separator) {
  struct {
    char const* what;
    char const* text;
  } const cases[] = {
      {"comma",
       "alias,type,profile,first_name,display_name,dial_plan,domain,id\r\n"
       "40x Alice,extensions,Sales,Ann,\"Smith, Ann\",Default Dialplan,2,77\r\n"
       ",extensions,Sales\r\n\r\n"
       "61,acds,,,,,,\r\n"
       "62,bogus,,,,,,\r\n"},
      {"semicolon",
       "alias;type;profile;first_name;display_name;dial_plan;domain;id\r\n"
       "40x Alice;extensions;Sales;Ann;Smith, Ann;Default Dialplan;2;77\r\n"
       ";extensions;Sales\r\n\r\n"
       "61;acds;;;;;;\r\n"
       "62;bogus;;;;;;\r\n"},
      {"tab",
       "alias\ttype\tprofile\tfirst_name\tdisplay_name\tdial_plan\tdomain\tid\r\n"
       "40x Alice\textensions\tSales\tAnn\tSmith, Ann\tDefault Dialplan\t2\t77\r\n"
       "\textensions\tSales\r\n\r\n"
       "61\tacds\t\t\t\t\t\t\r\n"
       "62\tbogus\t\t\t\t\t\t\r\n"},
  };
  for (auto const& c : cases) {
    account_env env;
    make_named(tables::button_lists, "Sales", env.b);
    int const sales = make_named(tables::button_lists, "Sales", env.a);
    make_named(tables::dial_plan, "Default Dialplan", env.b);
    int const plan = make_named(tables::dial_plan, "Default Dialplan", env.a);
    int const users_before = tables::users.size();
    env.post(session::domain, {{"addacc", "1"}, {"type", ""}, {"csv", c.text}});
    int const made = named(env.a, "40x");
    ASSERT_NE(made, 0) << c.what;
    EXPECT_EQ(named(env.a, "Alice"), made) << c.what;
    EXPECT_EQ(s(tables::users.get(made, "domain")), s(decimal(env.a))) << c.what;
    int const row = tables::users.get(made, "id").to_int();
    EXPECT_NE(row, 77) << c.what;
    EXPECT_TRUE(tables::extensions.has_row(row)) << c.what;
    EXPECT_FALSE(s(tables::users.get(made, "epid")).empty()) << c.what;
    EXPECT_EQ(env.ext_value(made, "profile"), s(decimal(sales))) << c.what;
    EXPECT_EQ(env.ext_value(made, "first_name"), "Ann") << c.what;
    EXPECT_EQ(env.ext_value(made, "display_name"), "Smith, Ann") << c.what;
    EXPECT_EQ(s(tables::users.get(made, "dial_plan")), s(decimal(plan))) << c.what;
    int const queue = named(env.a, "61");
    ASSERT_NE(queue, 0) << c.what;
    EXPECT_TRUE(tables::acds.has_row(tables::users.get(queue, "id").to_int())) << c.what;
    EXPECT_EQ(named(env.a, "62"), 0) << c.what;
    EXPECT_EQ(tables::users.size(), users_before + 2) << c.what;
  }
}

TEST(web_forms_import, global_dial_plan_and_missing_names) {
  account_env env;
  make_named(tables::dial_plan, "Other", env.b);
  int const global = make_named(tables::dial_plan, "Global", 0);
  env.post(session::domain, {{"addacc", "1"},
                             {"csv", "alias,type,dial_plan\n80,hunts,Global\n81,hunts,Other\n"}});
  EXPECT_EQ(s(tables::users.get(named(env.a, "80"), "dial_plan")), s(decimal(global)));
  EXPECT_EQ(s(tables::users.get(named(env.a, "81"), "dial_plan")), "0");
}

TEST(web_forms_import, update) {
  account_env env;
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, env.foreign, str("mac"),
            str("001122334455"));
  int const hunt = testing_rows::make_account(env.a, "70", "hunts");
  env.post(session::domain,
           {{"addacc", "1"},
            {"type", "modify"},
            {"csv1",
             "alias,type,first_name,mac,domain,display\n"
             "40 99,extensions,Bo,001122334455,2\n"
             "41,extensions,Cy,00aabbccddee\n"
             "70,extensions,Zed\n"
             "70,hunts,,,,Night\n"}});
  EXPECT_EQ(env.ext_value(env.ext, "first_name"), "Bo");
  EXPECT_EQ(env.ext_value(env.ext, "mac"), "");  // held by b.example
  EXPECT_GE(testing_forms::log_count("already used in domain b.example"), 1);
  EXPECT_EQ(s(tables::users.get(env.ext, "domain")), s(decimal(env.a)));
  EXPECT_EQ(testing_forms::log_count("Account 99 not found in domain a.example for the update"), 1);
  EXPECT_EQ(env.ext_value(env.other, "first_name"), "Cy");
  EXPECT_EQ(tables::macs.count("user", decimal(env.other)), 1);
  // The line's type must be the account's own.
  int const hunt_row = tables::users.get(hunt, "id").to_int();
  EXPECT_EQ(tables::extensions.count("first_name", str("Zed")), 0);
  EXPECT_EQ(s(tables::hunts.get(hunt_row, "display")), "Night");

  // Without a domain, nothing and no line.
  env.post(session::administrator,
           {{"addacc", "1"}, {"type", "modify"}, {"csv1", "alias,type,first_name\n40,extensions,Q\n"}},
           0, {{"domain", ""}});
  EXPECT_EQ(env.ext_value(env.ext, "first_name"), "Bo");
}

}  // namespace
}  // namespace vantrel
