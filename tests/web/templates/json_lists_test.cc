// The JSON lists of the dynamic pages over fixture tables: paging and
// counting of call records and recordings, the domain filter and who may
// ask, the accounts and trunks of a record as numbers (also from an empty
// column), the parts of a record found through its call id, and every
// answer read back by python3's json module.
#include "web/templates/json_lists.h"

#include <gtest/gtest.h>

#include <fstream>

#include "call_control/neighbours.h"
#include "config/schema.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/templates_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_templates::s;

// Group 50 lets account 11 play its recordings.
int playrec(int account, int target, str const& name, int) {
  return account == 50 && target == 11 && name == "playrec";
}

class web_templates_json_lists : public ::testing::Test {
 protected:
  web_templates_json_lists() {
    declare_cdr_tables();
    for (table* t : {&tables::cdr, &tables::cdre, &tables::cdrt, &tables::cdri, &tables::recs})
      t->clear();
    call_features_hooks features = call_features_hook.installed();
    features.has_permission = playrec;
    call_features_hook.install(features);
  }
  ~web_templates_json_lists() { call_features_hook.reset(); }

  int row(table& t, std::map<char const*, std::string> const& columns) {
    int const id = t.create_row(false);
    for (auto const& [column, value] : columns) t.set(id, column, str(value.c_str()));
    t.write_row(id, false);
    return id;
  }
  str session_of(session::session_t type, int domain, int account = 0) {
    std::map<str, str> variables;
    if (domain) variables[str("domain")] = decimal(domain);
    if (account) variables[str("id")] = decimal(account);
    return testing_templates::add_session(type, variables);
  }
  using producer = void (*)(str const&, json const&, int&, str&, str&);
  using counted = void (*)(str const&, json const&, int&, str&, str&, int);
  std::string ask(producer p, str const& session, char const* body) {
    int code = 200;
    str text("Ok"), reply;
    p(session, json(str(body)), code, text, reply);
    EXPECT_EQ(code, 200);
    return s(reply);
  }
  std::string ask(counted p, str const& session, char const* body, int count) {
    int code = 200;
    str text("Ok"), reply;
    p(session, json(str(body)), code, text, reply, count);
    EXPECT_EQ(code, 200);
    return s(reply);
  }

  testing_templates::templates_env env;
};

TEST_F(web_templates_json_lists, call_records) {
  // Forty records of domain 1, every fourth of domain 2; each with two
  // extension parts and one trunk part; the newest with an empty account.
  for (int n = 1; n <= 40; n++) {
    std::string const call = "c" + std::to_string(n);
    row(tables::cdr, {{"i", call}, {"d", n % 4 == 0 ? "2" : "1"}, {"f", "\"A\" <sip:1@x>"},
                      {"t0", std::to_string(1000 + n)}});
    row(tables::cdre, {{"cid", call}, {"u", n == 39 ? "" : std::to_string(100 + n)}});
    row(tables::cdrt, {{"cid", call}, {"i", "7x"}});
    row(tables::cdre, {{"cid", call}, {"u", "9"}});
  }
  str const admin = session_of(session::administrator, 1);
  str const domain1 = session_of(session::domain, 1);
  str const user = session_of(session::user, 1, 101);

  std::string const newest = ask(json_cdr_summary, admin, R"({"action":"load-cdr-summary"})", 0);
  EXPECT_EQ(newest,
            "[{\"id\":40,\"call_id\":\"c40\",\"domain\":2,\"from\":\"\\\"A\\\" <sip:1@x>\","
            "\"to\":\"\",\"start\":\"1040\",\"connect\":\"\",\"end\":\"\",\"extensions\":[140,9],"
            "\"trunks\":[7]}]");
  std::string const own_newest =
      ask(json_cdr_summary, domain1, R"({"action":"x","domain":true})", 0);
  EXPECT_NE(own_newest.find("\"extensions\":[0,9]"), std::string::npos)
      << "an empty account column is a number: " << own_newest;
  long long const read_before = cdr_part_rows_read();
  std::string const page =
      ask(json_cdr_summary, domain1, R"({"domain":true,"start":20,"length":5})", 0);
  EXPECT_EQ(cdr_part_rows_read() - read_before, 5 * 3) << "only the listed records' parts";
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 4) << page;
  // Domain 1's records, newest first: 39, 38, 37, 35, ... the 21st is 13.
  EXPECT_EQ(page.substr(0, 10), "[{\"id\":13,") << page;

  struct {
    str session;
    char const* body;
    std::string expected;
  } const counts[] = {
      {admin, "{}", "1"},
      {admin, R"({"start":20,"length":10})", "30"},
      {admin, R"({"start":20,"length":100})", "40"},
      {domain1, R"({"domain":true,"start":20,"length":100})", "30"},
      {domain1, R"({"start":0,"length":5})", ""},
      {session_of(session::domain, 3), R"({"domain":true,"length":5})", "0"},
      {user, R"({"domain":true,"length":5})", ""},
  };
  for (auto const& c : counts)
    EXPECT_EQ(ask(json_cdr_summary, c.session, c.body, 1), c.expected) << c.body;
  EXPECT_TRUE(testing_templates::python_reads_json({newest, own_newest, page}));
}

TEST_F(web_templates_json_lists, recordings) {
  // Domain 1: recordings answered by 11 and 12, and of groups 50 and 60.
  int const agents[] = {11, 12, 0, 0, 11, 12, 0, 0, 11, 12, 0, 0, 11, 12, 0, 0, 11, 12, 0, 0, 11, 12, 0, 0};
  int n = 0;
  for (int agent : agents) {
    n++;
    std::string const call = "r" + std::to_string(n);
    int const group = agent ? 0 : (n % 4 == 3 ? 50 : 60);
    row(tables::recs, {{"d", "1"}, {"e", std::to_string(agent)}, {"a", std::to_string(group)},
                       {"c", call}});
    if (n != 10) row(tables::cdri, {{"cid", call}, {"f", "from"}, {"t", "to"}, {"s", "t"}});
  }
  row(tables::recs, {{"d", "2"}, {"e", "11"}, {"a", "0"}, {"c", "other"}});
  str const domain1 = session_of(session::domain, 1);
  str const user11 = session_of(session::user, 1, 11);

  EXPECT_EQ(ask(json_recordings, domain1, R"({"start":0,"length":1})", 1), "24")
      << "the count ignores the page";
  std::string const second_page = ask(json_recordings, domain1, R"({"start":10,"length":10})", 0);
  // Matches 11..20 are recordings 14..5; 10's call information is missing.
  EXPECT_EQ(std::count(second_page.begin(), second_page.end(), '{'), 9) << second_page;
  EXPECT_EQ(second_page.substr(0, 11), "[{\"file\":14") << second_page;
  EXPECT_EQ(second_page.find("\"file\":10,"), std::string::npos);
  // The user's own recordings and group 50's (playrec), not 12's or 60's.
  std::string const own = ask(json_recordings, user11, R"({"extension":11,"length":100})", 0);
  EXPECT_EQ(ask(json_recordings, user11, R"({"extension":11})", 1), "12") << own;
  EXPECT_EQ(own.find("\"agent\":12"), std::string::npos) << own;
  EXPECT_EQ(own.find("\"group\":60"), std::string::npos) << own;
  EXPECT_NE(own.find("\"group\":50"), std::string::npos) << own;
  EXPECT_EQ(ask(json_recordings, user11, R"({"extension":12,"length":100})", 0), "")
      << "another account's recordings";
  EXPECT_EQ(ask(json_recordings, domain1, R"({"group":60})", 1), "6");
  EXPECT_TRUE(testing_templates::python_reads_json({second_page, own}));
}

TEST_F(web_templates_json_lists, trunks_and_music_on_hold) {
  int const t1 = testing_rows::make_trunk(1, "One \"1\"");
  testing_rows::make_trunk(2, "Two");
  int const t0 = testing_rows::make_trunk(0, "Unassigned");
  tables::trunks.set(t0, "domain", "0", true);
  row(tables::mohs, {{"domain", "1"}, {"name", "m1"}, {"file", "a.wav"}});
  row(tables::mohs, {{"domain", "2"}, {"name", "m2"}});
  str const admin = session_of(session::administrator, 0);
  str const domain1 = session_of(session::domain, 1);
  str const user = session_of(session::user, 1, testing_rows::make_account(
                                                     testing_rows::make_domain("a.example"), "10"));

  std::string const trunks1 = ask(json_load_trunks, domain1, "{}");
  EXPECT_EQ(trunks1.rfind("[{\"id\":" + std::to_string(t1) + ",\"name\":\"One \\\"1\\\"\"", 0), 0u)
      << trunks1;
  EXPECT_EQ(trunks1.find("Two"), std::string::npos);
  std::string const unassigned = ask(json_load_trunks, admin, "{}");
  EXPECT_NE(unassigned.find("Unassigned"), std::string::npos) << "no selected domain: domain 0";
  EXPECT_EQ(unassigned.find("Two"), std::string::npos) << unassigned;

  std::string const all_mohs = ask(json_load_mohs, admin, "{}");
  EXPECT_EQ(all_mohs,
            "{\"1\":{\"domain\":1,\"name\":\"m1\",\"type\":\"\",\"file\":\"a.wav\",\"string\":\"\"},"
            "\n\"2\":{\"domain\":2,\"name\":\"m2\",\"type\":\"\",\"file\":\"\",\"string\":\"\"}}");
  EXPECT_EQ(ask(json_load_mohs, domain1, "{}"), "") << "a domain administrator without \"domain\"";
  std::string const own_mohs = ask(json_load_mohs, domain1, R"({"domain":true})");
  EXPECT_NE(own_mohs.find("m1"), std::string::npos);
  EXPECT_EQ(own_mohs.find("m2"), std::string::npos);

  // A user reads neither its domain's trunks nor its files nor the trunk
  // names.
  EXPECT_EQ(ask(json_load_trunks, user, "{}"), "");
  EXPECT_EQ(ask(json_load_mohs, user, R"({"domain":true})"), "");
  EXPECT_EQ(ask(json_list_trunks, user, "{}"), "");
  std::string const names = ask(json_list_trunks, admin, "{}");
  EXPECT_NE(names.find("\"" + std::to_string(t1) + "\":{\"name\":\"One \\\"1\\\"\"}"),
            std::string::npos)
      << names;
  EXPECT_TRUE(testing_templates::python_reads_json({trunks1, unassigned, all_mohs, own_mohs, names}));
}

}  // namespace
}  // namespace vantrel
