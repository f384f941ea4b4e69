// The AJAX answers over fixture tables, one table of question and inputs
// against the whole reply: the name checks (disabled account, a list that
// stops at its first unknown name, blanks only), the bare values, the
// type lists (case-sensitive), the accounts search (case-insensitive, a
// calling card without texts), speed codes and address-book rows; every
// stored text is "Smith & Co <x>"-like and every XML reply is read back by
// python3's minidom.
#include "web/templates/ajax_queries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "config/schema.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/templates_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_templates::s;

bool python_reads_xml(std::vector<std::string> const& texts) {
  return testing_templates::python_reads_all(
      texts, ".xml", "import sys, xml.dom.minidom as m\nfor f in sys.argv[1:]: m.parse(f)");
}

std::string rows(std::string const& inside) {
  return "<?xml version=\"1.0\"?>\r\n<ResultSet>" + inside + "</ResultSet>\r\n";
}
std::string status(int code, char const* explanation, char const* item = nullptr) {
  std::string out = "<?xml version=\"1.0\"?>\r\n<params><code>" + std::to_string(code) +
                    "</code><explanation>" + explanation + "</explanation>";
  if (item) out += std::string("<extension>") + item + "</extension>";
  return out + "</params>\r\n";
}

class web_templates_ajax : public ::testing::Test {
 protected:
  web_templates_ajax() {
    tables::adrbook.clear();
    domain_ = testing_rows::make_domain("pbx.example");
    other_ = testing_rows::make_domain("other.example");
    ext101_ = extension("101", "Ann", "Smith & Co <x>");
    extension("102", "bob", "Builder");
    int const off = extension("103", "Old", "Gone");
    tables::users.set(off, "disabled", "true", true);
    typed("Alpha", "attendants", "A & B");
    typed("alpha2", "attendants", "lower");
    flag_ = typed("55", "srvflags", "Night <mode>");
    typed("700", "conferences", "Room & 1");
    typed("card", "callingcards", "");
    testing_rows::make_account(other_, "101");
    book("Smith & Co", "Zed", "+1 555", "+1 556", "*71", ext101_);
    book("smitty", "Other", "", "+1 557", "*81", ext101_);
    book("Shared", "Entry", "200", "", "772", 0);
  }
  int extension(char const* name, char const* first, char const* display) {
    int const account = testing_rows::make_account(domain_, name);
    testing_rows::set_ext(account, "first_name", first);
    testing_rows::set_ext(account, "display_name", display);
    alias_display(account, (std::string(name) + " <" + first + ">").c_str());
    return account;
  }
  int typed(char const* name, char const* type, char const* display) {
    int const account = testing_rows::make_account(domain_, name, type);
    int const row = tables::users.get(account, "id").to_int();
    char const* column = std::string(type) == "conferences" ? "name" : "display";
    if (row) table_by_name(str(type)).set(row, column, display, true);
    alias_display(account, name);
    return account;
  }
  void alias_display(int account, char const* display) {
    tables::user_alias.set(tables::users.get(account, "alias").to_int(), "display", display, true);
  }
  void book(char const* first, char const* name, char const* number, char const* mobile,
            char const* speed, int user) {
    int const row = tables::adrbook.create_row(false);
    for (auto const& [column, value] :
         std::map<char const*, str>{{"domain", decimal(domain_)},
                                    {"user", user ? decimal(user) : str()},
                                    {"first", str(first)},
                                    {"name", str(name)},
                                    {"number", str(number)},
                                    {"mobile", str(mobile)},
                                    {"speed", str(speed)}})
      tables::adrbook.set(row, column, value);
    tables::adrbook.write_row(row, false);
  }

  testing_templates::templates_env env;
  int domain_ = 0, other_ = 0, ext101_ = 0, flag_ = 0;
};

TEST_F(web_templates_ajax, replies) {
  using two = void (*)(str&, str const&, str const&);
  using three = void (*)(str&, str const&, str const&, str const&);
  str const d = decimal(domain_);
  str const account = decimal(ext101_);
  std::string const ann = "<L><N>101 &lt;Ann&gt;</N><F>Ann</F><D>Smith &amp; Co &lt;x&gt;</D></L>";
  std::string const bob = "<L><N>102 &lt;bob&gt;</N><F>bob</F><D>Builder</D></L>";
  struct {
    char const* what;
    two f2;
    three f3;
    char const* input;
    str domain;
    std::string expected;
  } const cases[] = {
      {"taken", ajax_verify_extension, nullptr, " 101\t", d, status(200, "Already Exists")},
      {"disabled", ajax_verify_extension, nullptr, "103", d, status(404, "Not Found")},
      {"domain without digits", ajax_verify_extension, nullptr, "101", str("x"),
       status(404, "Not Found")},
      {"flag", ajax_verify_service_flag, nullptr, "55", d, status(200, "Ok")},
      {"extension is no flag", ajax_verify_service_flag, nullptr, "101", d,
       status(404, "Not Found")},
      {"agents stop at the unknown", ajax_verify_agents, nullptr, "101  99<9 102", d,
       status(404, "Not Found", "99&lt;9")},
      {"agents all known", ajax_verify_agents, nullptr, "101 102", d, status(200, "Ok")},
      {"agents blanks only", ajax_verify_agents, nullptr, "   ", d, status(200, "Ok")},
      {"extensions by prefix", ajax_extension_list, nullptr, "10", d, rows(ann + bob)},
      {"extensions, none", ajax_extension_list, nullptr, "2", d, rows("")},
      {"attendants case-sensitive", ajax_autoattendant_list, nullptr, "A", d,
       rows("<L><N>Alpha</N></L>")},
      {"attendants small a", ajax_autoattendant_list, nullptr, "a", d,
       rows("<L><N>alpha2</N></L>")},
      {"conferences", ajax_conference_list, nullptr, "7", d, rows("<L><N>700</N></L>")},
      {"service flags", ajax_serviceflag_list, nullptr, "5", d,
       rows("<L><N>55</N><D>Night &lt;mode&gt;</D></L>")},
      {"ivr none", ajax_ivr_list, nullptr, "", d, rows("")},
      {"speed 8: star codes", ajax_speed_codes, nullptr, "8", d,
       rows("<L><code>Codes in Use</code></L><L><code>*71</code></L><L><code>*81</code></L>")},
      {"speed *7", ajax_speed_codes, nullptr, "*7", d,
       rows("<L><code>Codes in Use</code></L><L><code>*71</code></L>")},
      {"address book, number and mobile", nullptr, ajax_adrbook, "SMI", d,
       rows("<L><N>+1 555</N><F>Smith &amp; Co</F><D>Zed</D></L>"
            "<L><N>+1 556</N><F>Smith &amp; Co</F><D>Zed</D></L>"
            "<L><N>+1 557</N><F>smitty</F><D>Other</D></L>")},
      {"accounts by display text", nullptr, ajax_accounts, "SMITH", d,
       rows("<L><N>101</N><F>Ann</F><D>Smith &amp; Co &lt;x&gt;</D><T>extensions</T></L>")},
      {"accounts, a calling card", nullptr, ajax_accounts, "car", d,
       rows("<L><N>card</N><F></F><D></D><T>callingcards</T></L>")},
      {"accounts by type display", nullptr, ajax_accounts, "a &", d,
       rows("<L><N>Alpha</N><F></F><D>A &amp; B</D><T>attendants</T></L>")},
  };
  std::vector<std::string> replies;
  for (auto const& c : cases) {
    str answer;
    if (c.f2) c.f2(answer, str(c.input), c.domain);
    else c.f3(answer, str(c.input), c.domain, account);
    EXPECT_EQ(s(answer), c.expected) << c.what;
    replies.push_back(s(answer));
  }
  EXPECT_TRUE(python_reads_xml(replies));

  // The bare values: no XML, disabled accounts too, empty for none.
  str answer;
  ajax_get_user_id(answer, d, str("103"));
  EXPECT_EQ(answer.to_int(), tables::user_alias.get(tables::user_alias.find2(str("domain"), d, str("name"), str("103")), "user").to_int());
  ajax_get_user_type(answer, d, str("55"));
  EXPECT_EQ(s(answer), "srvflags");
  ajax_get_user_id(answer, d, str("nobody"));
  EXPECT_EQ(s(answer), "");
  static_cast<void>(flag_);
}

// The names of the rows of an accounts answer, in order.
std::string names_of(str const& answer) {
  std::string out;
  std::string const text = s(answer);
  for (size_t at = text.find("<N>"); at != std::string::npos; at = text.find("<N>", at + 3)) {
    out += (out.empty() ? "" : " ") + text.substr(at + 3, text.find("</N>", at) - at - 3);
  }
  return out;
}

// The accounts search answers from its lower-cased index: questions
// between two changes reuse it, and every kind of change (a name, a new
// or removed account, a disabled one, a type's display name) is in the
// very next answer. An account matching by several texts appears once.
TEST_F(web_templates_ajax, accounts_index_follows_the_tables) {
  str const d = decimal(domain_);
  auto ask = [&](char const* prefix) {
    str answer;
    ajax_accounts(answer, str(prefix), d, str());
    return names_of(answer);
  };
  EXPECT_EQ(ask("a"), "101 Alpha alpha2");
  int const builds = ajax_accounts_index_builds();
  struct question {
    char const* prefix;
    char const* names;
  };
  question const before[] = {
      {"", "101 102 Alpha alpha2 55 700 card"}, {"AL", "Alpha alpha2"}, {"alpha2", "alpha2"},
      {"alpha23", ""},  {"b", "102"},  {"10", "101 102"}, {"night <", "55"}, {"room & 1", "700"},
      {"\xc3", ""},
  };
  for (question const& q : before) EXPECT_EQ(ask(q.prefix), q.names) << q.prefix;
  EXPECT_EQ(ajax_accounts_index_builds(), builds);

  struct change {
    char const* what;
    std::function<void()> make;
    char const* prefix;
    char const* names;
  };
  int added = 0;
  int const bob = tables::user_alias.get(tables::user_alias.find2(str("domain"), d, str("name"), str("102")), "user").to_int();
  change const changes[] = {
      {"display name", [&] { testing_rows::set_ext(bob, "display_name", "Anna Q"); }, "anna", "102"},
      {"new account", [&] { added = extension("104", "Andy", "Z"); }, "and", "104"},
      {"disabled", [&] { tables::users.set(ext101_, "disabled", "true", true); }, "smith", ""},
      {"removed", [&] { tables::users.delete_row(added); }, "and", ""},
      {"type display",
       [&] { table_by_name(str("srvflags")).set(tables::users.get(flag_, "id").to_int(), "display", "Day", true); },
       "day", "55"},
  };
  for (change const& c : changes) {
    c.make();
    EXPECT_EQ(ask(c.prefix), c.names) << c.what;
  }
  EXPECT_EQ(ajax_accounts_index_builds(), builds + 5);
  // Each domain has an index of its own.
  EXPECT_EQ(ask("1"), "102");
  str answer;
  ajax_accounts(answer, str("1"), decimal(other_), str());
  EXPECT_EQ(names_of(answer), "101");
}

}  // namespace
}  // namespace vantrel
