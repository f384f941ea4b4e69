// The star-code call on recorded engine requests: prompts one file at a
// time, the states that follow others, the waiting states and their
// 20-second limit, the hand-overs to voice mail, recording into a table
// column, the nested call menu and the hang-ups.

#include "apps/features/star_code_call.h"

#include "call_control/applications.h"
#include "call_control/event_handlers.h"
#include "tests/apps/features/star_code_fixture.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_features::star_code_test;
using testing_rows::decimal;

class star_code_call : public star_code_test {
 protected:
  void set_row(char const* is, char const* if_, char const* i1 = "") {
    tables::cobjs.set(call, "is", is);
    tables::cobjs.set(call, "if", if_);
    tables::cobjs.set(call, "i1", i1);
    tables::cobjs.set(call, "i4", std::to_string(testing_calls::clock_ms()).c_str(), true);
  }
  void eof() { call_hook(call_event_hook, &call_event_hooks::starcode_on_eof, call); }
  void execute(char const* code, int pin_checked = 0) {
    call_hook(call_application_hook, &call_application_hooks::starcode_execute, call, str(code),
              pin_checked);
  }
  bool hung_up() {
    for (auto const& d : dialog_states()) {
      if (d.rfind("486 ", 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(star_code_call, prompts_play_one_file_each_and_noise_loops) {
  execute("*71");
  EXPECT_EQ(cobj("is"), "cfae");
  EXPECT_EQ(dialog_states(), std::vector<std::string>{"200 $a/code_cfae.wav 0"});
  EXPECT_EQ(cobj("if"), "$a/code_cf1.wav space10 $a/mb_to_delete.wav $a/bi_press_star.wav");
  EXPECT_EQ(cobj("i4"), std::to_string(testing_calls::clock_ms()));
  for (char const* next :
       {"$a/code_cf1.wav", "space10", "$a/mb_to_delete.wav", "$a/bi_press_star.wav"}) {
    eof();
    EXPECT_EQ(dialog_states(), std::vector<std::string>{std::string("200 ") + next + " 0"});
    EXPECT_EQ(cobj("is"), "cfae");
  }
  EXPECT_EQ(cobj("if"), "");
  // The queue is empty: "cfae" moves on to the comfort noise, which loops.
  eof();
  EXPECT_EQ(cobj("is"), "cfae1");
  EXPECT_EQ(dialog_states(), std::vector<std::string>{"200 $m/noise.wav 1"});
  EXPECT_EQ(cobj("if"), "");
}

TEST_F(star_code_call, end_of_prompts_enters_the_follow_on_state) {
  struct row {
    char const* state;
    char const* next;
    char const* first_file;  // "" nothing played
  } const rows[] = {
      {"cfr6", "cfr2", "$a/ex_enter_access_code.wav"},
      {"cfae", "cfae1", "$m/noise.wav"},
      {"cfbe", "cfbe1", "$m/noise.wav"},
      {"cfne", "cfne1", "$m/noise.wav"},
      {"cfaa", "cfaa1", "$m/noise.wav"},
      {"wrongpin", "pin", "$a/ex_enter_access_code.wav"},
      {"cmbf", "cmd", "$a/aa_redirect_dest.wav"},
      {"rb", "cm", "$m/bi_gong1.wav"},
      {"prerec", "record", ""},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.state);
    set_row(r.state, "");
    dialog_states();
    eof();
    EXPECT_EQ(cobj("is"), r.next);
    auto const played = dialog_states();
    if (*r.first_file) {
      ASSERT_EQ(played.size(), 1u);
      EXPECT_EQ(played[0].substr(0, 4 + strlen(r.first_file)), std::string("200 ") + r.first_file);
    } else {
      EXPECT_TRUE(played.empty());
    }
  }
  // A state with no rule ends the call.
  set_row("cfad", "");
  eof();
  EXPECT_TRUE(hung_up());
}

TEST_F(star_code_call, waiting_state_replays_until_twenty_seconds_then_busy) {
  set_row("wkw", "");
  std::string const entered = cobj("i4");
  testing_calls::step_s(15);
  eof();
  EXPECT_EQ(dialog_states(), std::vector<std::string>{"200 $a/wk_welcome.wav 0"});
  EXPECT_EQ(cobj("is"), "wkw");
  EXPECT_EQ(cobj("i4"), entered);  // re-entering keeps the start
  EXPECT_EQ(cobj("if"), "$a/wk_enter_time.wav $a/wk_enter_cancel.wav $a/bi_press_star.wav space50");
  tables::cobjs.set(call, "if", "", true);
  testing_calls::step_s(5);  // 20 s: not yet beyond
  eof();
  EXPECT_FALSE(hung_up());
  tables::cobjs.set(call, "if", "", true);
  testing_calls::step_s(1);
  eof();
  EXPECT_TRUE(hung_up());
}

TEST_F(star_code_call, mailbox_hand_overs_write_nothing_back) {
  for (char const* code : {"*97", "*60412", "*98"}) {
    SCOPED_TRACE(code);
    tables::cobjs.set(call, "type", "starcode");
    set_row("", "");
    tables::cobjs.set(call, "i4", "", true);
    execute(code);
    EXPECT_EQ(cobj("type"), "mailbox");
    EXPECT_NE(cobj("is"), "mailbox");
    EXPECT_NE(cobj("is"), "readvm");
    EXPECT_NE(cobj("is"), "mailbox_rec");
  }
  // The greeting recording, which the recording code hands over.
  tables::cobjs.set(call, "type", "starcode");
  set_row("", "");
  tables::cobjs.set(call, "i4", "", true);
  {
    starcode c(call);
    c.is = "mailbox_rec";
    EXPECT_TRUE(starcode_hand_over(c));
    EXPECT_EQ(c.id, 0);
  }
  EXPECT_EQ(cobj("type"), "mailbox");
  EXPECT_NE(cobj("is"), "mailbox_rec");
}

TEST_F(star_code_call, record_state_stores_the_file_or_the_decoded_value) {
  int const row = tables::users.get(caller, "id").to_int();
  std::string const words = "extensions " + std::to_string(row) + " rec/g1.wav ";
  struct case_ {
    std::string i1;
    char const* stored;  // nullptr: nothing recorded
  } const cases[] = {
      {words + "first_name", "rec/g1.wav"},
      {words + "first_name a%20b", "a b"},
      {"nosuchtable 1 rec/g2.wav first_name", nullptr},
      // Only the tables of greetings and prompts are written.
      {"users " + std::to_string(caller) + " rec/g2.wav type", nullptr},
      {"domains " + std::to_string(domain) + " rec/g2.wav name", nullptr},
      {"extensions 0 rec/g2.wav first_name", nullptr},
      {"extensions " + std::to_string(row) + " ", nullptr},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.i1);
    set_ext(caller, "first_name", "old");
    set_row("prerec", "", c.i1.c_str());
    requests();
    dialog_states();
    eof();
    EXPECT_EQ(cobj("is"), "record");
    auto const posted = requests();
    if (c.stored == nullptr) {
      EXPECT_EQ(ext(caller, "first_name"), "old");
      EXPECT_EQ(count_of(posted, "SetRecording"), 0);
      EXPECT_TRUE(dialog_states().empty());
      continue;
    }
    EXPECT_EQ(ext(caller, "first_name"), c.stored);
    EXPECT_EQ(count_of(posted, "<sns:DeleteFile>"), 1);
    EXPECT_EQ(count_of(posted, "rec/g1.wav"), 2);
    EXPECT_EQ(count_of(posted, "<sns:SetRecording>"), 1);
    EXPECT_EQ(dialog_states(), std::vector<std::string>{"200  0"});
  }
  EXPECT_EQ(s(tables::users.get(caller, "type")), "extensions");
  EXPECT_EQ(s(tables::domains.get(domain, "name")), "s.example");
  // Leaving the state ends the recording.
  set_row("record", "");
  {
    starcode c(call);
    starcode_enter_state(c, "deleted");
  }
  auto const posted = requests();
  EXPECT_EQ(count_of(posted, "<sns:SetRecording>"), 1);
  EXPECT_EQ(count_of(posted, "rec/g1.wav"), 0);
}

TEST_F(star_code_call, nested_menu_writes_first_and_the_outer_state_stays) {
  set_row("cmbs", "");
  testing_calls::step_s(3);
  eof();
  EXPECT_EQ(cobj("is"), "cmbc");
  EXPECT_EQ(cobj("i4"), std::to_string(testing_calls::clock_ms()));
  // The menu's first item is playing; the rest of its queue is in the row.
  EXPECT_EQ(dialog_states(), std::vector<std::string>{"200 $m/bi_gong1.wav 0"});
  std::string const queue = cobj("if");
  EXPECT_EQ(queue.rfind("space10 $a/aa_outbound.wav", 0), 0u) << queue;
  EXPECT_EQ(queue.substr(queue.size() - 7), "space50");
  // When the menu has been played the waiting-state rule re-enters "cmbc",
  // which runs the menu again; the outer state is unchanged, so the menu's
  // own token stays in the row.
  tables::cobjs.set(call, "if", "", true);
  eof();
  EXPECT_EQ(dialog_states(), std::vector<std::string>{"200 $m/bi_gong1.wav 0"});
  EXPECT_EQ(cobj("is"), "cm");
}

TEST_F(star_code_call, hangups_of_legs) {
  int const second = add_leg(call, "d2", "sip-2@host");
  struct row {
    char const* state;
    int leg;  // 0 primary, 1 the second leg
    bool ends;
  } const rows[] = {
      {"cfae1", 1, false},
      {"connected", 1, true},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.state);
    set_row(r.state, "");
    dialog_states();
    call_hook(call_event_hook, &call_event_hooks::starcode_on_hangup, call, r.leg ? second : leg,
              leg);
    EXPECT_EQ(hung_up(), r.ends);
  }
}

TEST_F(star_code_call, cell_user_hanging_up_ends_the_put_aside_calls) {
  int const trunk = make_trunk(domain, "t1");
  tables::legs.set(leg, "trunk", decimal(trunk), true);
  std::vector<int> aside;
  for (char const* id : {"o1@host", "o2@host"}) {
    int const orbit_call = make_call(domain, id);
    tables::cobjs.set(orbit_call, "type", "orbit");
    tables::cobjs.set(orbit_call, "ia", decimal(caller), true);
    add_leg(orbit_call, id, id);
    aside.push_back(orbit_call);
  }
  int const other_user = make_call(domain, "o3@host");
  tables::cobjs.set(other_user, "type", "orbit");
  tables::cobjs.set(other_user, "ia", "999", true);
  add_leg(other_user, "o3", "o3@host");
  set_row("cm", "");
  call_hook(call_event_hook, &call_event_hooks::starcode_on_hangup, call, leg, leg);
  for (int o : aside) {
    EXPECT_TRUE(testing_config::logged("starcode cobj " + std::to_string(call) + ": hangup cobj " +
                                       std::to_string(o) + " too"));
  }
  EXPECT_FALSE(testing_config::logged("hangup cobj " + std::to_string(other_user) + " too"));
  auto const states = dialog_states();
  int busy = 0;
  for (auto const& d : states) busy += d.rfind("486 ", 0) == 0;
  EXPECT_EQ(busy, 3);  // the two put-aside calls and this one
}

}  // namespace
}  // namespace vantrel
