// Row access by SOAP over fixture rows: DBSet creating, changing and
// deleting rows (the new extension password going to live registrations),
// DBGet reading columns (never a credential) and re-sending a trunk,
// DBSearch by up to three columns with Skip, Max and Back, and the tables
// that outside requests may not name.
#include "cti/table_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/install.h"
#include "admin/trunks/trunk_engine.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "foundation/timestamp.h"
#include "tests/config/config_test_util.h"
#include "tests/cti/soap_answer_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_rows::make_trunk;
using testing_soap::engine_requests;

std::string ids(std::vector<int> const& list) {
  std::string out = "<sns:DBSearchResponse>";
  for (int id : list) out += "<Index>" + std::to_string(id) + "</Index>";
  return out + "</sns:DBSearchResponse>";
}

std::string pair(char const* name, char const* value) {
  return std::string("<Column><Name>") + name + "</Name><Value>" + value + "</Value></Column>";
}

// a.example with the extension 100 (password "old", one live
// registration), a trunk with a registration password and a MAC binding;
// ten address book rows of the domain 9 (row i has `speed` i mod 2).
class cti_table_requests : public testing_soap::handler_test {
 protected:
  void SetUp() override {
    handler_test::SetUp();
    a = make_domain("a.example");
    ext100 = make_account(a, "100");
    row100 = tables::users.get(ext100, "id").to_int();
    tables::extensions.set(row100, "password", "old");
    tables::extensions.set(row100, "first_name", "Ann");
    tables::extensions.set(row100, "display_name", "Ann <A&B>", true);
    int const reg = tables::registrations.create_row(false);
    tables::registrations.set(reg, "tuser", decimal(ext100));
    tables::registrations.set(reg, "fuser", decimal(ext100));
    tables::registrations.set(reg, "callid", "call-100");
    tables::registrations.set(reg, "date",
                              (rtimestamp::now() + int64_t{600} * 1000000000).to_hex());
    trunk = make_trunk(a, "Main");
    tables::trunks.set(trunk, "reg_pass", "trunk-secret", true);
    mac = tables::macs.create_row(false);
    tables::macs.set(mac, "adr", "0004F2000001");
    tables::macs.set(mac, "pass", "mac-secret", true);
    for (int i = 0; i < 10; i++) {
      int const row = tables::adrbook.create_row(false);
      tables::adrbook.set(row, "domain", "9");
      tables::adrbook.set(row, "speed", decimal(i % 2), true);
      book.push_back(row);
    }
    tables::trunks.set_change_callback(on_trunk_changed);
    engine_requests();
  }

  void TearDown() override {
    tables::trunks.set_change_callback(nullptr);
    handler_test::TearDown();
  }

  int a = 0, ext100 = 0, row100 = 0, trunk = 0, mac = 0;
  std::vector<int> book;
};

TEST_F(cti_table_requests, set_rows) {
  int const next = tables::adrbook.get_index();
  int const victim = book[3];
  int const users_before = tables::users.size();
  struct row {
    char const* name;
    std::string content;
    int answer;
    std::vector<std::string> engine;
  } const rows[] = {
      {"new row",
       "<Table>adrbook</Table>" + pair("name", "Smith &amp; Co") + pair("", "dropped") +
           pair("first", "Jo"),
       next,
       {}},
      {"no columns, no index: nothing", "<Table>adrbook</Table>", 0, {}},
      {"no columns: delete",
       "<Table>adrbook</Table><Index>" + std::to_string(victim) + "</Index>",
       victim,
       {}},
      {"extension password: to the live registration",
       "<Table>extensions</Table><Index>" + std::to_string(row100) + "</Index>" +
           pair("password", "new"),
       row100,
       {"SetPassword"}},
      {"another extension column",
       "<table>extensions</table><index>" + std::to_string(row100) + "</index>" +
           pair("first_name", "Bea"),
       row100,
       {}},
      {"a password column of another table",
       "<Table>trunks</Table><Index>" + std::to_string(trunk) + "</Index>" +
           pair("reg_pass", "new-trunk-secret"),
       trunk,
       {"SetupTrunk"}},
      {"recs is not reachable", "<Table>recs</Table><Index>5</Index>" + pair("name", "x"), 5, {}},
      {"webpages is not reachable", "<Table>webpages</Table>" + pair("name", "x"), 0, {}},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(
        run(soap_admin_db_set, r.content),
        "<sns:DBSetResponse><Index>" + std::to_string(r.answer) + "</Index></sns:DBSetResponse>")
        << r.name;
    EXPECT_EQ(engine_requests(), r.engine) << r.name;
  }
  EXPECT_EQ(s(tables::adrbook.get(next, "name")), "Smith & Co");
  EXPECT_EQ(s(tables::adrbook.get(next, "first")), "Jo");
  EXPECT_EQ(tables::adrbook.size(), 10);  // one made, one deleted
  EXPECT_FALSE(tables::adrbook.has_row(victim));
  EXPECT_EQ(s(tables::extensions.get(row100, "password")), "new");
  EXPECT_EQ(s(tables::extensions.get(row100, "first_name")), "Bea");
  EXPECT_EQ(s(tables::trunks.get(trunk, "reg_pass")), "new-trunk-secret");
  EXPECT_EQ(tables::users.size(), users_before);
  EXPECT_TRUE(tables::recs.size() == 0 && tables::webpages.size() == 0);
  // Written at once.
  EXPECT_FALSE(tables::adrbook.row_dirty(next));
}

TEST_F(cti_table_requests, get_columns) {
  std::string const at100 =
      "<Table>extensions</Table><Index>" + std::to_string(row100) + "</Index>";
  struct row {
    char const* name;
    std::string content;
    std::string answer;
    std::vector<std::string> engine;
  } const rows[] = {
      {"b, a and a again: a then b, once each",
       at100 + "<Column><Name>first_name</Name></Column>"
               "<Column><Name>display_name</Name><Name>display_name</Name></Column>",
       "<sns:DBGetResponse><Column><Name>display_name</Name><Value>Ann &lt;A&amp;B&gt;</Value>"
       "</Column><Column><Name>first_name</Name><Value>Ann</Value></Column></sns:DBGetResponse>",
       {}},
      {"credentials come back empty",
       at100 + "<Column><Name>password</Name><Name>web_pass</Name><Name>nothing</Name></Column>",
       "<sns:DBGetResponse><Column><Name>nothing</Name><Value></Value></Column><Column><Name>"
       "password</Name><Value></Value></Column><Column><Name>web_pass</Name><Value></Value>"
       "</Column></sns:DBGetResponse>",
       {}},
      {"a trunk is set up again, its password stays",
       "<Table>trunks</Table><Index>" + std::to_string(trunk) +
           "</Index><Column><Name>reg_pass</Name><Name>name</Name></Column>",
       "<sns:DBGetResponse><Column><Name>name</Name><Value>Main</Value></Column><Column><Name>"
       "reg_pass</Name><Value></Value></Column></sns:DBGetResponse>",
       {"SetupTrunk"}},
      {"a MAC password",
       "<Table>macs</Table><Index>" + std::to_string(mac) +
           "</Index><Column><Name>pass</Name><Name>adr</Name></Column>",
       "<sns:DBGetResponse><Column><Name>adr</Name><Value>0004F2000001</Value></Column><Column>"
       "<Name>pass</Name><Value></Value></Column></sns:DBGetResponse>",
       {}},
      {"row 0",
       "<Table>extensions</Table><Column><Name>first_name</Name></Column>",
       "<sns:DBGetResponse></sns:DBGetResponse>",
       {}},
      {"recs",
       "<Table>recs</Table><Index>1</Index><Column><Name>name</Name></Column>",
       "<sns:DBGetResponse></sns:DBGetResponse>",
       {}},
      {"webpages",
       "<Table>webpages</Table><Index>1</Index><Column><Name>name</Name></Column>",
       "<sns:DBGetResponse></sns:DBGetResponse>",
       {}},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(run(soap_admin_db_get, r.content), r.answer) << r.name;
    EXPECT_EQ(engine_requests(), r.engine) << r.name;
  }
}

TEST_F(cti_table_requests, search_rows) {
  std::string const book9 = "<Table>adrbook</Table>" + pair("domain", "9");
  std::vector<int> const odd = {book[1], book[3], book[5], book[7], book[9]};
  struct row {
    char const* name;
    std::string content;
    std::vector<int> answer;
  } const rows[] = {
      {"one column", book9, book},
      {"two columns", book9 + pair("speed", "1"), odd},
      {"three columns", book9 + pair("speed", "1") + pair("number", ""), odd},
      {"four columns: none", book9 + pair("speed", "1") + pair("number", "") + pair("cmc", ""), {}},
      {"the same column twice: the later", book9 + pair("domain", "8"), {}},
      {"Skip and Max", book9 + "<Skip>2</Skip><Max>3</Max>", {book[2], book[3], book[4]}},
      {"Max 0", book9 + "<Max>0</Max>", {}},
      {"Max below 0", book9 + "<Max>-4</Max>", {}},
      {"Back with Max 2: the last two, ascending",
       book9 + "<Back>true</Back><Max>2</Max>",
       {book[8], book[9]}},
      {"Back spelt True: upwards", book9 + "<Back>True</Back><Max>2</Max>", {book[0], book[1]}},
      {"no column: every row", "<Table>adrbook</Table><Max>3</Max>", {book[0], book[1], book[2]}},
      {"unknown column", "<Table>adrbook</Table>" + pair("shoe", "9"), {}},
      {"a credential matches nothing", "<Table>extensions</Table>" + pair("password", "old"), {}},
      {"recs", "<Table>recs</Table>", {}},
      {"webpages", "<Table>webpages</Table>", {}},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(run(soap_admin_db_search, r.content), ids(r.answer)) << r.name;
  }
}

}  // namespace
}  // namespace vantrel
