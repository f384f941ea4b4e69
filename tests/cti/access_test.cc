// Who may act on and watch which account: every session type against its
// own account, other accounts of its domain with and without their
// dialog-subscription list admitting it, an account of another domain, and
// no account at all.
#include "cti/access.h"

#include <gtest/gtest.h>

#include <string>

#include "config/schema.h"
#include "config/settings.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;

session session_with(session::session_t type,
                     std::initializer_list<std::pair<char const*, int>> vars) {
  session out;
  out.type = type;
  for (auto const& [name, value] : vars) out.variables[str(name)] = decimal(value);
  return out;
}

TEST(cti_access, act_and_watch_by_session_type) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  int const a = make_domain("a.example");
  int const b = make_domain("b.example");
  int const own = make_account(a, "100");
  int const admits = make_account(a, "101");
  int const refuses = make_account(a, "102");
  int const open = make_account(a, "103");     // an empty list admits every watcher
  int const foreign = make_account(b, "200");  // an empty list, but another domain
  tables::users.set(admits, "dialog_subscribe", "1* 555");
  tables::users.set(refuses, "dialog_subscribe", "2*");

  struct row {
    char const* name;
    session s;
    std::string act;  // per target own, admits, refuses, open, foreign, none: 1 or 0
    std::string watch;
  };
  row const rows[] = {
      {"administrator", session_with(session::administrator, {}), "111111", "111111"},
      {"admin", session_with(session::admin, {{"domain", b}}), "111111", "111111"},
      {"domain admin of a", session_with(session::domain, {{"domain", a}}), "111100", "111100"},
      {"domain admin of b", session_with(session::domain, {{"domain", b}}), "000010", "000010"},
      {"domain admin, no domain", session_with(session::domain, {}), "000000", "000000"},
      {"user 100", session_with(session::user, {{"id", own}, {"domain", a}}), "100000", "110100"},
      {"CTI user 100", session_with(session::user, {{"user", own}}), "100000", "110100"},
      {"user 100 naming a domain of b", session_with(session::user, {{"id", own}, {"domain", b}}),
       "100000", "110100"},
      {"user without account", session_with(session::user, {{"domain", a}}), "000000", "000000"},
      {"not logged in, with an id", session_with(session::login, {{"id", own}, {"domain", a}}),
       "000000", "000000"},
  };
  int const targets[] = {own, admits, refuses, open, foreign, 0};
  for (auto const& r : rows) {
    std::string act;
    std::string watch;
    for (int t : targets) {
      act += session_may_act_on(r.s, t) ? '1' : '0';
      watch += session_may_watch(r.s, t) ? '1' : '0';
    }
    EXPECT_EQ(act, r.act) << r.name;
    EXPECT_EQ(watch, r.watch) << r.name;
  }
}

}  // namespace
}  // namespace vantrel
