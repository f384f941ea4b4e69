// The template editor's loader (levels, rights, removal of overrides), the
// translation loader, and an edited translation page stored back into
// dict.txt with only the edited column changed.
#include "web/templates/template_editing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/templates_test_util.h"
#include "web/server/dictionary.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_web::s;

int add_override(char const* name, str const& domain, str const& user, char const* content) {
  int const row = tables::webpages.create_row(false);
  tables::webpages.set(row, "name", name);
  tables::webpages.set(row, "domain", domain);
  tables::webpages.set(row, "user", user);
  tables::webpages.set(row, "content", content, true);
  return row;
}

std::string reply(std::string const& text) {
  return "<?xml version=\"1.0\"?>\r\n<resultSet>" +
         (text.empty() ? std::string() : "<content>" + text + "</content>") + "</resultSet>\r\n";
}

session of_type(session::session_t type, int domain) {
  session out;
  out.type = type;
  out.variables[str("domain")] = decimal(domain);
  return out;
}

TEST(web_templates_editing, load_template_levels_and_rights) {
  testing_templates::templates_env env;
  int const a = testing_rows::make_domain("a.example");
  int const b = testing_rows::make_domain("b.example");
  int const alice = testing_rows::make_account(a, "40");
  int const bob = testing_rows::make_account(b, "50");
  testing_templates::web_file("t.htm", "folder <text>");
  add_override("t.htm", str(), str(), "system");
  add_override("t.htm", decimal(a), str(), "domain a");
  add_override("t.htm", decimal(b), str(), "domain b");
  int const own = add_override("t.htm", decimal(a), decimal(alice), "alice");

  struct check {
    char const* what;
    session::session_t type;
    int domain, user, use_default;
    std::string expected;
  };
  std::vector<check> const cases = {
      {"admin, account", session::admin, a, alice, 0, reply("alice")},
      {"admin, domain", session::administrator, a, 0, 0, reply("domain a")},
      {"admin, system", session::administrator, 0, 0, 0, reply("system")},
      {"admin, default of system: the folder", session::administrator, 0, 0, 1,
       reply("folder &lt;text&gt;")},
      {"admin, default beneath the account", session::admin, a, alice, 1, reply("domain a")},
      {"domain admin, own domain", session::domain, a, alice, 0, reply("alice")},
      {"domain admin, system", session::domain, 0, 0, 0, ""},
      {"domain admin, another domain", session::domain, b, 0, 0, ""},
      {"domain admin, another domain's account", session::domain, a, bob, 0, ""},
      {"user", session::user, a, alice, 0, ""},
  };
  for (check const& c : cases) {
    str answer = "x";
    ajax_load_template(answer, c.domain, c.user, str("t.htm"), c.use_default, of_type(c.type, a), 0);
    EXPECT_EQ(s(answer), c.expected) << c.what;
  }

  // Removal: the account's override first, then the domain's; never
  // another domain's for a domain administrator.
  str answer;
  ajax_load_template(answer, b, 0, str("t.htm"), 1, of_type(session::domain, a), 1);
  EXPECT_EQ(tables::webpages.size(), 4);
  ajax_load_template(answer, a, alice, str("t.htm"), 1, of_type(session::domain, a), 1);
  EXPECT_FALSE(tables::webpages.has_row(own));
  EXPECT_EQ(s(answer), reply("domain a"));
  ajax_load_template(answer, a, alice, str("t.htm"), 1, of_type(session::domain, a), 1);
  EXPECT_EQ(s(answer), reply("system"));
  EXPECT_EQ(tables::webpages.size(), 2);
}

char const dictionary[] =
    "page\titem\ten\tde\tfr\r\n"
    "a.htm\thello\tHello\tHallo\tBonjour\r\n"
    "\tbye\tBye\tTschuess\tSalut\r\n"
    "\tkeep\tKeep\tBleib\tReste\r\n"
    "b.htm\thello\tHi\tHi de\tSalut b\r\n";

TEST(web_templates_editing, load_translation) {
  testing_templates::templates_env env;
  testing_templates::web_file("dict.txt", dictionary);
  str answer;
  ajax_load_translation(answer, str("a.htm"), 0, str("de"), session::admin);
  EXPECT_EQ(s(answer), reply("hello: Hallo\r\nbye: Tschuess\r\nkeep: Bleib\r\n"));
  ajax_load_translation(answer, str("a.htm"), 0, str("es"), session::administrator);
  EXPECT_EQ(s(answer), "");
  EXPECT_EQ(testing_templates::log_count("Language es not found in dictionary"), 1);
  ajax_load_translation(answer, str("a.htm"), 0, str("de"), session::domain);
  EXPECT_EQ(s(answer), "");
  ajax_load_translation(answer, str("none.htm"), 0, str("de"), session::admin);
  EXPECT_EQ(s(answer), reply(""));
}

TEST(web_templates_editing, post_dictionary_edit_changes_one_column) {
  testing_templates::templates_env env;
  testing_templates::web_file("dict.txt", dictionary);
  // Blanks trimmed, a colon in the value kept, "keep" missing from the post.
  post_dictionary_edit(str("hello:   Guten Tag  \r\nbye: bis: morgen\n: no key\n"), str("a.htm"),
                       str("de"));
  EXPECT_EQ(s(dict_lookup(str("a.htm"), str("hello"), str("de"))), "Guten Tag");
  int const row = tables::webpages.find3("name", "dict.txt", "domain", str(), "user", str());
  ASSERT_NE(row, 0);
  EXPECT_EQ(s(tables::webpages.get(row, "content")),
            "page\titem\ten\tde\tfr\r\n"
            "a.htm\thello\tHello\tGuten Tag\tBonjour\r\n"
            "\tbye\tBye\tbis: morgen\tSalut\r\n"
            "\tkeep\tKeep\t\tReste\r\n"
            "b.htm\thello\tHi\tHi de\tSalut b\r\n");
  // write_dict off: no file in the working folder.
  EXPECT_TRUE(load_file(str("dict.txt"), 1).empty());

  // An unknown language: the live texts change, the stored file does not.
  str const stored = tables::webpages.get(row, "content");
  post_dictionary_edit(str("hello: Hola"), str("a.htm"), str("es"));
  EXPECT_EQ(tables::webpages.get(row, "content"), stored);
  EXPECT_EQ(s(dict_lookup(str("a.htm"), str("hello"), str("es"))), "Hola");

  // With write_dict the file is written too; a TAB in a value is quoted.
  ctrl_write_setting(setting::write_dict, str("true"));
  post_dictionary_edit(str("hello: a\tb"), str("b.htm"), str("fr"));
  ctrl_write_setting(setting::write_dict, str());
  std::string const file = s(load_file(str("dict.txt"), 1));
  EXPECT_NE(file.find("b.htm\thello\tHi\tHi de\t\"a\tb\"\r\n"), std::string::npos) << file;
}

}  // namespace
}  // namespace vantrel
