// Browser pushes over recorded websocket frames: which connections receive
// the user state and the call list, and the call-state text itself.

#include <gtest/gtest.h>

#include "apps/features/presence_pushes.h"
#include "tests/apps/features/presence_fixture.h"

namespace vantrel {
namespace {

using testing_features::presence_test;
using testing_rows::decimal;

class presence_pushes : public presence_test {
 protected:
  void SetUp() override {
    presence_test::SetUp();
    testing_browser::connections().clear();
    owner = make_account(a, "101");
  }
  static void connection(int key, int domain, char const* watch, int account = 0,
                         int kind = connection_kind_websocket) {
    testing_browser::connections()[key] = {
        .kind = kind, .domain = domain, .websocket_watch = str(watch), .account = account};
  }
  // "key:text" of the frames sent since the last call.
  static std::vector<std::string> frames() {
    std::vector<std::string> out;
    for (auto const& [key, text] : testing_browser::frames()) {
      out.push_back(std::to_string(key) + ":" + s(text));
    }
    testing_browser::frames().clear();
    return out;
  }
  int owner = 0;
};

TEST_F(presence_pushes, user_state_goes_to_every_websocket_of_the_domain) {
  websocket_push_user_state(owner, a);
  EXPECT_TRUE(frames().empty()) << "no connection";
  connection(1, a, "");
  connection(2, a, "calls");
  connection(3, b, "accounts");
  connection(4, 0, "accounts");
  connection(5, a, "accounts", 0, 1);  // plain HTTP
  websocket_push_user_state(owner, a);
  std::vector<std::string> const got = frames();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].rfind("1:{\"action\":\"user-state\",\"account\":\"101\",", 0), 0u) << got[0];
  EXPECT_EQ(got[1].substr(2), got[0].substr(2));
  EXPECT_EQ(got[0].back(), '}');
}

TEST_F(presence_pushes, call_state_text) {
  EXPECT_EQ(s(call_state_json(a, 0)), "{\"action\":\"call-state\",\"calls\":[]}");
  struct row {
    char const* rm;
    char const* rec;
  } const rows[] = {{"", "none"}, {"start", "start"}, {"stop pause", "stop"}, {"b a", "b"}};
  for (row const& r : rows) {
    int const c = call(a, "connected", "\"Ann\" <sip:201@a.example>", "<sip:\"x\"@a.example>");
    tables::cobjs.set(c, "ss", "2026-12-15 10:00:00", true);
    tables::legs.set(leg(c, "r1"), "rm", r.rm, true);
    std::string const expected =
        "{\"action\":\"call-state\",\"calls\":[{\"id\":" + std::to_string(c) +
        ",\"from\":\"\\\"Ann\\\" <sip:201@a.example>\",\"to\":\"<sip:\\\"x\\\"@a.example>\","
        "\"start\":\"2026-12-15 10:00:00\",\"domain\":\"a.example\",\"rec\":\"" +
        r.rec + "\",\"cmc\":\"\",\"priority\":\"\",\"state\":\"connected\"}]}";
    EXPECT_EQ(s(call_state_json(a, 0)), expected) << r.rm;
    tables::cobjs.delete_row(c);
  }
}

TEST_F(presence_pushes, call_state_goes_to_the_watching_connections_of_their_view) {
  int const mine = call(a, "connected");
  leg(mine, "m1", owner);
  int const theirs = call(a, "alerting");
  leg(theirs, "t1");
  int const elsewhere = call(b, "connected");
  leg(elsewhere, "e1");
  connection(1, a, "");              // no watch yet
  connection(2, a, "calls");         // domain administrator
  connection(3, a, "accounts", owner);
  connection(4, b, "calls");         // another domain
  connection(5, 0, "calls");         // system administrator
  websocket_push_call_state(a);
  std::vector<std::string> const got = frames();
  ASSERT_EQ(got.size(), 3u);
  auto ids = [](std::string const& f) {
    std::string out;
    for (size_t at = 0; (at = f.find("\"id\":", at)) != std::string::npos; at += 5) {
      out += f.substr(at + 5, f.find(',', at) - at - 5) + " ";
    }
    return f.substr(0, 2) + out;
  };
  auto const id = [](int c) { return std::to_string(c) + " "; };
  EXPECT_EQ(ids(got[0]), "2:" + id(mine) + id(theirs));
  EXPECT_EQ(ids(got[1]), "3:" + id(mine));
  EXPECT_EQ(ids(got[2]), "5:" + id(mine) + id(theirs) + id(elsewhere));

  // An account without a leg gets the empty list on every change.
  tables::legs.delete_rows(str("ext"), decimal(owner));
  websocket_push_call_state(a);
  std::vector<std::string> const again = frames();
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[1], "3:{\"action\":\"call-state\",\"calls\":[]}");
}

}  // namespace
}  // namespace vantrel
