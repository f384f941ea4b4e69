// The engine's admission steps of an incoming dialog: the values GetDialogState
// takes from the INVITE, the two holding steps and the state-code rules.
#include "engine_control/dialog_admission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_control/queues.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

using testing_config::s;

sip_message invite(std::string const& extra_headers,
                   std::string const& method = "INVITE") {
  std::string const text =
      method + " sip:100@pbx.example SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK-1\r\n"
      "From: \"Alice\" <sip:200@pbx.example>;tag=a1\r\n"
      "To: <sip:100@pbx.example;user=phone>\r\n"
      "Call-ID: adm-1@192.0.2.10\r\n"
      "CSeq: 1 " + method + "\r\n" + extra_headers + "Content-Length: 0\r\n\r\n";
  return sip_message(str(text));
}

TEST(engine_control_admission, invite_values) {
  struct {
    std::string headers;
    char const* uri;
    int privacy;
    char const* auto_answer;
  } const cases[] = {
      {"", "sip:100@pbx.example", 0, ""},
      {"P-Called-Party-ID: <sip:200@pbx.example>\r\n", "sip:200@pbx.example", 0, ""},
      {"Privacy: id\r\n", "sip:100@pbx.example", 1, ""},
      {"Privacy: user;id\r\n", "sip:100@pbx.example", 0, ""},
      {"Privacy: header id\r\n", "sip:100@pbx.example", 1, ""},
      {"Alert-Info: <http://x>;info=alert-autoanswer;delay=0\r\n", "sip:100@pbx.example", 0,
       "true"},
      {"Alert-Info: <http://x>;info=Alert-AutoAnswer;delay=5\r\n", "sip:100@pbx.example", 0, ""},
      {"Alert-Info: <http://x>;info=alert-autoanswer\r\n", "sip:100@pbx.example", 0, ""},
      {"Alert-Info: <http://a>, <http://x>;answer-after=0\r\n", "sip:100@pbx.example", 0, "true"},
      {"Call-Info: <sip:pbx.example>;answer-after=0\r\n", "sip:100@pbx.example", 0, "true"},
      {"Call-Info: <sip:pbx.example>;answer-after=00x\r\n", "sip:100@pbx.example", 0, ""},
      {"Answer-Mode: Auto;require\r\n", "sip:100@pbx.example", 0, "true"},
      {"Answer-Mode: Manual\r\n", "sip:100@pbx.example", 0, ""},
  };
  for (auto const& c : cases) {
    invite_dialog_values const v = invite_values(invite(c.headers));
    EXPECT_EQ(s(v.uri), c.uri) << c.headers;
    EXPECT_EQ(v.privacy, c.privacy) << c.headers;
    EXPECT_EQ(s(v.auto_answer), c.auto_answer) << c.headers;
    // From and To keep only display name and URI.
    EXPECT_EQ(s(v.from).find("tag"), std::string::npos);
  }
  invite_dialog_values const v = invite_values(
      invite("P-Preferred-Identity: <sip:9@pbx.example>\r\nReplaces: x@h;to-tag=1;from-tag=2\r\n"));
  EXPECT_EQ(s(v.identity), "<sip:9@pbx.example>");
  EXPECT_EQ(s(v.replaces), "x@h;to-tag=1;from-tag=2");

  struct {
    char const* text;
    int zero;
  } const zeros[] = {{"0", 1}, {" 00 ", 1}, {"-0", 1}, {"5", 0}, {"", 0}, {"0x", 0}, {"-", 0}};
  for (auto const& z : zeros) EXPECT_EQ(parameter_is_zero(z.text), z.zero) << z.text;
}

int count_events(char const* name) {
  int n = 0;
  for (str t = take_event_text(); !t.empty(); t = take_event_text()) {
    n += s(t).find(std::string("<sns:") + name + ">") != std::string::npos;
  }
  return n;
}

TEST(engine_control_admission, held_for_the_policy) {
  clear_soap_queues();
  testing_config::start_log_capture();
  dialog_admission a;
  int trying = 0;
  EXPECT_EQ(hold_for_policy(a, invite(""), 4, 0, "", trying), 1);
  EXPECT_EQ(trying, 1);
  EXPECT_EQ(hold_for_policy(a, invite("", "CANCEL"), 4, 0, "", trying), 1);
  EXPECT_EQ(trying, 0);
  EXPECT_EQ(count_events("GetDialogPolicy"), 1);
  ASSERT_EQ(a.policy_held.size(), 2u);
  EXPECT_EQ(s(a.policy_held[0].method), "INVITE");  // replayed first
  EXPECT_EQ(s(a.policy_held[1].method), "CANCEL");
  for (int i = 0; i < 8; ++i) (void)hold_for_policy(a, invite("", "INFO"), 4, 0, "", trying);
  EXPECT_FALSE(testing_config::logged("Security has"));
  (void)hold_for_policy(a, invite("", "BYE"), 4, 0, "", trying);  // the 11th
  EXPECT_TRUE(testing_config::logged("Security has 11 pending packets"));
  ASSERT_EQ(a.policy_held.size(), 10u);
  EXPECT_EQ(s(a.policy_held[0].method), "CANCEL");  // the INVITE was dropped
  EXPECT_EQ(s(a.policy_held[9].method), "BYE");
  EXPECT_EQ(count_events("GetDialogPolicy"), 0);
  a.policy_received = 1;
  EXPECT_EQ(hold_for_policy(a, invite(""), 4, 0, "", trying), 0);
  clear_soap_queues();
}

TEST(engine_control_admission, held_for_the_state) {
  clear_soap_queues();
  testing_config::start_log_capture();
  dialog_admission a;
  a.policy_received = 1;
  a.trying_sent = 1;
  dialog_state_question q{"adm-1@192.0.2.10", "", 0, ""};
  int trying = 0;
  EXPECT_EQ(hold_for_state(a, invite("Privacy: id\r\n"), 4, 0, q, trying), 1);
  EXPECT_EQ(trying, 0);  // the policy step sent it already
  str const text = take_event_text();
  EXPECT_NE(s(text).find("<SIP-ID>adm-1@192.0.2.10</SIP-ID>"), std::string::npos);
  EXPECT_NE(s(text).find("<Privacy>true</Privacy>"), std::string::npos);
  EXPECT_NE(s(text).find("<Transport>"), std::string::npos);
  for (int i = 0; i < 10; ++i) (void)hold_for_state(a, invite("", "INFO"), 4, 0, q, trying);
  EXPECT_EQ(count_events("GetDialogState"), 0);
  ASSERT_EQ(a.state_held.size(), 10u);  // the 11th was dropped, not held
  EXPECT_EQ(s(a.state_held[0].method), "INVITE");
  EXPECT_TRUE(testing_config::logged("Security has 11 pending packets"));
  clear_soap_queues();
}

TEST(engine_control_admission, state_code_rules) {
  struct {
    leg_state_facts leg;
    int code;
    int applied;
    int stored;
    int send;
    int elsewhere;
  } const cases[] = {
      {{100, 1, 1, 0, 0}, 180, 1, 180, state_send_ringing, 0},
      {{100, 1, 0, 0, 0}, 180, 1, 180, state_send_provisional, 0},
      {{100, 1, 1, 0, 0}, 183, 1, 183, state_send_ringing, 0},
      {{0, 1, 1, 0, 0}, 100, 1, 100, state_send_nothing, 0},
      {{180, 1, 1, 0, 0}, 200, 1, 200, state_send_answer, 0},
      {{486, 1, 1, 0, 0}, 200, 0, 486, state_send_nothing, 0},  // a failed leg keeps its code
      {{200, 1, 1, 1, 0}, 180, 0, 200, state_send_nothing, 0},  // never back to ringing
      {{180, 1, 1, 0, 0}, 486, 1, 486, state_send_final, 0},
      {{200, 1, 1, 1, 0}, 487, 1, 487, state_send_bye, 0},
      {{100, 0, 1, 0, 1}, 1487, 1, 487, state_send_cancel, 1},
      {{200, 0, 1, 1, 1}, 486, 1, 486, state_send_bye, 0},
      {{0, 0, 1, 0, 0}, 100, 1, 100, state_send_invite, 0},
  };
  for (auto const& c : cases) {
    state_code_change const r = decide_state_code(c.leg, c.code);
    EXPECT_EQ(r.applied, c.applied) << c.leg.current_code << "->" << c.code;
    EXPECT_EQ(r.code, c.stored) << c.leg.current_code << "->" << c.code;
    EXPECT_EQ(r.send, c.send) << c.leg.current_code << "->" << c.code;
    EXPECT_EQ(r.completed_elsewhere, c.elsewhere) << c.code;
  }
}

}  // namespace
}  // namespace vantrel
