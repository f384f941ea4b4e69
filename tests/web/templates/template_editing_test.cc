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
#include "web/server/file_store.h"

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
    str loaded = "x";
    ajax_load_template(loaded, c.domain, c.user, str("t.htm"), c.use_default, of_type(c.type, a), 0);
    EXPECT_EQ(s(loaded), c.expected) << c.what;
  }

  // Removal: the account's override first, then the domain's; never
  // another domain's for a domain administrator.
  str loaded;
  ajax_load_template(loaded, b, 0, str("t.htm"), 1, of_type(session::domain, a), 1);
  EXPECT_EQ(tables::webpages.size(), 4);
  ajax_load_template(loaded, a, alice, str("t.htm"), 1, of_type(session::domain, a), 1);
  EXPECT_FALSE(tables::webpages.has_row(own));
  EXPECT_EQ(s(loaded), reply("domain a"));
  ajax_load_template(loaded, a, alice, str("t.htm"), 1, of_type(session::domain, a), 1);
  EXPECT_EQ(s(loaded), reply("system"));
  EXPECT_EQ(tables::webpages.size(), 2);
}

char const dictionary[] =
    "page\titem\ten\tde\tfr\r\n"
    "\tlabel\tLabel\tEtikett\t\r\n"
    "\tother\tOther\tAnderes\tAutre\r\n"
    "a.htm\thello\tHello\tHallo\tBonjour\r\n"
    "\tbye\tBye\tTschuess\tSalut\r\n"
    "\tkeep\tKeep\tBleib\tReste\r\n"
    "b.htm\thello\tHi\tHi de\tSalut b\r\n";

TEST(web_templates_editing, load_translation) {
  testing_templates::templates_env env;
  testing_templates::web_file("dict.txt", dictionary);
  testing_templates::web_file("c.htm", "<p>{lng label}</p>{lng *other}{lng label}{lng x#y}");
  str loaded;
  ajax_load_translation(loaded, str("a.htm"), 0, str("de"), session::admin);
  EXPECT_EQ(s(loaded), reply("hello: Hallo\r\nbye: Tschuess\r\nkeep: Bleib\r\n"));
  // The common texts; a page of its own shows the common texts its tags
  // use.
  ajax_load_translation(loaded, str(), 0, str("de"), session::admin);
  EXPECT_EQ(s(loaded), reply("label: Etikett\r\nother: Anderes\r\n"));
  ajax_load_translation(loaded, str("c.htm"), 0, str("fr"), session::admin);
  EXPECT_EQ(s(loaded), reply("label: \r\nother: Autre\r\n"));
  ajax_load_translation(loaded, str("a.htm"), 0, str("es"), session::administrator);
  EXPECT_EQ(s(loaded), "");
  EXPECT_EQ(testing_templates::log_count("Language es not found in dictionary"), 1);
  ajax_load_translation(loaded, str("a.htm"), 0, str("de"), session::domain);
  EXPECT_EQ(s(loaded), "");
  ajax_load_translation(loaded, str("none.htm"), 0, str("de"), session::admin);
  EXPECT_EQ(s(loaded), reply(""));
}

// An edit changes what differs from what the editor showed, and keeps
// every text left out or left as loaded.
TEST(web_templates_editing, post_dictionary_edit_keeps_what_was_not_edited) {
  struct row {
    std::string what;
    std::string page, lang, posted;
    int changed;
    std::string stored;  // the lines after the header
  } const rows[] = {
      {"a page: blanks trimmed, a colon kept, a key left out kept", "a.htm", "de",
       "hello:   Guten Tag  \r\nbye: bis: morgen\n: no key\n", 2,
       "\tlabel\tLabel\tEtikett\t\r\n\tother\tOther\tAnderes\tAutre\r\n"
       "a.htm\thello\tHello\tGuten Tag\tBonjour\r\n\tbye\tBye\tbis: morgen\tSalut\r\n"
       "\tkeep\tKeep\tBleib\tReste\r\nb.htm\thello\tHi\tHi de\tSalut b\r\n"},
      {"one common text: every other common text and page kept", "", "de", "label: Beschriftung",
       1,
       "\tlabel\tLabel\tBeschriftung\t\r\n\tother\tOther\tAnderes\tAutre\r\n"
       "a.htm\thello\tHello\tHallo\tBonjour\r\n\tbye\tBye\tTschuess\tSalut\r\n"
       "\tkeep\tKeep\tBleib\tReste\r\nb.htm\thello\tHi\tHi de\tSalut b\r\n"},
      {"texts left as loaded change nothing", "", "de", "label: Etikett\nother: Anderes\n", 0,
       "\tlabel\tLabel\tEtikett\t\r\n\tother\tOther\tAnderes\tAutre\r\n"
       "a.htm\thello\tHello\tHallo\tBonjour\r\n\tbye\tBye\tTschuess\tSalut\r\n"
       "\tkeep\tKeep\tBleib\tReste\r\nb.htm\thello\tHi\tHi de\tSalut b\r\n"},
      {"a new common text joins the common section", "", "fr", "label: Etiquette\nnew: Neuf", 2,
       "\tlabel\tLabel\tEtikett\tEtiquette\r\n\tother\tOther\tAnderes\tAutre\r\n"
       "\tnew\t\t\tNeuf\r\n"
       "a.htm\thello\tHello\tHallo\tBonjour\r\n\tbye\tBye\tTschuess\tSalut\r\n"
       "\tkeep\tKeep\tBleib\tReste\r\nb.htm\thello\tHi\tHi de\tSalut b\r\n"},
      {"a page's own text for a common one: lines under its name", "c.htm", "de",
       "label: Name\nother: Anderes", 1,
       "\tlabel\tLabel\tEtikett\t\r\n\tother\tOther\tAnderes\tAutre\r\n"
       "a.htm\thello\tHello\tHallo\tBonjour\r\n\tbye\tBye\tTschuess\tSalut\r\n"
       "\tkeep\tKeep\tBleib\tReste\r\nb.htm\thello\tHi\tHi de\tSalut b\r\n"
       "c.htm\tlabel\t\tName\t\r\n"},
  };
  for (row const& r : rows) {
    testing_templates::templates_env env;
    testing_templates::web_file("dict.txt", dictionary);
    EXPECT_EQ(post_dictionary_edit(str(r.posted), str(r.page), str(r.lang)), r.changed) << r.what;
    int const row_id = tables::webpages.find3("name", "dict.txt", "domain", str(), "user", str());
    ASSERT_NE(row_id, 0) << r.what;
    EXPECT_EQ(s(tables::webpages.get(row_id, "content")), "page\titem\ten\tde\tfr\r\n" + r.stored)
        << r.what;
  }
  testing_templates::templates_env env;
  testing_templates::web_file("dict.txt", dictionary);
  post_dictionary_edit(str("hello:   Guten Tag  "), str("a.htm"), str("de"));
  EXPECT_EQ(s(dict_lookup(str("a.htm"), str("hello"), str("de"))), "Guten Tag");
  // write_dict off: no file in the working folder.
  EXPECT_TRUE(load_file(str("dict.txt"), 1).empty());

  // An unknown language: nothing changes, live or stored.
  int const row = tables::webpages.find3("name", "dict.txt", "domain", str(), "user", str());
  str const stored = tables::webpages.get(row, "content");
  EXPECT_EQ(post_dictionary_edit(str("hello: Hola"), str("a.htm"), str("es")), -1);
  EXPECT_EQ(tables::webpages.get(row, "content"), stored);
  EXPECT_NE(s(dict_lookup(str("a.htm"), str("hello"), str("es"))), "Hola");

  // With write_dict the file is written too; a TAB in a value is quoted.
  ctrl_write_setting(setting::write_dict, str("true"));
  post_dictionary_edit(str("hello: a\tb"), str("b.htm"), str("fr"));
  ctrl_write_setting(setting::write_dict, str());
  std::string const file = s(load_file(str("dict.txt"), 1));
  EXPECT_NE(file.find("b.htm\thello\tHi\tHi de\t\"a\tb\"\r\n"), std::string::npos) << file;
}

// What makes a template unservable, with its line; the built-in pages pass.
TEST(web_templates_editing, template_syntax_errors) {
  struct row {
    std::string text;
    std::string error;
  } const rows[] = {
      {"<p>{ssi varh x}</p>{lng a}\n{loop start missed}<td>{ssi varh name}</td>{loop end}", ""},
      {"{ssi if page home}<b>{ssi fi page home}{ssi ifn a b}{ssi fin a b}", ""},
      {"json {\"a\":1} and {b}", ""},
      {"<p>\n<p>{ssi varh x</p>", "line 2: {ssi is not closed"},
      {"{lng title", "line 1: {lng is not closed"},
      {"a\nb\n{ssi nosuch x}", "line 3: unknown command nosuch"},
      {"{ssi }", "line 1: {ssi} names no command"},
      {"{loop start missed}<td>", "line 1: {loop start} has no {loop end}"},
      {"{loop start nosuch}x{loop end}", "line 1: unknown loop type \"nosuch\""},
      {"x{loop end}", "line 1: {loop end} without its {loop start}"},
      {"{loop start missed}{loop start dialed}{loop end}{loop end}", "line 1: a loop inside a loop"},
      {"{ssi if page home}\n<p>rest", "line 1: this conditional has no {ssi fi page home}: the rest "
                                      "of the page would stay hidden"},
      {"{ssi if page home}{ssi fi page settings}",
       "line 1: {ssi fi page settings} closes no {ssi if page settings}"},
      {"{ssi fi page home}", "line 1: {ssi fi page home} closes no {ssi if page home}"},
  };
  for (row const& r : rows) EXPECT_EQ(s(template_syntax_error(str(r.text))), r.error) << r.text;
  testing_templates::templates_env env;
  for (auto const& [name, entry] : built_in_files.entries) {
    std::string const n = s(name);
    if (n.size() < 4 || (n.substr(n.size() - 4) != ".htm" && n.substr(n.size() - 4) != ".txt")) {
      continue;
    }
    EXPECT_EQ(s(template_syntax_error(str(entry.data, entry.length))), "") << n;
  }
}

}  // namespace
}  // namespace vantrel
