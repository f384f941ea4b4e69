// The outgoing leg's events and the time-outs of the external-call dialog:
// progress with and without early media, the answer with its talk-time
// limit, failover and alternative numbers, busy, the far end leaving, and
// each time-out.
#include "routing/extcall/progress.h"

#include "tests/routing/extcall/extcall_fixture.h"

namespace vantrel {
namespace {

using namespace testing_extcall_app;

class extcall_progress : public extcall_test {
 protected:
  // The caller's call dialled "0891234567" on carrier1; the new leg.
  int dial(char const* alternatives = "", char const* max = "") {
    call_set("iu", decimal(ext100));
    call_set("i1", "100");
    {
      extcall e(call, 0);
      extcall_dial(e, "0891234567", max);
      e.alternatives = alternatives;
    }
    requests();
    return last_leg();
  }
  static int last_leg() { return placed_leg(); }
  void answer_caller() {
    call_set("state", "connected");
    tables::legs.set(leg, "state", "connected", true);
  }

  void progress(int has_sdp) {
    extcall e(call, 0);
    extcall_on_progress(e, has_sdp);
  }
  void failure(int status, int failed_leg) {
    extcall e(call, 0);
    extcall_on_failure(e, status, status == 486 ? "Busy Here" : "Service Unavailable",
                       tables::legs.get(failed_leg, "id"));
  }
  void answer() {
    extcall e(call, 0);
    extcall_on_answer(e);
  }
};

TEST_F(extcall_progress, ringing_early_media_and_answer) {
  int const far = dial();
  ASSERT_EQ(col("is"), "noise");
  ASSERT_EQ(leg_col(far, "trunk"), std::to_string(t1));
  std::string const far_dialog = leg_col(far, "id");
  std::string const cancel = "SetDialogTimeout|d1|request-timeout||<none>";
  struct step {
    char const* what;
    int has_sdp;
    char const* state;
    char const* call_state;
    std::vector<std::string> posted;
  } const steps[] = {
      {"180 without SDP in noise", 0, "ringing1", "alerting",
       {cancel, "SetDialogState|d1|ringback.wav|101|183"}},
      {"183 with SDP in ringing1", 1, "ringing2", "alerting",
       {cancel, "SetDialogState|d1||000|183", "SetDialogState|d1||000|183",
        "ConnectCalls|" + far_dialog + "|d1"}},
      {"180 in ringing2", 0, "ringing2", "alerting", {cancel}},
  };
  for (auto const& st : steps) {
    SCOPED_TRACE(st.what);
    progress(st.has_sdp);
    EXPECT_EQ(col("is"), st.state);
    EXPECT_EQ(col("state"), st.call_state);
    EXPECT_EQ(requests(), st.posted);
  }
  EXPECT_EQ(col("st"), "dr");
  answer();
  EXPECT_EQ(col("is"), "connected");
  EXPECT_EQ(col("state"), "connected");
  EXPECT_EQ(col("st"), "dt");
  EXPECT_EQ(requests(), std::vector<std::string>{cancel});
  // 1xx once connected: the time-out cancelled, nothing else.
  progress(1);
  EXPECT_EQ(col("is"), "connected");
  EXPECT_EQ(col("state"), "connected");
  EXPECT_EQ(requests(), std::vector<std::string>{cancel});
}

TEST_F(extcall_progress, trunk_that_ignores_early_media) {
  tables::trunks.set(t1, "ignore_18x_sdp", "true", true);
  dial();
  EXPECT_TRUE(logged_at("Trunk carrier1: Ignoring the SDP due to the trunk setting", log_trunk, 6,
                        [&] {
                          call_set("is", "noise");
                          progress(1);
                        }));
  EXPECT_EQ(col("is"), "ringing1");
  EXPECT_TRUE(requests_named(requests(), "ConnectCalls").empty());
}

TEST_F(extcall_progress, talk_time_limit_from_the_maximum_duration) {
  struct row {
    char const* max;
    char const* expires;  // "" for no hang-up time-out
  } const rows[] = {{"120", "120000"}, {" 45\t", "45000"}, {"", ""}, {"x", ""}, {"12x", ""}};
  for (auto const& r : rows) {
    SCOPED_TRACE(r.max);
    call_set("i5", r.max);
    call_set("is", "ringing1");
    answer();
    auto const timeouts = requests_named(requests(), "SetDialogTimeout");
    std::vector<std::string> expected = {"SetDialogTimeout|d1|request-timeout||<none>"};
    if (*r.expires) expected.push_back(std::string("SetDialogTimeout|d1|hang-up||") + r.expires);
    EXPECT_EQ(timeouts, expected);
  }
}

TEST_F(extcall_progress, failover_then_alternatives_then_the_end) {
  for (bool answered : {false, true}) {
    SCOPED_TRACE(answered ? "answered caller" : "unanswered caller");
    tables::legs.set(leg, "state", "", true);
    call_set("state", "");
    if (answered) answer_caller();
    int const first = dial("0301111");
    // 503 on carrier1 (fails over): the next entry of the plan, carrier2.
    failure(503, first);
    int const second = last_leg();
    ASSERT_NE(second, first);
    EXPECT_EQ(leg_col(second, "trunk"), std::to_string(t2));
    EXPECT_EQ(leg_col(second, "prio"), "20");
    EXPECT_EQ(col("i3"), "0891234567 0301111");
    // 503 on carrier2 (no policy): the alternative from the plan's start.
    failure(503, second);
    int const third = last_leg();
    EXPECT_EQ(leg_col(third, "trunk"), std::to_string(t1));
    EXPECT_EQ(leg_col(third, "number"), "0301111");
    EXPECT_EQ(col("i3"), "0301111");
    EXPECT_EQ(col("is"), "noise");
    failure(503, third);
    int const fourth = last_leg();
    EXPECT_EQ(leg_col(fourth, "trunk"), std::to_string(t2));
    // Nothing left: the caller's own end.
    failure(503, fourth);
    EXPECT_EQ(last_leg(), fourth);
    if (answered) {
      EXPECT_EQ(col("is"), "error");
      EXPECT_NE(leg_col(leg, "state"), "terminated");
    } else {
      EXPECT_EQ(leg_col(leg, "state"), "terminated");
    }
    requests();
  }
  // A failure for a leg without a row changes nothing.
  call_set("is", "noise");
  {
    extcall e(call, 0);
    extcall_on_failure(e, 503, "Service Unavailable", "no-such-dialog");
  }
  EXPECT_EQ(col("is"), "noise");
}

TEST_F(extcall_progress, busy_on_an_answered_card_call) {
  for (bool cell : {false, true}) {
    SCOPED_TRACE(cell ? "confirmed cell leg" : "plain caller");
    tables::legs.set(leg, "cell_leg", cell ? "confirmed" : "", true);
    answer_caller();
    int const far = dial();
    failure(486, far);
    EXPECT_EQ(col("is"), "busy");
    auto const posted = requests();
    EXPECT_EQ(requests_named(posted, "SetDialogTimeout"),
              std::vector<std::string>{"SetDialogTimeout|d1|hang-up||30000"});
    EXPECT_EQ(requests_named(posted, "SetDialogState"),
              std::vector<std::string>{"SetDialogState|d1|busy.wav|010|200"});
    for (int i = 0; i < 2; ++i) {
      extcall e(call, 0);
      extcall_on_eof(e);
    }
    EXPECT_EQ(col("is"), cell ? "num" : "busy");
    EXPECT_EQ(leg_col(leg, "state") == "terminated", !cell);
    requests();
  }
}

TEST_F(extcall_progress, far_end_leaving) {
  struct row {
    char const* what;
    char const* trunk;
    char const* ext;
    char const* cell;
    char const* code_cm;
    char const* state;       // dialog state after
    bool caller_ended;
    bool star_code;
  } const rows[] = {
      {"caller without trunk", "", "", "", "*55", "connected", true, false},
      {"cell leg with code_cm", "T", "E", "confirmed", "*55", "connected", false, true},
      {"cell leg without code_cm", "T", "E", "confirmed", "", "busy", false, false},
      {"extension on a trunk, not confirmed", "T", "E", "alerting", "*55", "busy", false, false},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    clear_call_standin_calls();
    call_set("type", "extcall");
    call_set("iu", decimal(card));
    call_set("is", "connected");
    tables::legs.set(leg, "state", "connected");
    tables::legs.set(leg, "trunk", *r.trunk ? decimal(t1) : str());
    tables::legs.set(leg, "ext", *r.ext ? decimal(ext100) : str());
    tables::legs.set(leg, "cell_leg", r.cell, true);
    tables::domains.set(domain, "code_cm", r.code_cm, true);
    int const far = create_leg(0, "d9", "c9@host", "", "", call, 0, 0);
    {
      extcall e(call, 0);
      extcall_on_hangup(e, far, leg);
    }
    EXPECT_EQ(col("is"), r.state);
    EXPECT_EQ(leg_col(leg, "state") == "terminated", r.caller_ended);
    EXPECT_EQ(calls("starcode_execute|" + std::to_string(call) + "|*55|1").size(),
              r.star_code ? 1u : 0u);
    if (r.star_code) {
      EXPECT_EQ(col("type"), "starcode");
      EXPECT_EQ(col("iu"), std::to_string(ext100));
    }
    requests();
  }
  // The caller leaving ends everything; other states ignore the far end.
  tables::legs.set(leg, "state", "connected", true);
  call_set("is", "ringing1");
  int const far = create_leg(0, "d8", "c8@host", "", "", call, 0, 0);
  {
    extcall e(call, 0);
    extcall_on_hangup(e, far, leg);
  }
  EXPECT_EQ(leg_col(leg, "state"), "connected");
  {
    extcall e(call, 0);
    extcall_on_hangup(e, leg, leg);
  }
  EXPECT_EQ(leg_col(leg, "state"), "terminated");
}

TEST_F(extcall_progress, each_time_out) {
  struct row {
    char const* reason;
    char const* line;
    int level;
    char const* state;  // dialog state after
    bool caller_ended;
  } const rows[] = {
      {"hang-up", "Trunk: Disconnect timeout", 5, "disconnected", true},
      {"max_call_duration", "Hangup: Due to max duration", 5, "connected", true},
      {"odd-one", "Hangup reason: odd-one", 0, "connected", false},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.reason);
    EXPECT_TRUE(logged_at(r.line, log_app, r.level, [&] {
      call_set("is", "connected");
      tables::legs.set(leg, "state", "connected", true);
      extcall e(call, 0);
      extcall_on_timeout(e, r.reason, "", leg);
    }));
    EXPECT_EQ(col("is"), r.state);
    EXPECT_EQ(leg_col(leg, "state") == "terminated", r.caller_ended);
    requests();
  }
  // The number-entry time-out is the key '#': the typed number is dialled.
  tables::legs.set(leg, "state", "connected", true);
  call_set("is", "num");
  call_set("i6", "0891234567");
  call_set("iu", decimal(ext100));
  {
    extcall e(call, 0);
    extcall_on_timeout(e, "send-input", "#", leg);
  }
  EXPECT_EQ(col("is"), "noise");
  int const far = last_leg();
  EXPECT_EQ(leg_col(far, "number"), "0891234567");
  // The request time-out is a 408 of the leg: carrier1 fails over.
  {
    extcall e(call, 0);
    extcall_on_timeout(e, "request-timeout", "", far);
  }
  EXPECT_EQ(leg_col(last_leg(), "trunk"), std::to_string(t2));
}

}  // namespace
}  // namespace vantrel
