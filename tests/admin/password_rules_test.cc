// Password and PIN strength under each password policy, and the
// extension columns checked by them.
#include <gtest/gtest.h>

#include "admin/accounts/password_rules.h"
#include "config/schema.h"
#include "config/settings.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

TEST(admin_password_rules, class_scores) {
  EXPECT_EQ(str(password_special).length(), 28);
  struct row {
    char const* text;
    char const* characters;
    int score;
  } const rows[] = {
      {"acegi", password_lower, 130},
      {"aaaaaa", password_lower, 26},
      // Every character after the first is a neighbour of the one before.
      {"abcdef", password_lower, 26},
      {"fedcba", password_lower, 26},
      {"aca", password_lower, 78},
      // The repeat test looks across classes: '@' and 'A' are neighbours.
      {"@A", password_upper, 0},
      {"@A", password_special, 28},
      {"a1", password_digits, 10},
      {"12", password_digits, 10},
      {"\\|", password_special, 56},
      {"a b\xc3\xa9", password_lower, 52},
      {"", password_lower, 0},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(password_class_score(r.text, r.characters), r.score) << r.text;
  }
}

TEST(admin_password_rules, policies) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  EXPECT_EQ(std::string(ctrl_read_registry(setting::password_policy).view()), "medium");

  enum kind { password, pin };
  struct row {
    kind what;
    char const* text;
    bool medium, high, low, empty;
  } const rows[] = {
      {password, "acegi", true, false, true, true},
      {password, "aaaaaa", false, false, true, true},
      {password, "abcdef", false, false, true, true},
      {password, "acegikmo", true, true, true, true},
      {password, "acegikm", true, false, true, true},
      {password, "aZ9!", false, false, true, true},
      {password, "xK7#pQ2$wM", true, true, true, true},
      {password, "", false, false, true, true},
      {pin, "1234", false, false, true, true},
      {pin, "1357", true, false, true, true},
      {pin, "135", false, false, true, true},
      {pin, "135792", true, true, true, true},
      {pin, "121212", true, false, true, true},
      {pin, "1111", false, false, true, true},
      // Only lengths and steps count, letters as well as digits.
      {pin, "acegi", true, false, true, true},
      {pin, "", false, false, true, true},
  };
  struct policy {
    char const* name;
    bool row::*expected;
  } const policies[] = {
      {"medium", &row::medium}, {"high", &row::high}, {"low", &row::low}, {"", &row::empty}};
  for (auto const& p : policies) {
    ctrl_write_setting(setting::password_policy, p.name);
    for (auto const& r : rows) {
      bool const secure = r.what == password ? is_secure_password(r.text) : is_secure_pin(r.text);
      EXPECT_EQ(secure, r.*p.expected) << (r.what == password ? "password " : "pin ") << r.text
                                       << " under \"" << p.name << "\"";
    }
  }

  declare_tables();
  int const domain = testing_rows::make_domain("example.com");
  int const ann = testing_rows::make_account(domain, "100");
  int const hunt = testing_rows::make_account(domain, "200", "hunts");
  testing_rows::set_ext(ann, "password", "acegi");
  testing_rows::set_ext(ann, "mb_pin", "1357");
  ctrl_write_setting(setting::password_policy, "medium");
  EXPECT_TRUE(extension_password_secure(ann, "password"));
  EXPECT_TRUE(extension_pin_secure(ann, "mb_pin"));
  EXPECT_FALSE(extension_password_secure(0, "password"));
  EXPECT_FALSE(extension_pin_secure(0, "mb_pin"));
  ctrl_write_setting(setting::password_policy, "low");
  EXPECT_FALSE(extension_password_secure(0, "password")) << "account 0 is never secure";
  EXPECT_TRUE(extension_password_secure(hunt, "password")) << "an empty text under \"low\"";
}

}  // namespace
}  // namespace vantrel
