// Key presses sent back by the phones: do-not-disturb, forwarding, agent
// log-in and the seizure of shared CO lines, with what the phones' keys
// show afterwards.

#include <gtest/gtest.h>

#include "apps/features/button_messages.h"
#include "routing/outbound/co_lines.h"
#include "tests/apps/features/button_fixture.h"

namespace vantrel {
namespace {

using testing_features::button_test;
using testing_features::sent_messages;
using testing_rows::decimal;
using testing_rows::set_ext;
using testing_calls::s;

class button_messages : public button_test {
 protected:
  void SetUp() override {
    button_test::SetUp();
    ext = make_account(a, "101");
    reg = phone(ext, profile, "reg101");
  }
  void press(char const* text, int registration = 0) {
    handle_button_message(registration != 0 ? registration : reg, str("<sip:101@a.example>"),
                          str(("<sip:" + std::string(text) + "@a.example>").c_str()),
                          str());
  }
  std::string setting(char const* column) {
    return s(tables::extensions.get(tables::users.get(ext, "id").to_int(), column));
  }
  int ext = 0;
  int reg = 0;
};

TEST_F(button_messages, do_not_disturb_on_off_and_toggle) {
  press("*78");
  EXPECT_EQ(setting("dnd"), "true");
  press("*79");
  EXPECT_EQ(setting("dnd"), "false");
  press("*7");  // no code
  press("*780");
  EXPECT_EQ(setting("dnd"), "false");

  tables::domains.set(a, "code_dndd", "*78", true);
  press("*78");
  EXPECT_EQ(setting("dnd"), "true");
  press("*78");
  EXPECT_EQ(setting("dnd"), "false");

  // Registration 0 names no phone.
  handle_button_message(0, str(), str("<sip:*78@a.example>"), str());
  EXPECT_EQ(setting("dnd"), "false");
}

TEST_F(button_messages, forwarding_on_and_off) {
  int const redirect = key(profile, "1", "redirect", "200");
  press("*71200");
  EXPECT_EQ(setting("cfa"), "200");
  // The phones' redirect keys learn it.
  bool shown = false;
  for (auto const& m : sent_messages()) {
    shown = shown || m.body == "k=1\r\nc=on\r\nn=*72\r\na=message\r\nl=redirect\r\n\r\n";
  }
  EXPECT_TRUE(shown);
  press("*72");
  EXPECT_EQ(setting("cfa"), "");
  (void)redirect;
}

TEST_F(button_messages, agent_log_in_and_out) {
  int const q1 = make_account(a, "501", "acds");
  int const q2 = make_account(a, "502", "acds");
  for (int q : {q1, q2}) {
    tables::acds.set(tables::users.get(q, "id").to_int(), "jump", "*", true);
  }
  auto agents = [&](int q) { return s(tables::acds.get(tables::users.get(q, "id").to_int(), "agents")); };
  struct row {
    char const* text;
    char const* in_q1;
    char const* in_q2;
  } const rows[] = {
      {"*64501", "101", ""},  {"*65501", "", ""},  {"*64", "101", "101"},
      {"*65", "", ""},        {"*64999", "101", "101"},  // unknown queue: every queue
      {"*65999", "", ""},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.text);
    press(r.text);
    EXPECT_EQ(agents(q1), r.in_q1);
    EXPECT_EQ(agents(q2), r.in_q2);
  }
  // Equal codes toggle.
  tables::domains.set(a, "code_agent_logout", "*64", true);
  press("*64502");
  EXPECT_EQ(agents(q2), "101");
  press("*64502");
  EXPECT_EQ(agents(q2), "");
  press("*64");
  EXPECT_EQ(agents(q1), "101");
  EXPECT_EQ(agents(q2), "101");
  press("*64");
  EXPECT_EQ(agents(q1), "");
}

TEST_F(button_messages, co_line_seizure_release_take_over_and_expiry) {
  int const trunk = testing_rows::make_trunk(a, "t1");
  int const line = testing_rows::make_co_line(trunk, "701");
  int const other = make_account(a, "102");
  int const reg2 = phone(other, profile, "reg102");
  key(profile, "1", "shared", "701", co_line_account(line));
  ctrl_write_registry(setting::seize_timeout, str("60"), false);

  press("*602701");
  EXPECT_EQ(tables::colines.get(line, "user"), decimal(ext));
  EXPECT_EQ(tables::colines.get(line, "ts").length(), 16);
  // The seize releases the line first (a renewal), so the last word to
  // each phone is the seized state.
  auto const& all = sent_messages();
  ASSERT_GE(all.size(), 2u);
  std::vector<int> told;
  for (size_t i = all.size() - 2; i < all.size(); ++i) {
    EXPECT_EQ(all[i].body, "k=1\r\nc=on\r\nn=*603701\r\na=release\r\nl=(701)\r\n\r\n");
    told.push_back(all[i].to);
  }
  EXPECT_EQ(told, (std::vector<int>{ext, other}));

  press("*602701", reg2);
  EXPECT_EQ(tables::colines.get(line, "user"), decimal(other)) << "taken over";

  sent_messages().clear();
  press("*603701");
  EXPECT_TRUE(tables::colines.get(line, "user").empty());
  EXPECT_TRUE(tables::colines.get(line, "ts").empty());
  ASSERT_FALSE(sent_messages().empty());
  EXPECT_EQ(sent_messages()[0].body, "k=1\r\nn=*602701\r\na=seize\r\nl=(701)\r\n\r\n");

  // Expiry: the time-out check releases the line and tells the phones.
  press("*602701");
  sent_messages().clear();
  advance_monotonic_clock_for_tests(int64_t(61) * 1000000000);
  expire_co_lines();
  EXPECT_TRUE(tables::colines.get(line, "user").empty());
  ASSERT_FALSE(sent_messages().empty());
  EXPECT_EQ(sent_messages()[0].body, "k=1\r\nn=*602701\r\na=seize\r\nl=(701)\r\n\r\n");

  press("*602799");
  EXPECT_TRUE(testing_config::logged("Seize line: Cannot find line 799"));
  press("*603799");  // nothing to release
}

}  // namespace
}  // namespace vantrel
