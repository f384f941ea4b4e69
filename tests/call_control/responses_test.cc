// Responses on a call's legs: ringing, answers and failures, with the
// application handlers of the call's type.

#include "call_control/responses.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "call_control/hangup.h"
#include "tests/call_control/dispatch_fixture.h"

namespace vantrel::testing_calls {
namespace {

dialog_response_input response(char const* dialog, int code, char const* reason = "",
                               char const* contact = "", int has_sdp = 0) {
  dialog_response_input in;
  in.call_id = dialog;
  in.code = code;
  in.explanation = reason;
  in.redirect = contact;
  in.has_sdp = has_sdp;
  in.method = "INVITE";
  return in;
}

std::vector<std::string> engine_calls() {
  std::vector<std::string> out;
  for (auto const& c : call_standin_calls) {
    if (c.rfind("SetDialogState", 0) == 0 || c.rfind("SetMohFile", 0) == 0 ||
        c.rfind("ConnectCalls", 0) == 0) {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string>& account_settings() {
  static std::vector<std::string> seen;
  return seen;
}

class responses_test : public dispatch_test {
 protected:
  void SetUp() override {
    dispatch_test::SetUp();
    account_settings().clear();
    install_admin_hooks();
    // The writes are recorded in place of administration's writer.
    accounts_hooks hooks = accounts_hook.installed();
    hooks.set_account_setting = [](int account, str const& column, str const& value) {
      account_settings().push_back(std::to_string(account) + "|" + s(column) + "=" + s(value));
    };
    accounts_hook.install(hooks);
  }
  std::vector<std::string> posted_names_now() { return posted_names(); }
};

TEST_F(responses_test, ringing_per_type) {
  struct row {
    char const* type;
    char const* handler;  // "" plays ringback
    bool music_off;
  } const rows[] = {
      {"attendant", "attendant_on_ringing|{C}|resp(11,180)", true},
      {"extcall", "extcall_on_ringing|{C}|resp(11,180)|1", true},
      {"hunt", "hunt_on_ringing|{C}|resp(11,180)", true},
      {"acd", "acd_on_ringing|{C}|resp(11,180)", false},
      {"hoot", "hoot_on_ringing|{C}|resp(11,180)", false},
      {"caller", nullptr, false},
      {"conference", "", true},
      {"mailbox", "", true},
      {"starcode", "", true},
      {"bogus", "", true},
  };
  ctrl_write_registry(setting::ring180, "true", false);
  for (auto const& r : rows) {
    SCOPED_TRACE(r.type);
    make_typed_call(r.type);
    handle_dialog_response(response("11", 180, "Ringing", "", 1));
    EXPECT_EQ(tables::legs.get(other, "state"), "alerting");
    std::vector<std::string> expected;
    if (r.music_off) expected.push_back("SetMohFile|10||0|-512");
    if (r.handler && *r.handler == 0) {
      expected.push_back("SetDialogState|10|180|Ringing|$t/ringback.wav|1|0|0|||0");
    }
    EXPECT_EQ(engine_calls(), expected);
    if (r.handler && *r.handler) {
      EXPECT_EQ(handled(), std::vector<std::string>{expand(r.handler)});
    } else {
      EXPECT_TRUE(handled().empty());
    }
    tables::legs.clear();
    tables::cobjs.clear();
    clear_call_standin_calls();
  }
}

TEST_F(responses_test, ringback_status_follows_the_ring180_choice_not_the_callee) {
  make_typed_call("conference");
  ctrl_write_registry(setting::ring180, "false", false);
  // A 183 with a session description still plays ringback.
  handle_dialog_response(response("11", 183, "Session Progress", "", 1));
  auto const first = engine_calls();
  EXPECT_EQ(std::count(first.begin(), first.end(),
                       "SetDialogState|10|183|Session Progress|$t/ringback.wav|1|0|0|||0"),
            1);
  // A trunk leg follows its trunk's own choice.
  tables::trunks.set(trunk, "ring180", "true", true);
  tables::legs.set(primary, "trunk", decimal(trunk), true);
  clear_call_standin_calls();
  handle_dialog_response(response("11", 180, "Ringing"));
  auto const got = engine_calls();
  EXPECT_NE(
      std::find(got.begin(), got.end(), "SetDialogState|10|180|Ringing|$t/ringback.wav|1|0|0|||0"),
      got.end());
}

TEST_F(responses_test, responses_that_change_nothing) {
  make_typed_call("conference");
  for (int code : {100, 170}) handle_dialog_response(response("11", code));
  // Unknown dialogs, the primary leg and terminated legs.
  handle_dialog_response(response("99", 200));
  handle_dialog_response(response("10", 200, "OK"));
  hangup_leg(call, other, 487, "Request Terminated");
  clear_call_standin_calls();
  handle_dialog_response(response("11", 200, "OK"));
  EXPECT_TRUE(call_standin_calls.empty()) << ::testing::PrintToString(call_standin_calls);
  EXPECT_TRUE(take_posted().empty());
  EXPECT_EQ(tables::legs.get(other, "connect"), "");
  auto const log = testing_config::logged_messages();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Received response for primary call"), 1);
}

TEST_F(responses_test, an_answer_connects_and_cancels_the_other_forks) {
  make_typed_call("attendant");
  int const fork = add_leg(call, "12", "sip-c@host", ext202);
  tables::users.set(ext201, "max_call_duration", "3600", true);
  take_posted();
  handle_dialog_response(response("11", 200, "OK", "<sip:202@10.0.0.5:5070;transport=udp>"));

  EXPECT_EQ(s(tables::legs.get(other, "connect")), s(call_time_now().to_str()));
  EXPECT_EQ(tables::legs.get(other, "source"), "udp:10.0.0.5:5070");
  EXPECT_EQ(handled(), std::vector<std::string>{expand("attendant_on_answer|{C}|resp(11,200)|0")});
  EXPECT_EQ(account_settings(), std::vector<std::string>{std::to_string(ext201) + "|call_return="});
  EXPECT_EQ(engine_calls(), (std::vector<std::string>{
                                "SetMohFile|10||0|-512",
                                "SetDialogState|12|1487|Request Terminated||0|0|0|||0",
                                "SetMohFile|11||0|-512",
                                "SetMohFile|10||0|-512",
                                "SetDialogState|11|200|Ok||0|0|0|||0",
                                "SetDialogState|10|200|Ok||0|0|0|||0",
                                "ConnectCalls|11|10",
                            }));
  EXPECT_EQ(tables::legs.get(fork, "state"), "terminated");
  auto const posted = take_posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, "ClearDialogTimeout");
  EXPECT_EQ(posted[0].text("CallID"), "10");
  EXPECT_EQ(posted[1].name, "SetDialogTimeout");
  EXPECT_EQ(posted[1].text("Arg1"), "max_call_duration");
  EXPECT_EQ(posted[1].text("Expires"), "3600000");

  // A second 2xx keeps the first answer time.
  str const first = tables::legs.get(other, "connect");
  step_s(5);
  handle_dialog_response(response("11", 200, "OK"));
  EXPECT_EQ(tables::legs.get(other, "connect"), first);
}

TEST_F(responses_test, a_refused_answer_is_not_connected_but_charging_starts) {
  register_call_event_handlers(
      {.attendant_on_answer = [](int, dialog_response_input const&, int) { return 0; }});
  make_typed_call("attendant");
  tables::legs.set(other, "cu", decimal(ext201));
  tables::legs.set(other, "cp", "0.10 USD");
  tables::legs.set(other, "cd", "60");
  tables::legs.set(other, "cc", "0.01", true);
  take_posted();
  handle_dialog_response(response("11", 200, "OK"));
  EXPECT_EQ(engine_calls(), std::vector<std::string>{"SetMohFile|10||0|-512"});
  // The connection fee, then the first interval.
  auto const charged = calls("charge_credit");
  EXPECT_EQ(charged,
            (std::vector<std::string>{"charge_credit|" + std::to_string(ext201) + "|0.01",
                                      "charge_credit|" + std::to_string(ext201) + "|0.10"}));
  auto const posted = take_posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, "SetDialogTimeout");
  EXPECT_EQ(posted[0].text("Expires"), "60000");
  EXPECT_EQ(posted[1].name, "SendAOC");
}

TEST_F(responses_test, answers_per_type) {
  struct row {
    char const* type;
    char const* handler;  // "" none
    bool connected;
    bool detached;
  } const rows[] = {
      {"hoot", "hoot_on_answer|{C}|resp(11,200)", false, false},
      {"extcall", "extcall_on_answer|{C}|resp(11,200)", true, true},
      {"hunt", "hunt_on_answer|{C}|resp(11,200)|0", true, false},
      {"acd", "acd_on_answer|{C}|resp(11,200)|0", true, false},
      {"caller", "caller_success_response|{C}|resp(11,200)", false, false},
      {"conference", "", true, true},
      {"orbit", "", true, true},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.type);
    make_typed_call(r.type);
    tables::cobjs.set(call, "iu", decimal(ext202));
    handle_dialog_response(response("11", 200, "OK"));
    if (*r.handler) {
      EXPECT_EQ(handled(), std::vector<std::string>{expand(r.handler)});
    } else {
      EXPECT_TRUE(handled().empty());
    }
    auto const engine = engine_calls();
    EXPECT_EQ(std::count(engine.begin(), engine.end(), "ConnectCalls|11|10"), r.connected ? 1 : 0);
    EXPECT_EQ(calls("set_cobj_account").size(), r.detached ? 1u : 0u);
    if (r.detached) {
      EXPECT_EQ(calls("set_cobj_account")[0], expand("set_cobj_account|{C}|0|") + r.type);
    }
    tables::legs.clear();
    tables::cobjs.clear();
    clear_call_standin_calls();
  }
}

TEST_F(responses_test, a_failure_ends_the_call_only_when_no_other_fork_rings) {
  make_typed_call("mailbox");
  int const fork = add_leg(call, "12", "sip-c@host");
  handle_dialog_response(response("11", 486, "Busy Here Now"));
  EXPECT_EQ(engine_calls(), std::vector<std::string>{"SetDialogState|11|486|Busy Here||0|0|0|||0"});
  EXPECT_EQ(tables::legs.get(primary, "state"), "");
  EXPECT_EQ(tables::legs.get(fork, "state"), "");

  // The engine reports the end; the last fork's failure ends the call with
  // the callee's status and reason.
  tables::legs.delete_row(other);
  clear_call_standin_calls();
  handle_dialog_response(response("12", 486, "Busy Here Now"));
  EXPECT_EQ(engine_calls(), (std::vector<std::string>{
                                "SetDialogState|10|486|Busy Here Now||0|0|0|||0",
                                "SetDialogState|12|486|Busy Here Now||0|0|0|||0",
                            }));
}

TEST_F(responses_test, failures_reach_the_applications_that_handle_them) {
  struct row {
    char const* type;
    char const* handler;
  } const rows[] = {
      {"attendant", "attendant_on_failure|{C}|302|resp(11,302)|<sip:300@h>"},
      {"hunt", "hunt_on_failure|{C}|302|resp(11,302)"},
      {"acd", "acd_on_failure|{C}|302|resp(11,302)"},
      {"hoot", "hoot_on_failure|{C}|302|resp(11,302)"},
      {"extcall", "extcall_on_failure|{C}|302|Moved|resp(11,302)"},
      {"caller", "caller_failure_response|{C}|302|resp(11,302)|<sip:300@h>"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.type);
    make_typed_call(r.type);
    handle_dialog_response(response("11", 302, "Moved", "<sip:300@h>"));
    EXPECT_EQ(handled(), std::vector<std::string>{expand(r.handler)});
    // Only the failed leg ends; the application decides about the call.
    EXPECT_EQ(engine_calls(),
              std::vector<std::string>{"SetDialogState|11|486|Busy Here||0|0|0|||0"});
    tables::legs.clear();
    tables::cobjs.clear();
    clear_call_standin_calls();
  }
}

}  // namespace
}  // namespace vantrel::testing_calls
