// Emergency locations and outbound numbers from the forms: a location's
// token value is unique over all domains, a session may point its account
// only at a location of its own domain, and an outbound number goes to an
// account the session may change, once per account in global form.
#include "web/forms/location_forms.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_web::s;

// Two domains a (country code 1) and b, with the accounts 40 and 41 in a
// and 50 in b.
class locations_env : public testing_forms::forms_env {
 public:
  locations_env() {
    declare_outbounds_table();
    a = testing_rows::make_domain("a.example");
    tables::domains.set(a, "country_code", "1", true);
    b = testing_rows::make_domain("b.example");
    a40 = testing_rows::make_account(a, "40");
    a41 = testing_rows::make_account(a, "41");
    b50 = testing_rows::make_account(b, "50");
  }

  // post_file as a session of the type in the domain (account: "id").
  session& post(session::session_t type, int domain, int account,
                std::map<str, str> const& fields) {
    std::map<str, str> variables{{"domain", decimal(domain)}};
    if (account != 0) variables["id"] = decimal(account);
    str const id = testing_forms::add_session(type, variables);
    testing_forms::form_request r(id, fields);
    post_file(r.request, str("p.htm"));
    return get_session(id);
  }

  int add_location(int domain, char const* name, char const* token) {
    int const row = tables::locations.create_row(false);
    tables::locations.set(row, "name", name);
    tables::locations.set(row, "tvalue", token);
    tables::locations.set(row, "domain", decimal(domain), true);
    return row;
  }

  int a = 0, b = 0, a40 = 0, a41 = 0, b50 = 0;
};

TEST(web_forms_locations, add_location) {
  locations_env env;
  env.add_location(env.b, "Plant", "T-1");
  struct check {
    session::session_t type;
    int account;
    char const* mode;
    char const* name;
    char const* token;
    char const* log;  // expected log line; empty: a row is made
  };
  std::vector<check> const cases = {
      {session::user, 0, "user", "Hall", "T-2",
       "locations: user mode must have a user id set in the session"},
      {session::user, env.a40, "domain", "Hall", "T-2",
       "locations: domain mode must have a domain id set in the session"},
      {session::domain, 0, "domain", "", "T-2", "Location name or token value can't be empty"},
      {session::domain, 0, "domain", "Hall", "", "Location name or token value can't be empty"},
      // token values are unique over all domains
      {session::domain, 0, "domain", "Hall", "T-1",
       "The location with token value T-1 is already found, existing name Plant"},
      {session::domain, 0, "domain", "Hall", "T-2", ""},
      {session::user, env.a40, "user", "Desk", "T-3", ""},
      {session::user, 0, "", "Lobby", "T-4", ""},  // other modes pass unchecked
  };
  for (auto const& c : cases) {
    testing_config::start_log_capture();
    int const before = tables::locations.size();
    env.post(c.type, env.a, c.account,
             {{"addloc", "1"}, {"mode", c.mode}, {"name", c.name}, {"tvalue", c.token},
              {"ttype", "ELIN"}, {"city", "Boston"}, {"e911_num", "9785550100"}});
    SCOPED_TRACE(c.token + std::string(" ") + c.mode);
    if (*c.log != 0) {
      EXPECT_EQ(tables::locations.size(), before);
      EXPECT_EQ(testing_forms::log_count(c.log), 1);
      continue;
    }
    ASSERT_EQ(tables::locations.size(), before + 1);
    int const row = tables::locations.find(str("tvalue"), str(c.token));
    EXPECT_EQ(s(tables::locations.get(row, "name")), c.name);
    EXPECT_EQ(s(tables::locations.get(row, "domain")), s(decimal(env.a)));
    EXPECT_EQ(s(tables::locations.get(row, "ttype")), "ELIN");
    EXPECT_EQ(s(tables::locations.get(row, "city")), "Boston");
    EXPECT_EQ(s(tables::locations.get(row, "e911_num")), "9785550100");
    EXPECT_EQ(s(tables::locations.get(row, "user")), c.account ? s(decimal(c.account)) : "");
  }
}

TEST(web_forms_locations, set_location) {
  locations_env env;
  int const own = env.add_location(env.a, "Hall", "T-1");
  int const foreign = env.add_location(env.b, "Plant", "T-2");
  struct check {
    int account;
    char const* location;
    char const* stored;  // the account's location afterwards
    char const* log;     // empty: none
  };
  std::vector<check> const cases = {
      {0, "1", "", "locations: A user id must be set in the session"},
      {env.a40, "", "", ""},
      {env.a40, "0", "", ""},
      // another tenant's address must never be reported for this account
      {env.a40, "F", "", "is not a location of the domain of account"},
      {env.a40, "999", "", "is not a location of the domain of account"},
      {env.a40, "O", "O", ""},
  };
  for (auto const& c : cases) {
    testing_config::start_log_capture();
    std::string location = c.location;
    if (location == "F") location = s(decimal(foreign));
    if (location == "O") location = s(decimal(own));
    session& after =
        env.post(session::user, env.a, c.account, {{"setloc", "1"}, {"location", str(location)}});
    std::string const stored = std::string(c.stored) == "O" ? s(decimal(own)) : c.stored;
    SCOPED_TRACE(location);
    if (c.account != 0) {
      EXPECT_EQ(s(tables::users.get(c.account, "location")), stored);
      EXPECT_EQ(s(session_variable(after, "location")), stored);
    }
    if (*c.log != 0) {
      EXPECT_EQ(testing_forms::log_count(c.log), 1);
    }
  }
}

TEST(web_forms_locations, add_outbound) {
  locations_env env;
  struct check {
    session::session_t type;
    int account;  // the session's account
    int user;     // the posted account
    char const* number;
    int rows;  // outbound rows made so far
  };
  int const start = tables::outbounds.size();
  std::vector<check> const cases = {
      {session::domain, 0, env.a40, "9785550100", 1},
      // the global form of the same number for the same account: one row
      {session::domain, 0, env.a40, "+19785550100", 1},
      // the same number for another account is allowed
      {session::domain, 0, env.a41, "9785550100", 2},
      // another tenant's account is refused
      {session::domain, 0, env.b50, "9785550111", 2},
      // a user only for its own account
      {session::user, env.a40, env.a41, "9785550112", 2},
      {session::user, env.a40, env.a40, "9785550112", 3},
      {session::administrator, 0, env.b50, "9785550113", 4},
  };
  for (auto const& c : cases) {
    testing_config::start_log_capture();
    env.post(c.type, env.a, c.account,
             {{"addob", "1"}, {"number", str(c.number)}, {"user", decimal(c.user)}});
    SCOPED_TRACE(c.number);
    EXPECT_EQ(tables::outbounds.size() - start, c.rows);
  }
  EXPECT_NE(tables::outbounds.find2(str("user"), decimal(env.a40), str("number"),
                                    str("+19785550100")),
            0);
  EXPECT_EQ(tables::outbounds.find(str("user"), decimal(env.b50)),
            tables::outbounds.find(str("number"), str("+19785550113")));
  EXPECT_EQ(testing_forms::log_count("already exists under outbound table for"), 0);

  // the duplicate's log line names the global number
  testing_config::start_log_capture();
  env.post(session::domain, env.a, 0, {{"addob", "1"}, {"number", "9785550100"}, {"user", decimal(env.a40)}});
  EXPECT_EQ(testing_forms::log_count(
                "The number +19785550100 already exists under outbound table for"),
            1);

  // without the right accounts nothing happens
  ctrl_write_registry(setting::ac_dom_admin, str("false"), false);
  int const before = tables::outbounds.size();
  env.post(session::domain, env.a, 0, {{"addob", "1"}, {"number", "9785550199"}, {"user", decimal(env.a40)}});
  EXPECT_EQ(tables::outbounds.size(), before);
}

}  // namespace
}  // namespace vantrel
