// The address books from the forms: speed-dial codes unique in their scope
// (a personal code never shadows a domain code), the CSV load with its
// three separators, and the shared book closed to user sessions.
#include "web/forms/address_book_forms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "config/schema.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_web::s;

// Domain a with the accounts 40 and 41, domain b.
class book_env : public testing_forms::forms_env {
 public:
  book_env() {
    tables::adrbook.clear();
    a = testing_rows::make_domain("a.example");
    b = testing_rows::make_domain("b.example");
    a40 = testing_rows::make_account(a, "40");
    a41 = testing_rows::make_account(a, "41");
  }

  session& post(session::session_t type, int account, std::map<str, str> const& fields) {
    std::map<str, str> variables{{"domain", decimal(a)}};
    if (account != 0) variables["id"] = decimal(account);
    str const id = testing_forms::add_session(type, variables);
    testing_forms::form_request r(id, fields);
    post_file(r.request, str("p.htm"));
    return get_session(id);
  }

  int entry(int domain, int owner, char const* number, char const* speed) {
    int const row = tables::adrbook.create_row(false);
    tables::adrbook.set(row, "domain", decimal(domain));
    tables::adrbook.set(row, "user", owner ? decimal(owner) : str());
    tables::adrbook.set(row, "number", number);
    tables::adrbook.set(row, "speed", speed, true);
    return row;
  }

  // "user:number:speed" of every entry of the domain, in row order.
  std::string book(int domain) {
    std::string out;
    for (int id = tables::adrbook.first_id(); id != 0; id = tables::adrbook.next_id(id)) {
      if (tables::adrbook.get(id, "domain").to_int() != domain) continue;
      out += s(tables::adrbook.get(id, "user")) + ":" + s(tables::adrbook.get(id, "number")) +
             ":" + s(tables::adrbook.get(id, "speed")) + " ";
    }
    return out;
  }

  int a = 0, b = 0, a40 = 0, a41 = 0;
};

TEST(web_forms_address_book, add_entry_speed_codes) {
  struct check {
    session::session_t type;
    char const* mode;
    char const* speed;
    char const* book;  // domain a's book afterwards ("U" the user, "V" the other)
    char const* log;
  };
  std::vector<check> const cases = {
      // a personal code taken by a domain code: saved without it
      {session::user, "user", "*1", "::*1 U::*2 V::*3 U:200: ",
       "Speed dial *1 is already set under this domain. Don't overwrite it"},
      // a personal code clears the account's own older entry only
      {session::user, "user", "*3", "::*1 U::*2 V::*3 U:200:*3 ", ""},
      {session::user, "user", "*2", "::*1 U:: V::*3 U:200:*2 ",
       "Setting speed dial number: *2 is already set, erasing old entry"},
      // the shared book: the domain code wins over a personal code
      {session::domain, "domain", "*3", "::*1 U::*2 V:: :200:*3 ",
       "Setting speed dial number: *3 is ambiguous, erasing old entry"},
      // a user posting mode=domain writes only its personal book
      {session::user, "domain", "*1", "::*1 U::*2 V::*3 U:200: ", "the personal book is used"},
  };
  for (auto const& c : cases) {
    book_env env;
    env.entry(env.a, 0, "", "*1");
    env.entry(env.a, env.a40, "", "*2");
    env.entry(env.a, env.a41, "", "*3");
    testing_config::start_log_capture();
    env.post(c.type, env.a40,
             {{"addadrbook", "1"}, {"mode", c.mode}, {"number", "200"}, {"first", "Ann"},
              {"speed", str(c.speed)}});
    std::string expected = c.book;
    for (auto [mark, who] : {std::pair{'U', env.a40}, std::pair{'V', env.a41}}) {
      for (size_t at; (at = expected.find(mark)) != std::string::npos;) {
        expected.replace(at, 1, s(decimal(who)));
      }
    }
    SCOPED_TRACE(std::string(c.mode) + " " + c.speed);
    EXPECT_EQ(env.book(env.a), expected);
    if (*c.log != 0) {
      EXPECT_EQ(testing_forms::log_count(c.log), 1);
    }
  }
}

TEST(web_forms_address_book, entry_of_another_scope_left_alone) {
  book_env env;
  int const shared = env.entry(env.a, 0, "300", "");
  int const other = env.entry(env.a, env.a41, "301", "");
  int const foreign = env.entry(env.b, 0, "302", "");
  for (int row : {shared, other, foreign}) {
    env.post(session::user, env.a40,
             {{"addadrbook", "1"}, {"adrbook", decimal(row)}, {"number", "999"}});
    EXPECT_NE(s(tables::adrbook.get(row, "number")), "999") << row;
  }
  env.post(session::domain, 0,
           {{"addadrbook", "1"}, {"mode", "domain"}, {"adrbook", decimal(shared)}, {"number", "999"}});
  EXPECT_EQ(s(tables::adrbook.get(shared, "number")), "999");
}

TEST(web_forms_address_book, csv_load) {
  // the same lines with each separator: the first line is data, "12" sets
  // no code, an empty number is skipped, the same number twice updates
  std::vector<std::string> const files = {
      "Ann\tLee\t200\t*12\tc1\nBob\tRay\t201\t12\t\nCid\tNo\t\t*13\t\nAnn\tLea\t200\t\tc2\n",
      "Ann,Lee,200,*12,c1\nBob,Ray,201,12,\nCid,No,,*13,\nAnn,Lea,200,,c2\n",
      "Ann;Lee;200;*12;c1\nBob;Ray;201;12;\nCid;No;;*13;\nAnn;Lea;200;;c2\n",
  };
  for (auto const& file : files) {
    book_env env;
    env.entry(env.a, env.a40, "555", "");
    env.entry(env.a, env.a41, "556", "");
    env.post(session::user, env.a40,
             {{"loadadrbook", "1"}, {"clear", "true"}, {"csv", str(file)}});
    std::string const u = s(decimal(env.a40));
    std::string const v = s(decimal(env.a41));
    EXPECT_EQ(env.book(env.a), v + ":556: " + u + ":200:*12 " + u + ":201: ") << file;
    int const ann = tables::adrbook.find(str("number"), str("200"));
    EXPECT_EQ(s(tables::adrbook.get(ann, "name")), "Lea");
    EXPECT_EQ(s(tables::adrbook.get(ann, "cmc")), "c2");
  }

  // a user asking for the shared book with clear=true empties nothing
  book_env env;
  int const shared = env.entry(env.a, 0, "300", "");
  env.post(session::user, env.a40,
           {{"loadadrbook", "1"}, {"mode", "domain"}, {"clear", "true"}, {"csv", "X,Y,400,*1,\n"}});
  EXPECT_TRUE(tables::adrbook.has_row(shared));
  EXPECT_EQ(s(tables::adrbook.get(tables::adrbook.find(str("number"), str("400")), "user")),
            s(decimal(env.a40)));

  // the administrator's load writes the shared book with mobiles
  env.post(session::domain, 0,
           {{"loadadrbook", "1"}, {"mode", "domain"}, {"clear", "true"}, {"csv", "D,E,500,*5,,600\n"}});
  EXPECT_FALSE(tables::adrbook.has_row(shared));
  int const row = tables::adrbook.find(str("number"), str("500"));
  EXPECT_EQ(s(tables::adrbook.get(row, "user")), "");
  EXPECT_EQ(s(tables::adrbook.get(row, "mobile")), "600");
  EXPECT_EQ(s(tables::adrbook.get(row, "speed")), "*5");
}

// Files written by python3's csv module (quoting a field that holds the
// separator) load like the hand-written ones.
TEST(web_forms_address_book, csv_written_by_python) {
  if (std::system("/usr/bin/python3 -c pass") != 0) GTEST_SKIP() << "needs python3";
  for (char const* delimiter : {"\\t", ",", ";"}) {
    book_env env;
    std::string const script =
        "import csv,sys\nw=csv.writer(sys.stdout,delimiter=\"" + std::string(delimiter) +
        "\",lineterminator=\"\\n\")\nw.writerow([\"Ann\",\"Lee, Jr;\",\"200\",\"*12\",\"c1\"])\n"
        "w.writerow([\"Bob\",\"Ray\",\"201\",\"\",\"\"])\n";
    std::ofstream("book.py") << script;
    std::FILE* pipe = popen("/usr/bin/python3 -S book.py", "r");
    ASSERT_NE(pipe, nullptr);
    std::string file;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) file.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0);
    env.post(session::user, env.a40, {{"loadadrbook", "1"}, {"csv", str(file)}});
    std::string const u = s(decimal(env.a40));
    EXPECT_EQ(env.book(env.a), u + ":200:*12 " + u + ":201: ") << file;
    int const ann = tables::adrbook.find(str("number"), str("200"));
    EXPECT_EQ(s(tables::adrbook.get(ann, "name")), "Lee, Jr;") << file;
  }
}

TEST(web_forms_address_book, search_remembered) {
  book_env env;
  session& after = env.post(session::user, env.a40, {{"searchadrbook", "1"}, {"search", "Ann"}, {"maxlen", ""}});
  EXPECT_EQ(s(session_variable(after, "search")), "Ann");
  EXPECT_EQ(s(session_variable(after, "maxlen")), "");
}

}  // namespace
}  // namespace vantrel
