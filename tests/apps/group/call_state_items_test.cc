// The call-state items of accounts, XML and JSON side by side, and both
// forms read back by xmllint and jq.
#include "apps/group/call_state_items.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "config/schema.h"
#include "tests/apps/group/hunt_fixture.h"

namespace vantrel::testing_group {
namespace {

using strings = std::vector<std::string>;

class call_state_items : public hunt_test {
 protected:
  int add_state_leg(int account, char const* state) {
    int const call = make_call(a);
    int const leg = add_leg(call, "x", "x@y", account);
    tables::legs.set(leg, "state", state, true);
    return leg;
  }
  // A call object of the account with state, application state and leg.
  int add_group_call(int account, char const* state, char const* is, int leg = 0,
                     char const* from = "<sip:201@a.example>") {
    int const call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "domain", decimal(a));
    tables::cobjs.set(call, "iu", decimal(account));
    tables::cobjs.set(call, "state", state);
    tables::cobjs.set(call, "is", is);
    tables::cobjs.set(call, "from", from);
    tables::cobjs.set(call, "to", "<sip:600@a.example>");
    tables::cobjs.set(call, "leg", decimal(leg), true);
    return call;
  }
  static std::string xml(int account) { return s(account_state_items(account, 0)); }
  static std::string json(int account) { return s(account_state_items(account, 1)); }
};

TEST_F(call_state_items, extensions_report_their_strongest_leg) {
  tables::registrations.set(registration[ext202], "tuser", "0");
  struct {
    char const* name;
    strings legs;
    bool registered;
    bool dnd;
    char const* xml;
    char const* json;
  } const cases[] = {
      {"alerting beats connected", {"connected", "alerting"}, true, false,
       "<code>alerting</code>\r\n<registered>true</registered>\r\n<dnd>false</dnd>\r\n",
       ",\"code\":\"alerting\",\"registered\":true,\"dnd\":false"},
      {"holding", {"ringback", "holding"}, false, true,
       "<code>holding</code>\r\n<registered>false</registered>\r\n<dnd>true</dnd>\r\n",
       ",\"code\":\"holding\",\"registered\":false,\"dnd\":true"},
      {"only terminated legs", {"terminated", "terminated"}, true, false,
       "<registered>true</registered>\r\n<dnd>false</dnd>\r\n",
       ",\"registered\":true,\"dnd\":false"},
      {"idle", {}, true, false, "<registered>true</registered>\r\n<dnd>false</dnd>\r\n",
       ",\"registered\":true,\"dnd\":false"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    tables::legs.clear();
    int const account = c.registered ? ext201 : ext202;
    for (auto const& state : c.legs) add_state_leg(account, state.c_str());
    set_ext(account, "dnd", c.dnd ? "true" : "");
    EXPECT_EQ(xml(account), c.xml);
    EXPECT_EQ(json(account), c.json);
  }
  // A registration for an event package is no phone.
  tables::registrations.set(registration[ext201], "event", "dialog", true);
  EXPECT_EQ(json(ext201), ",\"registered\":false,\"dnd\":false");
}

TEST_F(call_state_items, group_calls_with_pickup_codes) {
  tables::domains.set(a, "code_connect", "*87", true);
  int const queue = make_account(a, "500", "acds");
  int const paging = make_account(a, "510", "hoots");
  int const line = make_account(a, "520", "colines");
  int const empty_group = make_account(a, "530", "hunts");
  add_group_call(queue, "alerting", "ringing", 42);
  add_group_call(queue, "alerting", "", 43);  // not yet in the queue
  add_group_call(group, "connected", "connected", 44);
  add_group_call(group, "alerting", "stage1", 45);
  add_group_call(paging, "connected", "", 46);
  add_group_call(line, "connected", "", 47);
  add_group_call(empty_group, "", "stage1", 48);
  std::string const call = "<from>&lt;sip:201@a.example&gt;</from>\r\n<to>&lt;sip:600@a.example&gt;"
                           "</to>\r\n";
  EXPECT_EQ(xml(queue), "<call>\r\n" + call + "<state>alerting</state>\r\n<pickup>*8742</pickup>"
                        "\r\n</call>\r\n");
  EXPECT_EQ(json(queue),
            ",\"calls\":[\r\n{\"from\":\"<sip:201@a.example>\",\"to\":\"<sip:600@a.example>\","
            "\"state\":\"alerting\",\"pickup\":\"*8742\"}]");
  // The connected hunt call has no pickup, the one in a stage has.
  EXPECT_EQ(json(group),
            ",\"calls\":[\r\n{\"from\":\"<sip:201@a.example>\",\"to\":\"<sip:600@a.example>\","
            "\"state\":\"connected\"},{\"from\":\"<sip:201@a.example>\",\"to\":"
            "\"<sip:600@a.example>\",\"state\":\"alerting\",\"pickup\":\"*8745\"}]");
  EXPECT_EQ(xml(paging), "<call>\r\n" + call + "<state>connected</state>\r\n</call>\r\n");
  // All calls without state: the JSON list is open and closed, XML empty.
  EXPECT_EQ(json(empty_group), ",\"calls\":[\r\n]");
  EXPECT_EQ(xml(empty_group), "");
  // No call object, a CO line, an unknown type: nothing.
  int const idle_group = make_account(a, "540", "hunts");
  for (int account : {idle_group, line, 0}) {
    EXPECT_EQ(xml(account), "");
    EXPECT_EQ(json(account), "");
  }
  // Without a connect code nobody can pick up.
  tables::domains.set(a, "code_connect", "", true);
  EXPECT_EQ(json(queue).find("pickup"), std::string::npos);
}

// Runs the command on the text in a file; its exit status.
int check_with(std::string const& command, std::string const& text, std::string const& dir) {
  std::string const path = dir + "/items.txt";
  std::ofstream(path, std::ios::binary) << text;
  return std::system((command + " " + path + " >/dev/null 2>&1").c_str());
}

TEST_F(call_state_items, escaped_values_read_back_as_xml_and_json) {
  if (std::system("xmllint --version >/dev/null 2>&1") != 0 ||
      std::system("jq --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs xmllint and jq";
  }
  add_group_call(group, "alerting", "stage1", 45, "\"A&B <C>\" <sip:201@a.example>");
  std::string const x = "<account-state name=\"600\">\r\n" + xml(group) + "</account-state>\r\n";
  std::string const j = "{\"name\":\"600\"" + json(group) + "}";
  EXPECT_EQ(check_with("xmllint --noout", x, dir.path), 0) << x;
  EXPECT_EQ(check_with("jq -e .calls[0].from", j, dir.path), 0) << j;
  std::string const ext = "{\"name\":\"201\"" + json(ext201) + "}";
  EXPECT_EQ(check_with("jq -e .registered", ext, dir.path), 0) << ext;
}

}  // namespace
}  // namespace vantrel::testing_group
