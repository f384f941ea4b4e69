// The template loops over fixture tables: the call lists (25 newest,
// newest first, a caller without a display name) and the directory (row
// counts, the keypad filter, one contact in both books, the preference
// and the local extensions, accounts without a directory), an unknown
// type, and the variables left after a loop.
#include "web/templates/loops.h"

#include <gtest/gtest.h>

#include "config/schema.h"
#include "tests/fixtures/directory_page.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/templates_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_templates::joined;
using testing_templates::log_count;

class web_templates_loops : public ::testing::Test {
 protected:
  web_templates_loops() {
    // The call records are declared late; their rows outlive declare_tables.
    declare_cdr_tables();
    tables::cdre.clear();
    tables::adrbook.clear();
    domain_ = testing_rows::make_domain("localhost");
    account_ = testing_rows::make_account(domain_, "100");
    other_ = testing_rows::make_account(domain_, "101");
    set_names(account_, "Owner", "Self");
  }
  void set_names(int account, char const* first, char const* last) {
    testing_rows::set_ext(account, "first_name", first);
    testing_rows::set_ext(account, "display_name", last);
  }
  void call(char const* kind, char const* from, int start) {
    int const row = tables::cdre.create_row(false);
    tables::cdre.set(row, "u", decimal(account_));
    tables::cdre.set(row, "ct", kind);
    tables::cdre.set(row, "f", from);
    tables::cdre.set(row, "s", str_format("%d.000", str::arg_int(start)));
  }
  // An address-book row; `personal`: the account's own book.
  void contact(bool personal, char const* first, char const* last, char const* number,
               char const* display = "") {
    int const row = tables::adrbook.create_row(false);
    tables::adrbook.set(row, "domain", decimal(domain_));
    tables::adrbook.set(row, "user", personal ? decimal(account_) : str());
    tables::adrbook.set(row, "first", first);
    tables::adrbook.set(row, "name", last);
    tables::adrbook.set(row, "number", number);
    tables::adrbook.set(row, "display_number", display);
  }
  std::string expand(char const* text, int account = 0, char const* match = "") {
    http_request request;
    request.domain = domain_;
    request.session_id = testing_templates::add_session(
        session::user,
        {{str("id"), decimal(account ? account : account_)}, {str("domain"), decimal(domain_)}});
    sessions[request.session_id].last_parameters[str("match")] = str(match);
    expand_template(request, str(text), str("page.htm"));
    variables_ = sessions[request.session_id].variables;
    return joined(request.body_parts);
  }

  testing_templates::templates_env env;
  int domain_ = 0;
  int account_ = 0;
  int other_ = 0;
  std::map<str, str> variables_;
};

TEST_F(web_templates_loops, call_lists) {
  // 30 missed calls an hour apart, and one of each other kind.
  for (int i = 1; i <= 30; i++) {
    std::string const from = "\"Caller " + std::to_string(i) +
                             "\" <sip:" + std::to_string(200 + i) + "@localhost>;tag=a";
    call("m", from.c_str(), 1700000000 + i * 3600);
  }
  call("d", "<sip:555@localhost>", 1700000000);
  call("r", "sip:777@localhost", 1700000000);
  std::string const missed =
      expand("{loop start missed}{ssi var name}={ssi var number};{loop end}");
  std::string expected;
  for (int i = 30; i >= 6; i--)
    expected += "Caller " + std::to_string(i) + "=" + std::to_string(200 + i) + ";";
  EXPECT_EQ(missed, expected);
  // No display name: the number in both.
  EXPECT_EQ(expand("{loop start dialed}{ssi var name}/{ssi var number}{loop end}"), "555/555");
  EXPECT_EQ(expand("{loop start received}{ssi var name}/{ssi var number}{loop end}"), "777/777");
  // The short time in the account's zone; the variables stay after the loop.
  std::string const timed = expand("{loop start dialed}{ssi var time}{loop end}|{ssi var name}");
  EXPECT_EQ(timed.size(), std::string("11/14 22:13|555").size()) << timed;
  EXPECT_EQ(timed.substr(timed.find('|')), "|555");
  // Another account's calls are not listed.
  EXPECT_EQ(expand("{loop start missed}x{loop end}", other_), "");
}

TEST_F(web_templates_loops, directory) {
  testing_rows::set_ext(account_, "include_local", "false");
  for (int i = 0; i < 30; i++) {
    contact(false, "Zed", ("D" + std::to_string(100 + i)).c_str(), std::to_string(300 + i).c_str());
  }
  auto count_of = [&](char const* count) {
    std::string const text =
        std::string("{loop start adrbook") + count + "}{ssi var last_name},{loop end}";
    std::string const out = expand(text.c_str());
    return static_cast<int>(std::count(out.begin(), out.end(), ','));
  };
  EXPECT_EQ(count_of(""), 20);
  EXPECT_EQ(count_of(" 0"), 20);
  EXPECT_EQ(count_of(" 5"), 5);
  EXPECT_EQ(count_of(" x"), 20);
}

TEST_F(web_templates_loops, directory_filter_books_and_local_accounts) {
  char const rows[] =
      "{loop start adrbook}[{ssi var name}|{ssi var number}|{ssi var display}]{loop end}";
  contact(false, "Jane", "Roe", "201", "+1 201");
  contact(false, "Bob", "Lane", "202");
  contact(false, "9lives", "", "203");
  contact(false, "", "", "204");                  // no name: left out
  contact(false, "Ann", "Nonum", "");             // no number: left out
  contact(true, "Jane", "Roe", "201", "+1 201");  // the same in the personal book
  contact(true, "Pat", "Own", "205");
  testing_rows::set_ext(account_, "include_local", "false");
  struct {
    char const* name;
    char const* preference;
    char const* include_local;
    char const* match;
    char const* expected;
  } const cases[] = {
      {"both_books", "", "false", "",
       "[9lives|203|][Bob Lane|202|][Pat Own|205|][Jane Roe|201|+1 201]"},
      {"filter_52", "", "false", "52", "[Bob Lane|202|][Jane Roe|201|+1 201]"},
      {"digit_first_0", "", "false", "0", "[9lives|203|]"},
      {"digit_first_9", "", "false", "9", ""},
      {"too_long_filter", "", "false", "5263999", ""},
      {"domain_only", "domain", "false", "", "[9lives|203|][Bob Lane|202|][Jane Roe|201|+1 201]"},
      // "personal" with include_local empty: the personal book and the
      // domain's extensions (101 has no names: left out).
      {"personal_and_local", "personal", "", "",
       "[Pat Own|205|][Jane Roe|201|+1 201][Owner Self|100|100]"},
  };
  for (auto const& c : cases) {
    testing_rows::set_ext(account_, "adrbook_pref", c.preference);
    testing_rows::set_ext(account_, "include_local", c.include_local);
    EXPECT_EQ(expand(rows, 0, c.match), c.expected) << c.name;
  }
  // A hunt group has no directory.
  int const hunt = testing_rows::make_account(domain_, "500", "hunts");
  EXPECT_EQ(expand(rows, hunt), "");
}

TEST_F(web_templates_loops, unknown_type_and_variables_after) {
  testing_templates::fresh_log(domain_);
  EXPECT_EQ(expand("a{loop start nosuch 3}x{loop end}b"), "ab");
  EXPECT_EQ(log_count("Unknown loop type nosuch", 0, 3), 1);
  contact(false, "Jane", "Roe", "201");
  testing_rows::set_ext(account_, "include_local", "false");
  EXPECT_EQ(expand("{loop start adrbook}{loop end}{ssi var name}"), "Jane Roe");
  EXPECT_EQ(variables_[str("first_name")], "Jane");
}

TEST(web_templates_directory_filter, keypad_digits) {
  struct {
    char const* filter;
    char const* first;
    char const* last;
    bool passes;
  } const rows[] = {
      {"", "", "", true},        {"52", "Jane", "", true},   {"52", "Bob", "Lane", true},
      {"52", "Jo", "Lo", false}, {"5", "J", "", true},       {"526", "Ja", "", false},
      {"0", "9lives", "", true}, {"9", "9lives", "", false},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(directory_filter_passes(str(r.filter), str(r.first), str(r.last)), r.passes)
        << r.filter << " " << r.first << " " << r.last;
  }
}

// The benchmark's plain C++ page is the processor's page, byte for byte
// (escaped names, extensions without names, the row limit).
TEST(web_templates_directory_page, plain_loop_writes_the_same_bytes) {
  testing_templates::templates_env env;
  tables::adrbook.clear();  // its rows outlive declare_tables
  int const viewer = testing_directory::make_directory_domain(60);
  int const domain = tables::users.get(viewer, "domain").to_int();
  for (int rows : {1000, 25}) {
    http_request request;
    request.session_id = testing_templates::add_session(
        session::user, {{str("id"), decimal(viewer)}, {str("domain"), decimal(domain)}});
    expand_template(request, str(testing_directory::directory_template(rows).c_str()),
                    str("d.htm"));
    std::string const page = joined(request.body_parts);
    EXPECT_EQ(page, testing_directory::plain_directory_page(domain, rows)) << rows;
    if (rows == 1000) {
      EXPECT_NE(page.find("O&#39;Neil &#38; &#60;Sons&#62;"), std::string::npos) << page.substr(0, 400);
    }
  }
}

}  // namespace
}  // namespace vantrel
