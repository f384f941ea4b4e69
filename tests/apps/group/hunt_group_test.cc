// Hunt groups on the recorded engine requests: stages and ring times,
// member choice, night service, black list, loop limit, failures, answers,
// cell-phone confirmation, hold and hang-up.
#include "apps/group/hunt_group.h"

#include "call_control/calls.h"
#include "config/config_document.h"
#include "config/settings.h"
#include "server/hooks.h"
#include "tests/apps/group/hunt_fixture.h"

namespace vantrel::testing_group {
namespace {

using strings = std::vector<std::string>;

TEST_F(hunt_test, a_new_call_rings_the_first_stage_that_has_members) {
  struct {
    char const* name;
    char const* st1;
    char const* st2;
    char const* st3;
    char const* ring_time;  // of the stage that rings
    char const* setup;      // "dnd 201", "cfa 201", "busy 201" or ""
    char const* state;
    strings legs;
    char const* timeout;  // Expires of "next_hunt"; "none" when unarmed
    char const* line;     // a log line expected, or ""
  } const cases[] = {
      {"empty stages pass on", "", "", "201", "", "", "stage3", {"201"}, "none", ""},
      {"empty ring time", "201", "", "", "", "", "stage1", {"201"}, "none",
       "7 Hunt 600: started 1 calls"},
      {"ring time abc", "201", "", "", "abc", "", "stage1", {"201"}, "10000", ""},
      {"ring time 25", "201", "", "", "25", "", "stage1", {"201"}, "25000", ""},
      {"four new members", "201 202  203 204", "", "", "5", "", "stage1",
       {"201", "202", "203", "204"}, "5000", "3 Hunt group 600 wants to add 4 members"},
      {"an unknown text is dialled outside", "0123456789", "", "", "5", "", "stage1",
       {"0123456789"}, "5000", "7 Hunt 600: started 1 calls"},
      {"do-not-disturb is skipped", "201 202", "", "", "5", "dnd 201", "stage1", {"202"}, "5000",
       ""},
      {"forward-all is skipped", "201 202", "", "", "5", "cfa 201", "stage1", {"202"}, "5000", ""},
      {"no free line is skipped", "201 202", "", "", "5", "busy 201", "stage1", {"202"}, "5000",
       ""},
      {"a group as member", "700", "202", "", "5", "", "stage2", {"202"}, "5000",
       "5 Hunt 600: Account 700 cannot be included in hunt group in domain a.example"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    set_group("st1_ext", c.st1);
    set_group("st2_ext", c.st2);
    set_group("st3_ext", c.st3);
    for (char const* column : {"st1_dur", "st2_dur", "st3_dur"}) set_group(column, c.ring_time);
    for (int member : {ext201, ext202}) {
      set_ext(member, "dnd", "");
      set_ext(member, "cfa", "");
      set_ext(member, "cw", "");
    }
    std::string const setup = c.setup;
    int busy_call = 0;
    if (setup == "dnd 201") set_ext(ext201, "dnd", "true");
    if (setup == "cfa 201") set_ext(ext201, "cfa", "301");
    if (setup == "busy 201") {
      set_ext(ext201, "cw", "false");
      busy_call = make_call(a, "busy@host");
      add_leg(busy_call, "b1", "b1@x", ext201);
    }
    int const call = start_call();
    EXPECT_EQ(hunt_state(call), c.state);
    EXPECT_EQ(member_legs(call), c.legs);
    strings const timeouts = summary(take_posted(), "SetDialogTimeout");
    std::string const armed = timeouts.empty() ? "none" : timeouts.back();
    EXPECT_EQ(armed, std::string(c.timeout) == "none" ? "none" : "d1 next_hunt " + std::string(c.timeout));
    strings const log = take_log();
    if (*c.line) {
      EXPECT_TRUE(has_line(log, c.line));
    }
    bool const notice = has_line(log, "3 Hunt group 600 wants to add 4 members");
    EXPECT_EQ(notice, c.legs.size() > 3);
    if (busy_call) tables::legs.clear();
  }
}

TEST_F(hunt_test, the_last_stage_routes_on_or_gives_up) {
  // All stages empty, no last destination: 486 after the notice.
  clear_call_standin_calls();
  int call = start_call();
  EXPECT_EQ(take_hangups(), strings{"SetDialogState|d1|486|Busy Here"});
  EXPECT_TRUE(has_line(take_log(), "6 Hunt: Last stage, no destination"));

  // With a last destination the call is handed to it at once.
  set_group("st4_ext", "202 203");
  call = start_call();
  EXPECT_EQ(calls("attendant_new_call|" + s(decimal(call))).size(), 1u);
  EXPECT_EQ(s(tables::cobjs.get(call, "type")), "attendant");
  // Handed on: the hunt writes nothing more into the call object.
  EXPECT_EQ(s(tables::cobjs.get(call, "is")), "");
}

TEST_F(hunt_test, a_member_of_two_stages_keeps_ringing_and_the_others_are_cancelled) {
  set_group("st1_ext", "201 202");
  set_group("st1_dur", "2");
  set_group("st2_ext", "202 203");
  int const call = start_call();
  EXPECT_EQ(member_legs(call), (strings{"201", "202"}));
  int const leg201 = member_leg(call, "201");
  take_posted();
  take_hangups();
  hunt_event_on_timeout(call, "next_hunt", "");
  EXPECT_EQ(hunt_state(call), "stage2");
  EXPECT_EQ(member_legs(call), (strings{"201 -", "202", "203"}));
  auto const posted = take_posted();
  EXPECT_EQ(take_hangups(), strings{"SetDialogState|" + s(tables::legs.get(leg201, "cid")) +
                                    "|1487|Request Terminated"});
  int invites = 0;
  for (auto const& p : posted) invites += p.name == "StartDialog";
  EXPECT_EQ(invites, 1);  // 203 only

  // Another time-out name, or one after the answer, changes nothing.
  hunt_event_on_timeout(call, "other", "");
  EXPECT_EQ(hunt_state(call), "stage2");
}

TEST_F(hunt_test, cell_phones_by_the_member_settings) {
  for (char const* number : {"0170111", "0170222"}) {
    int const row = tables::cells.create_row(false);
    tables::cells.set(row, "user", decimal(ext201));
    tables::cells.set(row, "number", number, true);
  }
  set_group("st1_ext", "201");
  set_group("st1_dur", "5");
  struct {
    char const* name;
    char const* cell_hunt;
    bool registered;
    char const* ncf;
    strings legs;
  } const cases[] = {
      {"true", "true", true, "", {"201", "201 cell", "201 cell"}},
      {"unreg without registrations", "unreg", false, "", {"201 cell", "201 cell"}},
      {"unreg with a registration", "unreg", true, "", {"201"}},
      {"no cell forking", "true", true, "true", {"201"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    set_ext(ext201, "cell_hunt", c.cell_hunt);
    set_group("ncf", c.ncf);
    tables::registrations.set(registration[ext201], "tuser",
                              c.registered ? decimal(ext201) : str("0"));
    group_standin_calls.clear();
    int const call = start_call();
    EXPECT_EQ(member_legs(call), c.legs);
    bool const cells = c.legs.size() > (c.registered ? 1u : 0u);
    EXPECT_EQ(group_standin_calls,
              cells ? strings{"notify_account_watchers(" + s(decimal(ext201)) + ")"} : strings{});
  }
}

TEST_F(hunt_test, night_service_pairs) {
  int const day = make_account(a, "sf1", "srvflags");
  int const night = make_account(a, "sf2", "srvflags");
  tables::srvflags.set(tables::users.get(day, "id").to_int(), "state", "false", true);
  tables::srvflags.set(tables::users.get(night, "id").to_int(), "state", "true", true);
  set_group("st1_ext", "201");
  struct {
    char const* name;
    char const* flag;
    char const* night;
    int routed_to;  // extension the call went to; 0: the hunt goes on
    char const* line;
  } const cases[] = {
      {"#T in any case", "#T sf2", "202 203", ext202, "8 Hunt group: Night service"},
      {"a flag off, then on", "sf1 sf2", "202 203", ext203, ""},
      {"flag longer than night", "sf1 sf2", "202", 0, ""},
      {"not a service flag", "204 sf2", "202 203", ext203, "3 Account 204 is not a Service Flag"},
      {"all off", "sf1", "202", 0, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    set_group("flag", c.flag);
    set_group("night", c.night);
    clear_call_standin_calls();
    int const call = start_call();
    strings const routed = calls("attendant_new_call|" + s(decimal(call)));
    if (c.routed_to) {
      ASSERT_EQ(routed.size(), 1u);
      EXPECT_EQ(routed[0], "attendant_new_call|" + s(decimal(call)) + "|" +
                               s(decimal(c.routed_to)) + "|0");
    } else {
      EXPECT_TRUE(routed.empty());
      EXPECT_EQ(hunt_state(call), "stage1");
    }
    if (*c.line) {
      EXPECT_TRUE(has_line(take_log(), c.line));
    }
  }
}

TEST_F(hunt_test, black_list_and_loop_limit) {
  set_group("st1_ext", "201");
  str const number = call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, a,
                               str("01701234"));
  int const row = tables::adrbook.create_row(false);
  tables::adrbook.set(row, "domain", decimal(a));
  tables::adrbook.set(row, "number", number);
  tables::adrbook.set(row, "type", "black", true);
  tables::domains.set(a, "email_cdr", "ops@a.example", true);
  clear_call_standin_calls();
  int call = start_call();
  EXPECT_EQ(take_hangups(), strings{"SetDialogState|d1|486|Black listed Number"});
  EXPECT_TRUE(member_legs(call).empty());
  // The caller is dropped and the domain's notice about it goes out.
  auto const lines = take_log();
  EXPECT_TRUE(has_line(lines, "5 Hunt: Caller " + s(number) + " is on black list, dropping the call"));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](std::string const& line) {
    return line.rfind("8 Sent call dropped due to blacklisted number email for domain", 0) == 0;
  }));
  tables::adrbook.set(row, "type", "white", true);

  // Every stage advance counts as a redirection.
  call = make_hunt_call();
  tables::cobjs.set(call, "loop",
                    decimal(ctrl_read_registry(setting::max_loop).to_int() + 1));
  take_posted();
  hunt_new_call(call);
  EXPECT_EQ(take_hangups(), strings{"SetDialogState|d1|482|Loop Detected"});
  EXPECT_TRUE(member_legs(call).empty());
}

TEST_F(hunt_test, failures_move_on_when_only_the_caller_is_left) {
  set_group("st1_ext", "201");
  set_group("st1_dur", "5");
  set_group("st2_ext", "202");
  set_group("st2_dur", "5");
  set_group("st3_ext", "203");
  int const call = start_call();
  hunt_event_on_timeout(call, "next_hunt", "");
  ASSERT_EQ(member_legs(call), (strings{"201 -", "202"}));
  // 201's leg is still a terminated row when 202 fails.
  int const leg202 = member_leg(call, "202");
  tables::legs.set(leg202, "id", "m202");
  take_log();
  hunt_event_on_failure(call, 486, response(leg202, 486));
  EXPECT_TRUE(has_line(take_log(), "6 Hunt member returns error code (2 members)"));
  EXPECT_EQ(hunt_state(call), "stage3");

  // Two members alive: one failure does not move the stage.
  set_group("st1_ext", "201 202");
  int const second = start_call();
  int const leg201 = member_leg(second, "201");
  tables::legs.set(leg201, "id", "m201");
  hunt_event_on_failure(second, 480, response(leg201, 480));
  EXPECT_EQ(hunt_state(second), "stage1");
}

TEST_F(hunt_test, a_trunk_failure_with_failover_keeps_the_member) {
  int const second_trunk = make_trunk(a, "backup");
  add_plan_entry(20, second_trunk);
  tables::trunks.set(trunk, "failover", "always", true);
  set_group("st1_ext", "0123456789");
  set_group("st1_dur", "5");
  int const call = start_call();
  int const first = member_leg(call, "0123456789");
  ASSERT_NE(first, 0);
  tables::legs.set(first, "id", "t1");
  hunt_event_on_failure(call, 503, response(first, 503));
  int const retry = member_leg(call, "0123456789");
  ASSERT_NE(retry, first);
  EXPECT_EQ(tables::legs.get(retry, "trunk").to_int(), second_trunk);
  EXPECT_EQ(hunt_state(call), "stage1");
}

TEST_F(hunt_test, answers_connect_once) {
  set_group("st1_ext", "201 202");
  set_group("st1_dur", "5");
  int const call = start_call();
  int const leg201 = member_leg(call, "201");
  int const leg202 = member_leg(call, "202");
  tables::legs.set(leg201, "id", "m201");
  tables::legs.set(leg202, "id", "m202");
  EXPECT_EQ(hunt_event_on_answer(call, response(leg202, 200), 0), 1);
  EXPECT_EQ(hunt_state(call), "connected");
  EXPECT_EQ(tables::cobjs.get(call, "ia").to_int(), ext202);
  EXPECT_EQ(s(tables::cobjs.get(call, "state")), "connected");
  take_log();
  EXPECT_EQ(hunt_event_on_answer(call, response(leg201, 200), 0), 0);
  EXPECT_TRUE(has_line(take_log(), "3 Hunt: Call m201 already connected"));
  EXPECT_EQ(tables::cobjs.get(call, "ia").to_int(), ext202);
}

TEST_F(hunt_test, cell_confirmation_by_key) {
  int const row = tables::cells.create_row(false);
  tables::cells.set(row, "user", decimal(ext201));
  tables::cells.set(row, "number", "0170111", true);
  set_ext(ext201, "cell_hunt", "true");
  set_ext(ext201, "cell_conn", "true");
  set_group("st1_ext", "201 202");
  set_group("st1_dur", "5");
  struct {
    char const* keys;
    char const* state;
    strings legs;
    char const* cell_leg;
  } const cases[] = {
      {"1", "connected", {"201", "201 cell", "202"}, "confirmed"},
      {"2", "stage1", {"201 -", "201 cell", "202 -"}, "confirmed"},
      {"12", "stage1", {"201", "201 cell", "202"}, "alerting"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.keys);
    int const call = start_call();
    int cell = 0;
    for (int leg : tables::legs.search("ref", decimal(call), table_max_row_id, 0, false)) {
      if (!tables::legs.get(leg, "cell_leg").empty()) cell = leg;
    }
    ASSERT_NE(cell, 0);
    tables::legs.set(cell, "id", "cell1");
    take_posted();
    // The answer of the cell phone only plays the prompt.
    EXPECT_EQ(hunt_event_on_answer(call, response(cell, 200), 0), 0);
    EXPECT_EQ(summary(take_posted(), "SetDialogState"), strings{"cell1 200 Ok"});
    hunt_event_on_member_eof(call, {.call_id = "cell1", .file = ""});
    EXPECT_EQ(summary(take_posted(), "SetDialogState"), strings{"cell1 200 Ok"});
    take_log();
    hunt_event_on_member_dtmf(call, "cell1", c.keys);
    EXPECT_EQ(hunt_state(call), c.state);
    EXPECT_EQ(s(tables::legs.get(cell, "cell_leg")), c.cell_leg);
    if (std::string(c.keys) == "12") {
      EXPECT_TRUE(has_line(take_log(), "0 hunt: Received unknown DTMF 12"));
    } else if (std::string(c.keys) == "1") {
      EXPECT_EQ(tables::cobjs.get(call, "ia").to_int(), ext201);
    }
    // The others are cancelled with "Call Completed Elsewhere".
    strings expected_legs = c.legs;
    if (std::string(c.keys) == "1") expected_legs = {"201 -", "201 cell", "202 -"};
    EXPECT_EQ(member_legs(call), expected_legs);
    tables::legs.clear();
    tables::cobjs.clear();
  }
}

TEST_F(hunt_test, hold_music_and_hang_up) {
  set_group("st1_ext", "201");
  set_group("st1_dur", "5");
  int const call = start_call();
  EXPECT_EQ(hunt_event_hold_allowed(call), 0);
  int const leg = member_leg(call, "201");
  tables::legs.set(leg, "id", "m201");
  // A member leg that ends while hunting changes nothing.
  take_hangups();
  hunt_event_hangup(call, leg, primary_leg(call));
  EXPECT_TRUE(take_hangups().empty());
  ASSERT_EQ(hunt_event_on_answer(call, response(leg, 200), 0), 1);
  EXPECT_EQ(hunt_event_hold_allowed(call), 1);

  int const mine = tables::mohs.create_row(false);
  tables::mohs.set(mine, "domain", decimal(a));
  tables::mohs.set(mine, "string", "$m/group.wav", true);
  int const foreign = tables::mohs.create_row(false);
  tables::mohs.set(foreign, "domain", decimal(b));
  tables::mohs.set(foreign, "string", "$m/other.wav", true);
  set_group("moh", s(decimal(mine)).c_str());
  EXPECT_EQ(s(hunt_event_music_on_hold(call)), "$m/group.wav");
  set_group("moh", s(decimal(foreign)).c_str());
  EXPECT_EQ(hunt_event_music_on_hold(call), get_moh_file(a));

  // Connected: either side hanging up ends the call.
  take_hangups();
  hunt_event_hangup(call, leg, primary_leg(call));
  EXPECT_EQ(take_hangups(), (strings{"SetDialogState|d1|486|Busy Here",
                                     "SetDialogState|m201|486|Busy Here"}));
}

TEST_F(hunt_test, the_web_hangs_up_through_the_caller) {
  set_group("st1_ext", "201");
  set_group("st1_dur", "5");
  int const call = start_call();
  take_hangups();
  hunt_clear_web_call(call);
  EXPECT_EQ(take_hangups().front(), "SetDialogState|d1|486|Busy Here");
}

}  // namespace
}  // namespace vantrel::testing_group
