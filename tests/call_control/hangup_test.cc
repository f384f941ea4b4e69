// Hanging up legs and calls, removing legs and call objects: the requests
// to the engine, the step order of a removal, the summary record, the
// counters and the `avail` stamp.

#include "call_control/hangup.h"

#include "call_control/call_records.h"

#include "tests/call_control/call_fixture.h"

namespace vantrel::testing_calls {
namespace {

struct setting_write {
  int account;
  std::string column;
  std::string value;
};
std::vector<setting_write>& setting_writes() {
  static std::vector<setting_write> list;
  return list;
}

class hangup_test : public call_test {
 protected:
  void SetUp() override {
    call_test::SetUp();
    setting_writes().clear();
    install_admin_hooks();
    // The writes are recorded in place of administration's writer.
    accounts_hooks hooks = accounts_hook.installed();
    hooks.set_account_setting = [](int account, str const& column, str const& value) {
      setting_writes().push_back({account, s(column), s(value)});
    };
    accounts_hook.install(hooks);
    d = make_domain("pbx.example");
  }
  int d = 0;
};

TEST_F(hangup_test, a_leg_is_hung_up_once_and_named_by_its_dialog_or_call_id) {
  int const call = make_call(d);
  int const leg = add_leg(call, "12", "a@h");
  hangup_leg(call, leg, 487, "Request Terminated");
  hangup_leg(call, leg, 486, "Busy Here");  // already terminated: nothing
  EXPECT_EQ(calls("SetDialogState"),
            (std::vector<std::string>{"SetDialogState|12|487|Request Terminated||0|0|0|||0"}));
  EXPECT_EQ(s(tables::legs.get(leg, "state")), "terminated");
  // No leg-state notice here: the CTI event follows when the leg is removed.
  EXPECT_TRUE(calls("csta").empty());

  // A fork the engine has not reported yet (no UpdateCID): the request
  // names its SIP Call-ID, so the ringing device still gets its CANCEL.
  clear_call_standin_calls();
  int const fork = create_leg(0, "", "fork-7@pbx", "", "", call, 0, 0);
  hangup_leg(call, fork, 487, "Request Terminated");
  EXPECT_EQ(calls("SetDialogState"),
            (std::vector<std::string>{"SetDialogState|fork-7@pbx|487|Request Terminated||0|0|0|||0"}));
  EXPECT_EQ(s(tables::legs.get(fork, "state")), "terminated");

  // A leg that is gone posts nothing.
  clear_call_standin_calls();
  hangup_leg(call, 9999, 486, "Busy Here");
  EXPECT_TRUE(calls().empty());
}

TEST_F(hangup_test, other_legs_spare_the_primary_and_the_kept_leg) {
  int const call = make_call(d);
  int const primary = add_leg(call, "1", "a@h");
  int const second = add_leg(call, "2", "b@h");
  int const third = add_leg(call, "3", "c@h");
  hangup_other_legs(call, 0, 487, "Request Terminated");
  EXPECT_EQ(s(tables::legs.get(primary, "state")), "");
  EXPECT_EQ(s(tables::legs.get(second, "state")), "terminated");
  EXPECT_EQ(s(tables::legs.get(third, "state")), "terminated");

  int const call2 = make_call(d);
  int const p2 = add_leg(call2, "4", "d@h");
  int const kept = add_leg(call2, "5", "e@h");
  int const gone = add_leg(call2, "6", "f@h");
  hangup_other_legs(call2, kept, 487, "Request Terminated");
  EXPECT_EQ(s(tables::legs.get(p2, "state")), "");
  EXPECT_EQ(s(tables::legs.get(kept, "state")), "");
  EXPECT_EQ(s(tables::legs.get(gone, "state")), "terminated");

  // hangup_call ends every leg; the rows stay until the engine reports.
  clear_call_standin_calls();
  hangup_call(call2, 486, "Busy Here");
  EXPECT_EQ(calls("SetDialogState").size(), 2u);  // `gone` was terminated already
  EXPECT_TRUE(call_object_exists(call2));
  EXPECT_TRUE(leg_exists(p2));
}

TEST_F(hangup_test, a_call_without_legs_goes_at_once_with_its_summary) {
  int const call = make_call(d, "sum-1@h");
  tables::cobjs.set(call, "cdrid", "");
  set_call_state(call, "alerting");
  step_s(4);
  uint32_t const unanswered = unanswered_call_count();
  hangup_call(call, 486, "Busy Here");
  EXPECT_FALSE(call_object_exists(call));
  EXPECT_EQ(unanswered_call_count(), unanswered + 1);
  ASSERT_EQ(tables::cdr.size(), 1);
  int const row = tables::cdr.first_id();
  EXPECT_EQ(s(tables::cdr.get(row, "i")), "sum-1@h");
  EXPECT_EQ(s(tables::cdr.get(row, "d")), s(decimal(d)));
  EXPECT_EQ(s(tables::cdr.get(row, "f")), "\"Ann\" <sip:201@pbx.example>");
  EXPECT_EQ(s(tables::cdr.get(row, "t")), "<sip:202@pbx.example>");
  EXPECT_EQ(s(tables::cdr.get(row, "t0")), "1700000000.0");
  EXPECT_EQ(s(tables::cdr.get(row, "t1")), "");
  EXPECT_EQ(s(tables::cdr.get(row, "t2")), "1700000004.0");
  EXPECT_EQ(calls("purge_old_rows"),
            (std::vector<std::string>{"purge_old_rows|7d|1700000004.0|cdr|t0|"}));

  // The call is removed once: a second hang-up changes nothing.
  hangup_call(call, 486, "Busy Here");
  EXPECT_EQ(tables::cdr.size(), 1);
  EXPECT_EQ(unanswered_call_count(), unanswered + 1);
}

TEST_F(hangup_test, removing_the_last_leg_runs_every_step_in_order) {
  int const ext = make_account(d, "201");
  int const hoot = make_account(d, "paging", "hoots");
  int const trunk = make_trunk(d, "carrier");
  int const line = make_co_line(trunk, "line1");
  int const line_account = tables::users.find2("type", "colines", "id", decimal(line));
  int const call = make_call(d, "ord-1@h");
  tables::cobjs.set(call, "cdrid", "shared-key@h");  // attended transfer key
  tables::cobjs.set(call, "iu", decimal(hoot));
  set_call_state(call, "alerting");
  set_call_phase(call, "dr");
  int const leg = add_leg(call, "5", "ord-1@h", ext);
  tables::legs.set(leg, "trunk", decimal(trunk));
  tables::legs.set(leg, "reason", "redirected");
  tables::colines.set(line, "leg", decimal(leg));
  step_s(5);
  clear_call_standin_calls();
  uint32_t const unanswered = unanswered_call_count();

  remove_leg(call, leg, "bye", "report text");
  std::string const c = s(decimal(call)), l = s(decimal(leg));
  std::vector<std::string> const want = {
      // the ringing phase ends at once (the call is not connected)
      "purge_old_rows|7d|1700000005.0|cdri|s|",
      "write_leg_cdr|" + c + "|" + l,
      "csta_call_event|" + l + "||terminated|redirected",
      "notify_account_watchers|" + s(decimal(ext)),
      "notify_account_watchers|" + s(decimal(line_account)),
      // the call object goes with its last leg
      "purge_old_rows|7d|1700000005.0|cdr|t0|",
      "websocket_push_call_state|" + s(decimal(d)),
      "notify_account_watchers|" + s(decimal(hoot)),
      "hoot_play_next|" + s(decimal(hoot)) + "|0",
  };
  EXPECT_EQ(calls(), want);
  EXPECT_TRUE(testing_config::logged("Remove leg " + l + ": Call port 5, SIP call id ord-1@h"));
  EXPECT_FALSE(leg_exists(leg));
  EXPECT_FALSE(call_object_exists(call));
  EXPECT_EQ(s(tables::colines.get(line, "leg")), "");
  EXPECT_EQ(tables::cdri.size(), 1);  // one record, from the leg's removal
  EXPECT_EQ(s(tables::cdr.get(tables::cdr.first_id(), "i")), "shared-key@h");
  EXPECT_EQ(unanswered_call_count(), unanswered + 1);
  EXPECT_TRUE(setting_writes().empty());  // never answered: `avail` stays

  // A second report of the same end changes nothing.
  clear_call_standin_calls();
  remove_leg(call, leg, "bye", "again");
  EXPECT_TRUE(calls().empty());
}

TEST_F(hangup_test, connected_call_keeps_its_phase_until_the_call_goes) {
  int const ext = make_account(d, "201");
  int const call = make_call(d);
  int const a = add_leg(call, "1", "a@h");
  int const b = add_leg(call, "2", "b@h", ext);
  set_call_state(call, "connected");
  set_call_phase(call, "dt");
  step_s(30);
  uint32_t const answered = answered_call_count();

  remove_leg(call, a, "bye", "");
  EXPECT_EQ(s(tables::cobjs.get(call, "st")), "dt");  // still talking
  EXPECT_EQ(tables::cdri.size(), 0);
  step_s(1);
  tables::legs.set(b, "connect", "1700000000.0");
  remove_leg(call, b, "bye", "");
  EXPECT_EQ(tables::cdri.size(), 1);  // one record, not two
  EXPECT_EQ(s(tables::cdri.get(tables::cdri.first_id(), "dt")), "31000");
  EXPECT_EQ(answered_call_count(), answered + 1);
}

TEST_F(hangup_test, avail_is_stamped_when_the_last_answered_leg_of_an_extension_ends) {
  int const ext = make_account(d, "201");
  int const call = make_call(d);
  int const keep = add_leg(call, "1", "a@h");
  int const first = add_leg(call, "2", "b@h", ext);
  int const second = add_leg(call, "3", "c@h", ext);
  tables::legs.set(first, "connect", "1700000000.0");
  tables::legs.set(second, "connect", "1700000000.0");
  clear_call_standin_calls();
  remove_leg(call, first, "", "");
  EXPECT_TRUE(setting_writes().empty());  // the extension still has a leg
  // A party that talked left a call that goes on: the browsers' call lists
  // hear of it.
  EXPECT_EQ(calls("websocket_push_call_state"),
            std::vector<std::string>{"websocket_push_call_state|" + s(decimal(d))});
  step_s(2);
  remove_leg(call, second, "", "");
  ASSERT_EQ(setting_writes().size(), 1u);
  EXPECT_EQ(setting_writes()[0].account, ext);
  EXPECT_EQ(setting_writes()[0].column, "avail");
  EXPECT_EQ(setting_writes()[0].value, s(bytes8_to_hex(stepped_monotonic())));

  // A last leg that never answered leaves `avail` alone.
  setting_writes().clear();
  int const unanswered = add_leg(call, "4", "d@h", ext);
  clear_call_standin_calls();
  remove_leg(call, unanswered, "", "");
  EXPECT_TRUE(setting_writes().empty());
  EXPECT_TRUE(calls("websocket_push_call_state").empty());  // it only rang
  EXPECT_TRUE(leg_exists(keep));
}

}  // namespace
}  // namespace vantrel::testing_calls
