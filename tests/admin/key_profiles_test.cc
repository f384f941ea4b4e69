// The key-profile pages: the editing rows of a profile (golden rows), the
// re-linking of its keys when it is shown, the profile list and select,
// the profile as script text, and the rule that a session sees and
// rewrites only the profiles of its own domain.
#include "admin/pages/key_profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/install.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "routing/outbound/neighbours.h"
#include "tests/admin/admin_test_util.h"
#include "tests/admin/page_golden.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_rows::decimal;

str dictionary(str const& page, str const& item, str const& language) {
  return str_format("%s:%s:%s", str::arg_str(page), str::arg_str(item), str::arg_str(language));
}

class key_profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    install_admin_hooks();
    outbound_web_hook.install({.translate = dictionary});
    d = testing_rows::make_domain("pbx.example");
    other = testing_rows::make_domain("other.example");
    ann = testing_rows::make_account(d, "100");
    bob = testing_rows::make_account(d, "200");
    testing_rows::make_account(other, "100");
    desk = profile(d, "desk", "");
    key12 = key(desk, "12", "blf", "100", "Ann \"Boss\" <b>");
    key9 = key(desk, "9", "speed", "200", "Bob; the builder");
    key_a1 = key(desk, "A1", "dnd", "100", "");
    key_long1 = key(desk, "123456", "blf", "100", "first");
    key_long2 = key(desk, "223456", "speed", "999", "second");
    model = profile(d, "brix102", "");
    key(model, "1", "blf", "200", "");
    key(model, "2", "blf", "", "");
    foreign = profile(other, "foreign", "");
    key(foreign, "1", "blf", "100", "");
  }
  void TearDown() override { outbound_web_hook.reset(); }

  int profile(int domain, char const* name, str const& user) {
    int const row = tables::button_lists.create_row(false);
    tables::button_lists.set(row, "name", name);
    tables::button_lists.set(row, "user", user);
    tables::button_lists.set(row, "domain", decimal(domain), true);
    return row;
  }
  int key(int profile_id, char const* number, char const* type, char const* parameter,
          char const* label) {
    table& t = tables::buttons;
    int const row = t.create_row(false);
    t.set(row, "profile", decimal(profile_id));
    t.set(row, "number", number);
    t.set(row, "type", type);
    t.set(row, "parameter", parameter);
    t.set(row, "label", label, true);
    return row;
  }
  std::string user_of(int key_row) { return s(tables::buttons.get(key_row, "user")); }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int d = 0, other = 0, ann = 0, bob = 0;
  int desk = 0, key12 = 0, key9 = 0, key_a1 = 0, key_long1 = 0, key_long2 = 0, model = 0,
      foreign = 0;
};

std::vector<str> words(std::initializer_list<char const*> list) {
  std::vector<str> out;
  for (char const* w : list) out.emplace_back(w);
  return out;
}

TEST_F(key_profiles, editing_rows_of_a_profile_and_of_a_model) {
  session domain_admin = testing_admin::session_of(session::domain, d);
  domain_admin.variables["langsel"] = "de";
  // Keys 9, 12, then A1; of 123456 and 223456 (one sort key) the later one;
  // the new-key row first; literal labels of "button_show2".
  testing_admin::expect_golden(
      "key_profile_rows.html",
      s(button_show_rows(domain_admin, decimal(desk), "dom_buttons.htm",
                         words({"speed=Speed+dial=x", "blf==", "dnd=Do+not%3Ddisturb="}), true)),
      dir.path);
  // A model's profile: no new-key row, the numbers hidden, "hidenumber" true;
  // labels translated ("button_show").
  testing_admin::expect_golden(
      "key_profile_model.html",
      s(button_show_rows(testing_admin::session_of(session::administrator, other), decimal(model),
                         "dom_buttons.htm", words({"blf=lamp=", "speed"}), false)),
      dir.path);

  struct row {
    char const* word;
    bool literal;
    bool extra;
    char const* expected;
  } const options[] = {
      {"speed=Speed+dial=x", true, true, "speed Speed dial x"},
      {"speed=Speed+dial=x", false, true, "speed p:Speed+dial:en x"},
      {"speed=Speed+dial", true, false, "speed Speed dial"},
      {"speed", true, false, "speed p:speed:en"},
      {"speed==", true, true, "speed p:speed:en "},
      {"=", true, false, " p::en"},
  };
  for (auto const& r : options) {
    std::vector<str> const list =
        button_option_list(words({r.word}), "p", "en", r.literal, r.extra);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(s(list[0]), r.expected) << r.word;
  }
}

TEST_F(key_profiles, showing_a_profile_relinks_its_keys) {
  int const login = key(desk, "13", "login", "100", "");
  int const personal = profile(d, "", decimal(ann));
  int const own_login = key(personal, "1", "login", "", "");
  tables::buttons.set(key12, "line", "stale", true);
  button_table_rows(decimal(desk), {});
  button_table_rows(decimal(personal), {});
  EXPECT_EQ(user_of(key12), s(decimal(ann)));
  EXPECT_EQ(user_of(key9), s(decimal(bob)));
  EXPECT_EQ(user_of(key_a1), "0") << "dnd points to no account";
  EXPECT_EQ(user_of(key_long2), "0") << "999 names no account";
  EXPECT_EQ(user_of(login), "") << "login: the profile's owner (a shared one has none)";
  EXPECT_EQ(user_of(own_login), s(decimal(ann)));
  EXPECT_EQ(s(tables::buttons.get(key12, "line")), "100");
  // Stored at once: the row file holds the new link.
  EXPECT_NE(s(tables::buttons.row_file_content(key12)).find("100"), std::string::npos);

  // 100 renamed: nobody, then a new account of that name.
  int const alias = tables::users.get(ann, "alias").to_int();
  tables::user_alias.set(alias, "name", "150", true);
  button_table_rows(decimal(desk), {});
  EXPECT_EQ(user_of(key12), "0");
  int const carl = testing_rows::make_account(d, "100");
  button_table_rows(decimal(desk), {});
  EXPECT_EQ(user_of(key12), s(decimal(carl)));
  tables::users.set(carl, "disabled", "true", true);
  button_table_rows(decimal(desk), {});
  EXPECT_EQ(user_of(key12), "0") << "a disabled account is no target";
}

TEST_F(key_profiles, another_domains_profile_is_neither_shown_nor_rewritten) {
  tables::buttons.set(key12, "user", "stale", true);
  auto const before = testing_admin::folder_snapshot(dir.path);
  std::vector<str> const none;
  str const blank = button_table_rows("0", none);
  struct row {
    char const* what;
    session::session_t type;
    int domain;
  } const rows[] = {
      {"domain administrator of another domain", session::domain, other},
      {"user of another domain", session::user, other},
      {"session without a domain", session::domain, 0},
  };
  for (auto const& r : rows) {
    session const sess = testing_admin::session_of(r.type, r.domain);
    EXPECT_EQ(s(button_show_rows(sess, decimal(desk), "p", {}, false)), s(blank)) << r.what;
    EXPECT_EQ(s(button_profile_text(sess, decimal(desk))), "") << r.what;
  }
  EXPECT_EQ(user_of(key12), "stale");
  EXPECT_TRUE(testing_admin::folder_snapshot(dir.path) == before) << "a row file changed";
  EXPECT_NE(s(blank).find("id=\"linecount\" value=\"1\""), std::string::npos);

  // Its own domain and the administrator types see it.
  session const own = testing_admin::session_of(session::domain, d);
  EXPECT_NE(s(button_show_rows(own, decimal(desk), "p", {}, false)), s(blank));
  EXPECT_EQ(user_of(key12), s(decimal(ann)));
  session const admin = testing_admin::session_of(session::admin, other);
  EXPECT_NE(s(button_profile_text(admin, decimal(desk))), "");
  EXPECT_EQ(
      s(button_profile_text(testing_admin::session_of(session::administrator, 0), decimal(desk))),
      "")
      << "no domain: nothing, as for every session";
}

TEST_F(key_profiles, a_users_own_profile) {
  session user = testing_admin::session_of(session::user, d);
  user.variables["id"] = decimal(bob);
  str const none = button_user_rows(user, "p", {}, false);
  EXPECT_NE(s(none).find("id=\"linecount\" value=\"1\""), std::string::npos) << "no profile";
  testing_rows::set_ext(bob, "profile", s(decimal(desk)).c_str());
  str const chosen = button_user_rows(user, "p", words({"blf=Lamp"}), false);
  EXPECT_NE(s(chosen).find("id=\"linecount\" value=\"5\""), std::string::npos) << s(chosen);
  EXPECT_NE(s(chosen).find("<option value=\"blf\" selected>p:Lamp:en</option>"), std::string::npos);
  int const personal = profile(d, "mine", decimal(bob));
  key(personal, "3", "speed", "100", "");
  str const own = button_user_rows(user, "p", {}, false);
  EXPECT_NE(s(own).find("id=\"linecount\" value=\"2\""), std::string::npos) << s(own);
}

TEST_F(key_profiles, profile_list_and_select) {
  profile(d, "", "");  // unnamed
  int const personal = profile(d, "personal", decimal(ann));
  std::map<str, str> variables = {{"domain", decimal(d)}, {"filename", "/dom_buttons.htm?x=1"}};
  profile(d, "a \"quoted\" <name>", "");
  testing_admin::expect_golden("key_profile_list.html",
                               s(button_profile_rows(variables, "dom_button_edit.htm?x=<1>")),
                               dir.path);
  testing_config::start_log_capture();
  variables.erase("filename");
  EXPECT_EQ(s(button_profile_rows(variables, "x.htm")), "");
  EXPECT_EQ(testing_config::logged_messages(),
            std::vector<std::string>{"Missing session variables"});

  // A selected id of another domain: neither "Automatic" nor anything else.
  testing_admin::expect_golden(
      "key_profile_select.html",
      s(button_profile_options(decimal(d), decimal(foreign), "pro\"file", "None <", "Unnamed")),
      dir.path);
  struct row {
    char const* selected;
    char const* expected;  // the selected option
  } const rows[] = {
      {"0", "<option value=\"0\" selected>Automatic</option>"},
      {"", "<option value=\"0\" selected>Automatic</option>"},
      {"x", "<option value=\"0\" selected>Automatic</option>"},
      {"PERSONAL", "<option value=\"PERSONAL\" selected>personal</option>"},
      {"UNNAMED", "<option value=\"UNNAMED\" selected>Unnamed</option>"},
  };
  int const unnamed = tables::button_lists.find2("domain", decimal(d), "name", "");
  for (auto const& r : rows) {
    std::string selected = r.selected;
    std::string expected = r.expected;
    for (auto [word, id] : {std::pair{"PERSONAL", personal}, std::pair{"UNNAMED", unnamed}}) {
      for (std::string* text : {&selected, &expected}) {
        size_t const at = text->find(word);
        if (at != std::string::npos) text->replace(at, strlen(word), std::to_string(id));
      }
    }
    str const select =
        button_profile_options(decimal(d), str(selected.c_str()), "p", "", "Unnamed");
    EXPECT_NE(s(select).find(expected), std::string::npos) << r.selected << "\n" << s(select);
    EXPECT_EQ(s(select).find(" selected>", s(select).find(" selected>") + 1), std::string::npos)
        << "one selected option";
  }
}

TEST_F(key_profiles, profile_text_reads_back_as_csv) {
  if (system("python3 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs python3";
  tables::buttons.set(key_a1, "type", "d\"n'd\\", true);
  tables::buttons.set(key12, "parameter", "</script>\r\n", true);
  str const text =
      button_profile_text(testing_admin::session_of(session::domain, d), decimal(desk));
  std::string const file = dir.path + "/profile.txt";
  std::ofstream(file) << s(text);
  std::string const out = testing_config::run_command("python3 " + std::string(VANTREL_TEST_DATA) +
                                                      "/admin/profile_text.py " + file);
  EXPECT_EQ(out,
            "['A1', 'd\"n\\'d\\\\', '100', '']\n"
            "['9', 'speed', '200', 'Bob; the builder']\n"
            "['12', 'blf', '</script>\\n', 'Ann \"Boss\" <b>']\n"
            "['123456', 'blf', '100', 'first']\n"
            "['223456', 'speed', '999', 'second']\n");
  EXPECT_EQ(s(button_profile_csv("999")), "") << "no such profile";
}

}  // namespace
}  // namespace vantrel
