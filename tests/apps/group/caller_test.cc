// Calls the system places itself, on the recorded engine requests: what
// each kind rings and shows, its prompt and answer time-out, its keys, the
// failures of ringing, failed legs and time-outs, the snooze and the
// wake-up failure notice.
#include "apps/group/caller.h"

#include "apps/group/click_to_dial.h"
#include "apps/voicemail/notices.h"
#include "call_control/calls.h"
#include "config/settings.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "tests/apps/group/hunt_fixture.h"

namespace vantrel::testing_group {
namespace {

using strings = std::vector<std::string>;

// The e-mails handed to the mail client, as "to|body".
strings& mails() {
  static strings list;
  return list;
}
int record_mail(int, str const&, str const& to, str const&, str const&, str const& body,
                email_headers const&) {
  mails().push_back(s(to) + "|" + s(body));
  return 1;
}

class caller_test : public hunt_test {
 protected:
  void SetUp() override {
    hunt_test::SetUp();
    tables::domains.set(a, "tz", "GMT", true);
    ctrl_write_registry(setting::email_from, "pbx@hotel.example", false);
    booking = tables::schedules.create_row(false);
    tables::schedules.set(booking, "id", decimal(group));
    tables::schedules.set(booking, "name", "Board", true);
    take_posted();
    clear_call_standin_calls();
    take_log();
  }

  int start(char const* kind) {
    std::string const k = kind;
    str const ann = get_user_from_header(ext201, str());
    str const bob = get_user_from_header(ext202, str());
    if (k == "camp") return started(start_camp_callback(ext201, bob, ann, "202"));
    if (k == "c2d") return cid_call(start_c2d_call(ext201, "201", "0301234"));
    if (k == "c2d2") return cid_call(start_c2d2_call(ext201, "201", "0301234"));
    int const call = create_caller_cobj(ext201, ann, make_to(k));
    caller c(call, 0);
    if (k == "mwi") caller_start_mwi(c, "202", 30);
    if (k == "wakeup") caller_start_wakeup(c, "201", "201", 60);
    if (k == "cb") caller_start_callback(c, "202", decimal(ext204), decimal(ext203), 20);
    if (k == "jc") caller_start_join_conference(c, "202", decimal(ext201), decimal(booking), 30);
    return call;
  }
  static str make_to(std::string const& kind) {
    if (kind == "wakeup") return "\"Wake-up\" <sip:wakeup@a.example>";
    return "\"202\" <sip:202@a.example>";
  }
  // The newest caller call object.
  static int newest_call() {
    int found = 0;
    for (int row : tables::cobjs.search("type", "caller", table_max_row_id, 0, false)) {
      if (row > found) found = row;
    }
    return found;
  }
  static int started(int ok) { return ok ? newest_call() : 0; }
  static int cid_call(str const& call_id) {
    int const leg = tables::legs.search("cid", call_id, table_max_row_id, 0, false).empty()
                        ? 0
                        : *tables::legs.search("cid", call_id, table_max_row_id, 0, false).begin();
    return tables::legs.get(leg, "ref").to_int();
  }
  static std::vector<int> legs_of(int call) {
    std::vector<int> out;
    for (int leg : tables::legs.search("ref", decimal(call), table_max_row_id, 0, false)) {
      out.push_back(leg);
    }
    return out;
  }
  // The dialogs started, as "From|To|AlertInfo".
  static strings dialogs(std::vector<posted_request> const& posted) {
    strings out;
    for (auto const& p : posted) {
      if (p.name == "StartDialog") {
        out.push_back(p.text("From") + "|" + p.text("To") + "|" + p.text("AlertInfo"));
      }
    }
    return out;
  }
  static std::string play_list(std::vector<posted_request> const& posted) {
    for (auto const& p : posted) {
      if (p.name == "SetDialogState" && p.text("StateCode") == "200") {
        return p.text("PlayFile") + " loop " + p.text("PlayLoop") + " alert " + p.text("PlayAlert");
      }
    }
    return "none";
  }
  static std::string timeout(std::vector<posted_request> const& posted) {
    strings const armed = summary(posted, "SetDialogTimeout");
    return armed.empty() ? "none" : armed.back();
  }
  // The engine's dialog ids of the call's legs ("d" and the row), as it
  // reports them once the INVITEs are out.
  static void report_dialogs(int call) {
    for (int leg : legs_of(call)) {
      if (tables::legs.get(leg, "id").empty()) {
        tables::legs.set(leg, "id", str(("d" + std::to_string(leg)).c_str()), true);
      }
    }
  }
  static void answer(int leg) {
    report_dialogs(tables::legs.get(leg, "ref").to_int());
    caller_success_response(tables::legs.get(leg, "ref").to_int(), response(leg, 200));
  }

  // What became of a call object after a key: "gone" when its row was
  // removed, else its type and account; then the hang-ups and the recorded
  // hand-overs.
  static std::string outcome(int call) {
    std::string out = tables::cobjs.has_row(call)
                          ? s(tables::cobjs.get(call, "type")) + " " + s(tables::cobjs.get(call, "iu"))
                          : "gone";
    if (!take_hangups().empty()) out += " hung up";
    return out;
  }

  int booking = 0;
};

TEST_F(caller_test, each_kind_rings_its_party_and_answers_with_its_prompt) {
  struct {
    char const* kind;
    strings rung;  // From|To|AlertInfo of the dialogs started
    char const* prompt;
    char const* expires;
  } const cases[] = {
      // The waiting party sees the extension that became free.
      {"camp",
       {"\"Ann\" <sip:201@a.example>|<sip:202@a.example>|internal"},
       "audio_en/aa_extension.wav audio_en/bi_2.wav audio_en/bi_0.wav audio_en/bi_1.wav "
       "audio_en/aa_now_available.wav space50 loop true alert false",
       "30000"},
      {"mwi",
       {"\"202\" <sip:202@a.example>|\"Ann\" <sip:201@a.example>|internal"},
       "audio_en/mb_your_mailbox.wav space50 loop true alert false", "30000"},
      // The user's phone shows the user's own address and the destination.
      {"c2d",
       {"<sip:201@a.example>|<sip:0301234@a.example>|internal"},
       "audio_en/aa_clickdial.wav audio_en/bi_0.wav audio_en/bi_3.wav audio_en/bi_0.wav space10 "
       "audio_en/bi_1.wav audio_en/bi_2.wav audio_en/bi_3.wav audio_en/bi_4.wav "
       "audio_en/bi_press_1.wav space50 loop true alert false",
       "20000"},
      {"c2d2", {"<sip:201@a.example>|<sip:0301234@a.example>|intercom"}, "none", "20000"},
      // 22:13 GMT on the call clock.
      {"wakeup",
       {"\"Wake-up\" <sip:wakeup@a.example>|\"Ann\" <sip:201@a.example>|internal"},
       "audio_en/wk_call.wav space10 audio_en/wk_curr_time.wav audio_en/bi_10.wav "
       "audio_en/bi_13.wav audio_en/bi_pm.wav space10 audio_en/wk_snooze.wav "
       "audio_en/bi_press_1.wav space50 loop true alert false",
       "60000"},
      {"cb",
       {"\"202\" <sip:202@a.example>|\"Ann\" <sip:201@a.example>|internal"},
       "space20 loop true alert true", "20000"},
      // Not crosswise: the participant sees the moderator.
      {"jc",
       {"\"Ann\" <sip:201@a.example>|\"202\" <sip:202@a.example>|internal"},
       "audio_en/co_welcome_conference.wav audio_en/co_join.wav space50 loop true alert false",
       "30000"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.kind);
    int const call = start(c.kind);
    ASSERT_NE(call, 0);
    EXPECT_EQ(s(tables::cobjs.get(call, "is")), c.kind);
    EXPECT_EQ(s(tables::cobjs.get(call, "type")), "caller");
    EXPECT_EQ(dialogs(take_posted()), c.rung);
    std::vector<int> const legs = legs_of(call);
    ASSERT_FALSE(legs.empty());
    EXPECT_EQ(s(tables::legs.get(legs.front(), "inbound")), "true");
    answer(legs.front());
    std::vector<posted_request> const posted = take_posted();
    EXPECT_EQ(play_list(posted), c.prompt);
    EXPECT_EQ(timeout(posted), s(tables::legs.get(legs.front(), "id")) + " " + c.kind + " " +
                                   c.expires);
    tables::legs.clear();
    tables::cobjs.clear();
  }
}

TEST_F(caller_test, keys_complete_the_purpose_of_each_kind) {
  struct {
    char const* kind;
    char const* key;
    std::string result;
    bool cleared;       // the answer time-out was cancelled
    char const* from;   // the call object's From afterwards; "" not looked at
  } const cases[] = {
      // The attendant takes the call with From and To exchanged: the call
      // object then reads as its primary leg (the extension calling).
      {"camp", "1", "attendant ", true, "\"Ann\" <sip:201@a.example>"},
      {"camp", "2", "caller  hung up", true, ""},
      // Any other key: no time-out any more, the prompt loops on.
      {"camp", "5", "caller ", true, ""},
      {"mwi", "1", "mailbox 1", true, ""},
      // Routed to the destination with the user as caller; the outside call
      // goes to the external-call application (recorded in this fixture).
      {"c2d", "1", "extcall 1", true, "<sip:201@a.example>"},
      {"c2d", "5", "caller ", true, ""},
      {"wakeup", "1", "caller  hung up", true, ""},
      {"wakeup", "2", "caller ", true, ""},
      // Any key: the calling-card service (account 204) takes it (recorded
      // in this fixture).
      {"cb", "7", "extcall 7", true, ""},
      // The booking's room (600) takes the participant.
      {"jc", "1", "conference 5", true, ""},
      // Two characters: logged, the time-out stays.
      {"jc", "12", "caller ", false, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.key);
    int const call = start(c.kind);
    int const leg = legs_of(call).front();
    answer(leg);
    take_posted();
    take_hangups();
    caller_dtmf(call, c.key);
    std::vector<posted_request> const posted = take_posted();
    bool cleared = false;
    for (auto const& p : posted) {
      if (p.name == "ClearDialogTimeout") cleared = true;
    }
    EXPECT_EQ(outcome(call), c.result);
    EXPECT_EQ(cleared, c.cleared);
    if (*c.from) {
      EXPECT_EQ(s(tables::cobjs.get(call, "from")), c.from);
    }
    tables::legs.clear();
    tables::cobjs.clear();
  }
}

TEST_F(caller_test, ringing_that_cannot_start_ends_the_call_at_once) {
  int const guest = make_account(a, "205");
  struct {
    char const* name;
    char const* cell_c2d;  // of 205
    char const* cell;      // 205's cell number, "" none
    bool busy;             // 205 has a call and no call waiting
    bool rings;
  } const cases[] = {
      {"no registration and no cell_c2d", "", "", false, false},
      {"cell_c2d without a cell number", "true", "", false, false},
      {"cell_c2d with a cell number", "true", "0170555", false, true},
      {"no free line", "true", "0170555", true, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    set_ext(guest, "cell_c2d", c.cell_c2d);
    set_ext(guest, "cw", c.busy ? "false" : "");
    tables::cells.clear();
    if (*c.cell) {
      int const row = tables::cells.create_row(false);
      tables::cells.set(row, "user", decimal(guest));
      tables::cells.set(row, "number", c.cell, true);
    }
    if (c.busy) add_leg(make_call(a, "busy@host"), "b1", "b1@x", guest);
    str const call_id = start_c2d_call(guest, "205", "0301234");
    EXPECT_EQ(!call_id.empty(), c.rings);
    EXPECT_EQ(has_line(take_log(), "5 c2d: create call failed"), !c.rings);
    tables::legs.clear();
    tables::cobjs.clear();
  }
  // The mend: a camp-on callback rings the cell phone of the waiting
  // party, not of the extension that became free (201 has none).
  set_ext(ext201, "cell_c2d", "");
  set_ext(guest, "cw", "");
  EXPECT_EQ(start_camp_callback(ext201, get_user_from_header(guest, str()),
                                get_user_from_header(ext201, str()), "205"),
            1);
  int const call = newest_call();
  std::vector<int> const legs = legs_of(call);
  ASSERT_EQ(legs.size(), 1u);
  EXPECT_EQ(tables::legs.get(legs.front(), "ext").to_int(), guest);
  EXPECT_NE(tables::legs.get(legs.front(), "trunk").to_int(), 0);
}

TEST_F(caller_test, failed_legs_end_the_call_with_the_last_one) {
  clients_hook.install({.send_email = record_mail});
  mails().clear();
  set_ext(ext201, "wakeup_fail_email", "desk@hotel.example");
  make_registration(ext201, "sip:m@127.0.0.1:5080", "reg-5");
  make_registration(ext201, "sip:m@127.0.0.1:5081", "reg-6");
  int const call = start("wakeup");
  std::vector<int> const legs = legs_of(call);
  ASSERT_EQ(legs.size(), 3u);
  report_dialogs(call);
  take_log();
  for (size_t i = 0; i < legs.size(); ++i) {
    SCOPED_TRACE(i);
    take_hangups();
    caller_failure_response(call, 486, response(legs[i], 486), str());
    bool const last = i + 1 == legs.size();
    EXPECT_EQ(has_line(take_log(),
                       "6 Caller: Called party rejected or did not press any DTMF after "
                       "connecting"),
              last);
    EXPECT_EQ(!take_hangups().empty(), last);
    // Call control ends the failed leg itself after the handler.
    tables::legs.delete_row(legs[i]);
  }
  ASSERT_EQ(mails().size(), 1u);
  EXPECT_NE(mails().back().find("Reason error"), std::string::npos);
  clients_hook.reset();
}

TEST_F(caller_test, an_unanswered_prompt_times_out) {
  clients_hook.install({.send_email = record_mail});
  mails().clear();
  for (char const* address : {"", "desk@hotel.example"}) {
    SCOPED_TRACE(address);
    set_ext(ext201, "wakeup_fail_email", address);
    int const call = start("wakeup");
    int const leg = legs_of(call).front();
    answer(leg);
    take_log();
    take_hangups();
    caller_timeout(call, "wakeup", str(), leg);
    EXPECT_TRUE(has_line(take_log(), "6 Caller: No answer from called party, hanging up"));
    EXPECT_FALSE(take_hangups().empty());
    tables::legs.clear();
    tables::cobjs.clear();
  }
  ASSERT_EQ(mails().size(), 1u);
  EXPECT_NE(mails().back().find("Reason timeout"), std::string::npos);
  EXPECT_EQ(mails().back().substr(0, 21), "<desk@hotel.example>|");
  clients_hook.reset();
}

TEST_F(caller_test, a_new_message_calls_each_cell_phone_when_cell_mwi_is_on) {
  ctrl_write_registry(setting::cellphone_timeout, "25", false);
  tables::cells.clear();
  for (char const* number : {"0170111", "0170222"}) {
    int const row = tables::cells.create_row(false);
    tables::cells.set(row, "user", decimal(ext201));
    tables::cells.set(row, "number", number, true);
  }
  for (char const* flag : {"", "false", "true"}) {
    SCOPED_TRACE(flag);
    set_ext(ext201, "cell_mwi", flag);
    call_cell_phones_mwi(ext201);
    strings calls;
    for (int call : tables::cobjs.search("type", "caller", table_max_row_id, 0, false)) {
      int const leg = legs_of(call).empty() ? 0 : legs_of(call).front();
      calls.push_back(s(tables::cobjs.get(call, "is")) + " " + s(tables::cobjs.get(call, "i3")) +
                      " " + s(tables::cobjs.get(call, "i2")) + " " +
                      (tables::legs.get(leg, "trunk").to_int() == trunk ? "trunk" : "-") + " " +
                      s(tables::cobjs.get(call, "to")));
    }
    strings const expected =
        std::string(flag) == "true"
            ? strings{"mwi 0170111 25 trunk <sip:0170111@a.example>",
                      "mwi 0170222 25 trunk <sip:0170222@a.example>"}
            : strings{};
    EXPECT_EQ(calls, expected);
    tables::legs.clear();
    tables::cobjs.clear();
  }
}

TEST(caller_snooze, five_minutes_later_across_the_hour_and_midnight) {
  EXPECT_EQ(s(snooze_time(23, 57)), "0:2");
  EXPECT_EQ(s(snooze_time(10, 58)), "11:3");
  EXPECT_EQ(s(snooze_time(10, 20)), "10:25");
}

TEST_F(caller_test, a_trunk_leg_fails_over_with_its_cell_flag) {
  add_plan_entry(20, trunk);
  tables::trunks.set(trunk, "failover", "only_5xx", true);
  int const guest = make_account(a, "205");
  set_ext(guest, "cell_c2d", "true");
  int const row = tables::cells.create_row(false);
  tables::cells.set(row, "user", decimal(guest));
  tables::cells.set(row, "number", "0170555", true);
  int const call = cid_call(start_c2d_call(guest, "205", "0301234"));
  std::vector<int> const first = legs_of(call);
  ASSERT_EQ(first.size(), 1u);
  report_dialogs(call);
  EXPECT_FALSE(tables::legs.get(first.front(), "cell_leg").empty());
  caller_failure_response(call, 503, response(first.front(), 503), str());
  std::vector<int> const after = legs_of(call);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_FALSE(tables::legs.get(after.back(), "cell_leg").empty());
  EXPECT_EQ(tables::legs.get(after.back(), "ext").to_int(), guest);
  EXPECT_GT(tables::legs.get(after.back(), "prio").to_int(),
            tables::legs.get(first.front(), "prio").to_int());
}

TEST_F(caller_test, a_row_removed_during_the_event_is_not_written_back) {
  int const call = start("c2d");
  {
    caller c(call, 0);
    c.number = "999";
    tables::cobjs.delete_row(call);
  }
  EXPECT_FALSE(tables::cobjs.has_row(call));
  // A changed field of a living row is written.
  int const other = start("c2d");
  {
    caller c(other, 0);
    c.number = "999";
  }
  EXPECT_EQ(s(tables::cobjs.get(other, "i3")), "999");
}

}  // namespace
}  // namespace vantrel::testing_group
