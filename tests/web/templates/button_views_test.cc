// The key-profile views over fixture rows: the key choices of the tags,
// the profile a page names kept to the session's domain, the profile name
// of an extension (escaped), and the missing-variable cases.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/schema.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/templates_test_util.h"
#include "web/server/dictionary.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_templates::joined;
using testing_templates::s;

class web_templates_button_views : public ::testing::Test {
 protected:
  web_templates_button_views() {
    domain_ = testing_rows::make_domain("pbx.example");
    other_domain_ = testing_rows::make_domain("other.example");
    account_ = testing_rows::make_account(domain_, "100");
  }
  std::string expand(std::string const& text, session::session_t type,
                     std::map<str, str> variables = {}, std::map<str, str> fields = {}) {
    variables.emplace(str("domain"), decimal(domain_));
    variables.emplace(str("id"), decimal(account_));
    http_request request;
    request.session_id = testing_templates::add_session(type, variables);
    request.parameters = fields;
    expand_template(request, str(text.c_str()), str("page.htm"));
    return joined(request.body_parts);
  }
  int profile(int domain, char const* name, char const* user = "") {
    int const id = tables::button_lists.create_row(false);
    tables::button_lists.set(id, "domain", decimal(domain));
    tables::button_lists.set(id, "name", name);
    tables::button_lists.set(id, "user", user, true);
    return id;
  }
  void key(int profile, char const* number, char const* type, char const* parameter) {
    int const id = tables::buttons.create_row(false);
    tables::buttons.set(id, "profile", decimal(profile));
    tables::buttons.set(id, "number", number);
    tables::buttons.set(id, "type", type);
    tables::buttons.set(id, "parameter", parameter, true);
  }

  testing_templates::templates_env env;
  int domain_ = 0;
  int other_domain_ = 0;
  int account_ = 0;
};

TEST_F(web_templates_button_views, key_choices_of_the_tags) {
  int const own = profile(domain_, "Office");
  std::string const user = expand("{ssi button_user dom_extb.htm line=Line dnd}", session::user);
  EXPECT_NE(user.find("value=\"line\""), std::string::npos) << user;
  EXPECT_NE(user.find("value=\"dnd\""), std::string::npos) << user;
  std::string const user2 = expand("{ssi button_user2 dom_extb.htm line=Line dnd}", session::user);
  EXPECT_NE(user2.find(">Line"), std::string::npos) << user2;
  std::string const shown = expand("{ssi button_show2 f speed=Speed+Dial=1}", session::domain, {},
                                   {{"button", decimal(own)}});
  EXPECT_NE(shown.find("Speed Dial"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Speed+Dial"), std::string::npos) << shown;
}

TEST_F(web_templates_button_views, another_domains_profile_is_not_shown) {
  int const own = profile(domain_, "Office");
  int const foreign = profile(other_domain_, "Plant");
  key(own, "1", "line", "own-key-101");
  key(foreign, "1", "line", "foreign-key-909");
  for (char const* tag : {"{ssi button_show f line=Line}", "{ssi button_show2 f line=Line}",
                          "{ssi button_profile_txt}"}) {
    std::string const mine =
        expand(tag, session::domain, {}, {{"button", decimal(own)}});
    EXPECT_NE(mine.find("own-key-101"), std::string::npos) << tag << mine;
    std::string const theirs =
        expand(tag, session::domain, {}, {{"button", decimal(foreign)}});
    EXPECT_EQ(theirs.find("foreign-key-909"), std::string::npos) << tag << theirs;
  }
  // no domain: no text at all
  EXPECT_EQ(expand("{ssi button_profile_txt}", session::administrator, {{"domain", "0"}},
                   {{"button", decimal(own)}}),
            "");
}

TEST_F(web_templates_button_views, profile_name_of_the_extension) {
  dict_set(str("dom_extb.htm"), str("noprofile"), str("en"), str("No profile"));
  dict_set(str("dom_extb.htm"), str("custprofile"), str("en"), str("Own profile"));
  EXPECT_EQ(expand("{ssi button_profile_name}", session::user, {{"lang", "en"}}), "No profile");
  int const named = profile(domain_, "<b>");
  testing_rows::set_ext(account_, "profile", s(decimal(named)).c_str());
  tables::extensions.write_row(tables::users.get(account_, "id").to_int(), false);
  EXPECT_EQ(expand("{ssi button_profile_name}", session::user, {{"lang", "en"}}), "&#60;b&#62;");
  profile(domain_, "mine", s(decimal(account_)).c_str());
  EXPECT_EQ(expand("{ssi button_profile_name}", session::user, {{"lang", "en"}}), "Own profile");
}

TEST_F(web_templates_button_views, profile_list_needs_its_variables) {
  int const own = profile(domain_, "Office");
  std::string const list =
      expand("{ssi button_list dom_buttons.htm}", session::domain, {{"filename", "x.htm"}});
  EXPECT_NE(list.find("?bd=" + s(decimal(own))), std::string::npos) << list;
  EXPECT_EQ(expand("{ssi button_list dom_buttons.htm}", session::domain), "");
  EXPECT_EQ(testing_templates::log_count("Missing session variables"), 1);
}

}  // namespace
}  // namespace vantrel
