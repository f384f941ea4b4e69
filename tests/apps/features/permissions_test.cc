// The permission-list rule: defaults of empty lists, "*", numeric ranges
// that end the scan, dial patterns and plain names, missing candidates.

#include <gtest/gtest.h>

#include "apps/features/permissions.h"
#include "call_control/neighbours.h"
#include "foundation/hooks.h"
#include "tests/apps/features/features_fixture.h"

namespace vantrel {
namespace {

using testing_features::features_test;
using testing_config::s;
using testing_rows::decimal;

class permissions : public features_test {
 protected:
  void SetUp() override {
    features_test::SetUp();
    holder = make_account(a, "100");
    for (char const* name : {"150", "200", "205", "abc", "250", "2"}) {
      accounts[name] = make_account(a, name);
    }
  }
  int holder = 0;
  std::map<std::string, int> accounts;
};

TEST_F(permissions, an_empty_list_gives_each_settings_default) {
  struct row {
    char const* setting;
    bool allowed;
  } const rows[] = {{"disturb", false}, {"pcall", true},   {"picom", false}, {"pcc", true},
                    {"playrec", false}, {"predir", false}, {"barge", false}, {"teach", false},
                    {"listen", false},  {"cleanup", false}};
  for (auto const& r : rows) {
    EXPECT_EQ(permission_default(r.setting), r.allowed) << r.setting;
    EXPECT_EQ(has_permission(holder, accounts["150"], r.setting, permission_default(r.setting)),
              r.allowed)
        << r.setting;
    // A list of blanks only is no list either.
    testing_rows::set_ext(holder, r.setting, "  ");
    EXPECT_EQ(has_permission(holder, accounts["150"], r.setting, permission_default(r.setting)),
              r.allowed)
        << r.setting;
  }
}

TEST_F(permissions, lists_allow_by_star_range_pattern_and_name) {
  struct row {
    char const* list;
    char const* candidate;  // "" for an account that does not exist
    bool allowed;
  } const rows[] = {
      {"*", "abc", true},
      {"*", "", true},
      {"* 300", "150", true},
      {"300 *", "150", true},
      {"100-199", "150", true},
      {"100-199", "200", false},
      {"100-199", "abc", false},
      {"100--199", "150", true},
      {"100-199 205", "205", false},  // the range ends the scan
      {"205 100-199", "205", true},
      {"100-199 abc", "abc", true},  // a name that is no number passes the range by
      {"2%", "205", true},
      {"2%", "2", true},
      {"2%", "150", false},
      {"2%", "abc", false},
      {"150 abc", "150", true},
      {"150 abc", "abc", true},
      {"150 abc", "205", false},
      {"2?5", "205", true},
      {"150", "", false},
  };
  for (auto const& r : rows) {
    int const candidate = r.candidate[0] ? accounts[r.candidate] : 999;
    EXPECT_EQ(permission_list_allows(candidate, r.list, false), r.allowed)
        << "\"" << r.list << "\" for \"" << r.candidate << "\"";
    testing_rows::set_ext(holder, "barge", r.list);
    EXPECT_EQ(has_permission(holder, candidate, "barge", false), r.allowed) << r.list;
  }
}

TEST_F(permissions, call_control_asks_the_installed_rule) {
  testing_rows::set_ext(holder, "picom", "200-299");
  auto ask = [this](char const* name, char const* setting, int fallback) {
    return call_hook(call_features_hook, &call_features_hooks::has_permission, holder,
                     accounts[name], str(setting), fallback);
  };
  EXPECT_EQ(ask("205", "picom", 0), 1);
  EXPECT_EQ(ask("150", "picom", 1), 0);
  EXPECT_EQ(ask("150", "pcall", 1), 1);
}

}  // namespace
}  // namespace vantrel
