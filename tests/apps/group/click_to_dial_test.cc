// Click-to-dial links and calls and instant messages, on the recorded
// engine requests.
#include "apps/group/click_to_dial.h"

#include "config/settings.h"
#include "server/service_ports.h"
#include "tests/apps/group/hunt_fixture.h"

namespace vantrel::testing_group {
namespace {

using strings = std::vector<std::string>;

class click_test : public hunt_test {
 protected:
  void SetUp() override {
    hunt_test::SetUp();
    web_listeners.clear();
    take_posted();
    take_log();
  }
  void TearDown() override {
    web_listeners.clear();
    hunt_test::TearDown();
  }
  static void set(int index, char const* value) { ctrl_write_registry(index, value, false); }
  static int count(std::string const& text, std::string const& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
  }
};

TEST_F(click_test, the_base_url_and_the_links) {
  struct {
    char const* name;
    char const* root;
    char const* scheme;
    bool https_listener;
    char const* starts;  // the beginning of click_root
  } const cases[] = {
      {"set root", "https://c2d.example", "", false, "https://c2d.example"},
      {"relative", "-", "", false, "-"},
      {"built without TLS", "", "", false, "http://"},
      {"built with a TLS listener", "", "", true, "https://"},
      {"https preferred, TLS listener", "", "https", true, "https://"},
      {"http preferred", "", "http", true, "http://"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    set(setting::c2d_root, c.root);
    set(setting::pref_http_scheme, c.scheme);
    web_listeners.clear();
    if (c.https_listener) web_listeners.push_back({.is_tls = 1});
    std::string const root = s(click_root());
    EXPECT_EQ(root.substr(0, strlen(c.starts)), c.starts);
    if (std::string(c.root) == "") {
      EXPECT_GT(root.size(), strlen(c.starts));
    }
  }
  set(setting::c2d_root, "-");
  EXPECT_EQ(s(click_to_dial_link(ext201, "0301 234&x")),
            "remote_call.htm?user=201%40a.example&dest=0301+234%26x");
  set(setting::c2d_root, "https://c2d.example");
  EXPECT_EQ(s(click_to_dial_link(ext201, "0301")),
            "https://c2d.example/remote_call.htm?user=201%40a.example&dest=0301");
}

TEST_F(click_test, a_click_to_dial_call_gives_the_call_id_of_its_own_first_leg) {
  // Texts that would end up in a From or To are refused.
  for (char const* bad : {"0301\r\nVia: x", "<sip:x@evil>", "0301\x01"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(s(start_c2d_call(ext201, "201", bad)), "");
    EXPECT_TRUE(has_line(take_log(), "5 c2d: create call failed"));
    EXPECT_EQ(s(start_c2d2_call(ext201, bad, "0301")), "");
    EXPECT_TRUE(has_line(take_log(), "5 c2d2: create call failed"));
  }
  EXPECT_TRUE(tables::legs.search("ref", "", table_max_row_id, 0, false).empty());
  // Two calls between the same parties: each answer names its own.
  str const older = start_c2d_call(ext201, "201", "0301");
  str const newer = start_c2d_call(ext201, "201", "0301");
  ASSERT_FALSE(older.empty());
  ASSERT_FALSE(newer.empty());
  EXPECT_NE(s(older), s(newer));
  auto call_of = [](str const& cid) {
    return tables::legs.get(*tables::legs.search("cid", cid, table_max_row_id, 0, false).begin(),
                            "ref");
  };
  EXPECT_NE(s(call_of(older)), s(call_of(newer)));
  EXPECT_EQ(s(tables::cobjs.get(call_of(newer).to_int(), "from")),
            s(tables::cobjs.get(call_of(older).to_int(), "from")));
}

TEST_F(click_test, an_instant_message_goes_to_each_distinct_registration) {
  struct {
    char const* name;
    char const* subject;
    bool shared;  // 202's two registrations share a Call-ID
    int registration;  // 0: all of 202's
    int result;
    int ids;
  } const cases[] = {
      {"without subject", "", false, 0, 1, 1},
      {"with subject", "Hello", false, 0, 1, 1},
      {"two registrations sharing a Call-ID", "", true, 0, 2, 1},
      {"one registration named", "", true, -1, 1, 1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    int extra = 0;
    if (c.shared) extra = make_registration(ext202, "sip:m@127.0.0.1:5090", "reg-2");
    int const named = c.registration == -1 ? registration.at(ext202) : 0;
    EXPECT_EQ(send_instant_message(ext201, ext202, named, "hi", "text/plain", c.subject),
              c.result);
    std::vector<posted_request> const posted = take_posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted.front().name, "SendMessage");
    std::string const text = s(posted.front().content);
    EXPECT_EQ(count(text, "<ID>"), c.ids);
    EXPECT_EQ(posted.front().text("Method"), "MESSAGE");
    EXPECT_EQ(posted.front().text("Body"), "hi");
    EXPECT_EQ(count(text, "Subject"), *c.subject ? 1 : 0);
    std::string const call_id = posted.front().text("CallID");
    EXPECT_EQ(call_id.size(), 12u);
    EXPECT_EQ(call_id.substr(8), "@pbx");
    EXPECT_TRUE(has_line(take_log(), "8 Sending IM from \"Ann\" <sip:201@a.example> to "
                                     "<sip:202@a.example> (" +
                                         std::to_string(c.ids) + " destinations)"));
    if (extra) tables::registrations.delete_row(extra);
  }
}

}  // namespace
}  // namespace vantrel::testing_group
