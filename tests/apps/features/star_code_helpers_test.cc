// The star-code helpers: the prompts of every dialog state, the call menu
// by the number of put-aside calls, the wake-up time entry, the night
// destination of groups, browsing recordings, the white and black lists
// and the conference join that finds nothing to join.

#include "apps/features/star_code_helpers.h"

#include "apps/attendant/prompts.h"
#include "apps/features/star_code_call.h"
#include "tests/apps/features/star_code_fixture.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_features::star_code_test;
using testing_rows::decimal;

class star_code_helpers : public star_code_test {
 protected:
  std::string prompts(char const* state, char const* i1 = "", char const* i2 = "") {
    starcode c(call);
    c.is = state;
    c.i1 = i1;
    c.i2 = i2;
    std::string const out = s(starcode_result_prompts(c));
    c.is = c.i1 = c.i2 = str();
    return out;
  }
  int orbit_call(char const* id) {
    int const o = make_call(domain, id);
    tables::cobjs.set(o, "type", "orbit");
    tables::cobjs.set(o, "ia", decimal(caller), true);
    return o;
  }
};

TEST_F(star_code_helpers, prompts_of_every_state) {
  int const orbit = make_account(domain, "701", "orbits");
  tables::orbits.set(tables::users.get(orbit, "id").to_int(), "msg", "short", true);
  int const rec = tables::recs.create_row(false);
  tables::recs.set(rec, "f", "recordings/r1.wav", true);
  std::string const rec_row = std::to_string(rec);
  tables::users.set(caller, "credit", "12.5", true);
  std::string const d42 = s(say_digits("42"));
  struct row {
    char const* state;
    char const* i1;
    char const* i2;
    std::string expected;
  } const rows[] = {
      {"cfad", "", "", "$a/code_cfad.wav"},
      {"agent_login", "", "", "$a/code_agent_login.wav"},
      {"speed2", "", "", "$a/code_speed2.wav"},
      {"unavail", "", "", "$a/code_unavailable.wav"},
      {"no_such_state", "", "", "$a/code_unavailable.wav"},
      {"cfr1", "", "", "$a/ex_enter_extension_number.wav space50"},
      {"pe", "", "", "$a/aa_enter_extension_number.wav space50"},
      {"cfr2", "", "", "$a/ex_enter_access_code.wav space50"},
      {"cfr3", "", "", "$a/bi_active.wav"},
      {"cfr4", "", "", "$a/bi_inactive.wav"},
      {"cfr5", "", "", "$a/code_unavailable.wav"},
      {"cfr6", "", "", "$a/ex_wrong_pin_try_again.wav space20"},
      {"cfbe", "", "",
       "$a/code_cfbe.wav $a/code_cf1.wav space10 $a/mb_to_delete.wav $a/bi_press_star.wav"},
      {"cfaa", "", "",
       "$a/aa_welcome_auto.wav $a/code_cfae.wav $a/code_cf1.wav space10 $a/mb_to_delete.wav "
       "$a/bi_press_star.wav"},
      {"cfne1", "", "", "$m/noise.wav"},
      {"cfae2", "42", "", "$a/code_cf2.wav " + d42},
      {"cfne2", "42", "", "$a/code_cf4.wav " + d42},
      {"park", "701", "", "$m/bi_gong1.wav"},
      {"park", "42", "", "$a/code_park.wav " + d42},
      {"park_failed", "", "", "$a/code_park_failed.wav"},
      {"retrieve_failed", "", "", "$a/code_pickup_failed.wav"},
      {"not_exist", "", "", "$a/aa_not_existing.wav"},
      {"not_allowed", "", "", "$a/ex_permission.wav"},
      {"rec_play", "", rec_row.c_str(), "recordings/r1.wav $m/bi_gong1.wav"},
      {"rec_play", "", "0", "$a/mb_end_of_message.wav space50"},
      {"cleanup", "", "", "$a/code_pound_confirm.wav space20"},
      {"prerec", "", "",
       "$a/code_record_start.wav $a/mb_to_delete.wav $a/bi_press_star.wav $m/mb_beep.wav"},
      {"record", "", "", ""},
      {"tap", "", "", ""},
      {"deleted", "", "", "$a/mb_message_deleted.wav"},
      {"trans", "", "", "$a/code_transfered.wav"},
      {"white", "42", "", s(say_phone_number("42")) + " $a/code_whitelist.wav"},
      {"black", "42", "", s(say_phone_number("42")) + " $a/code_blacklist.wav"},
      {"wkw", "", "",
       "$a/wk_welcome.wav $a/wk_enter_time.wav $a/wk_enter_cancel.wav $a/bi_press_star.wav "
       "space50"},
      {"wkc", "7:30", "", "$a/wk_on.wav " + s(say_time("7:30", ""))},
      {"wko", "", "", "$a/wk_off.wav"},
      {"pin", "", "", "$a/ex_enter_access_code.wav space20"},
      {"wrongpin", "", "", "$a/mb_wrong_pin.wav space10"},
      {"credit", "", "",
       "$a/ex_your_credit.wav " + s(say_number(12)) + " " + s(say_digits(".")) + " " +
           s(say_number(5))},
      {"rb", "", "", "$a/ex_your_credit.wav " + s(say_decimal("12.5"))},
      {"cmt", "", "", "$a/aa_redirect_dest.wav"},
      {"cmbs", "", "", "$a/aa_bridge_success.wav"},
      {"cmbf", "", "", "$a/aa_bridge_failure.wav"},
      {"cblist", "", "", "$a/aa_call_number.wav space20 space10"},
      {"ob", "", "", "$a/aa_start_callback_list.wav " + s(say_digits("1")) + " space50"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(std::string(r.state) + " " + r.i1);
    EXPECT_EQ(prompts(r.state, r.i1, r.i2), r.expected);
  }
  set_ext(caller, "callback", " 0301234  0407 ");
  EXPECT_EQ(s(callback_list_entry(caller, 1)), "0407");
  EXPECT_EQ(s(callback_list_entry(caller, 2)), "");
  EXPECT_EQ(prompts("cblist"), "$a/aa_call_next.wav " + s(say_phone_number("0301234")) +
                                   " space10 $a/aa_move_number.wav $a/aa_delete_number.wav "
                                   "$a/aa_call_number.wav space20 space10");
}

TEST_F(star_code_helpers, call_menu_by_put_aside_calls) {
  make_account(domain, "800", "attendants");
  set_ext(caller, "callback", "0301234");
  tables::users.set(caller, "credit", "5", true);
  std::string const gong = "$m/bi_gong1.wav space10 ";
  std::string const outbound = "$a/aa_outbound.wav $a/bi_press_1.wav ";
  struct row {
    int aside;
    std::string expected;
  } const rows[] = {
      {0, gong + outbound + "$a/aa_goto_mailbox.wav $a/bi_press_3.wav " +
              "$a/aa_goto_attendant.wav $a/bi_press_4.wav " + "$a/aa_start_callback_list.wav " +
              s(say_digits("5")) + " $a/aa_check_credit.wav $a/bi_press_6.wav space50"},
      {1, gong + "$a/aa_resume_call.wav " + outbound + "$a/aa_call_transfer.wav space50"},
      {2, gong + "$a/aa_pickup_parked_call.wav " + outbound +
              "$a/aa_call_conference.wav $a/aa_call_bridge.wav space50"},
      {3, gong + "$a/aa_pickup_parked_call.wav " + outbound + "$a/aa_call_conference.wav space50"},
  };
  int made = 0;
  for (auto const& r : rows) {
    SCOPED_TRACE(r.aside);
    while (made < r.aside) orbit_call(("o" + std::to_string(++made) + "@host").c_str());
    EXPECT_EQ(prompts("cm"), r.expected);
  }
}

TEST_F(star_code_helpers, wakeup_time_entry) {
  struct row {
    char const* digits;
    bool typing;
    bool complete;
  } const rows[] = {
      {"730", true, true},    {"130", false, true},   {"1330", true, true}, {"0730", true, true},
      {"2430", false, false}, {"1370", false, false}, {"73", false, false}, {"7a0", false, false},
      {"2359", true, true},   {"", false, false},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.digits);
    EXPECT_EQ(valid_wakeup_time(r.digits, false), r.typing);
    EXPECT_EQ(valid_wakeup_time(r.digits, true), r.complete);
  }
  EXPECT_EQ(s(set_wakeup_time(caller, "730")), "7:30");
  EXPECT_EQ(ext(caller, "wakeup"), "7:30");
  EXPECT_EQ(s(set_wakeup_time(caller, "0730")), "07:30");
  EXPECT_EQ(ext(caller, "wakeup"), "7:30");
  EXPECT_EQ(s(set_wakeup_time(caller, "")), "");
  EXPECT_EQ(ext(caller, "wakeup"), "");
}

TEST_F(star_code_helpers, night_destination_of_groups) {
  int const hunt = make_account(domain, "600", "hunts");
  int const row = tables::users.get(hunt, "id").to_int();
  tables::hunts.set(row, "flag", "day");
  tables::hunts.set(row, "night", "700", true);
  auto state = [&] {
    return s(tables::hunts.get(row, "flag")) + "|" + s(tables::hunts.get(row, "night"));
  };
  auto redirect = [&](char const* dest) {
    return set_night_redirection(domain, caller, hunt, "hunts", "flag", "night", dest);
  };
  EXPECT_EQ(redirect("201"), 0);  // no `predir` right
  EXPECT_EQ(state(), "day|700");
  set_ext(caller, "predir", "600");
  struct step {
    char const* dest;
    char const* after;
    char const* log;
  } const steps[] = {
      {"", "day|700", ""},  // nothing pushed: nothing to clear, still done
      {"201", "#t day|201 700", "Setting redirection for 600 in domain s.example to 201"},
      {"202", "#t day|202 700", "Changing redirection for 600 in domain s.example to 202"},
      {"", "day|700", "Clearing redirection for 600 in domain s.example"},
  };
  for (auto const& st : steps) {
    SCOPED_TRACE(st.dest);
    testing_config::start_log_capture();
    EXPECT_EQ(redirect(st.dest), 1);
    EXPECT_EQ(state(), st.after);
    if (*st.log) {
      EXPECT_TRUE(testing_config::logged(st.log));
    }
  }
  make_account(domain, "601", "hunts");
  EXPECT_EQ(set_night_redirection_all(caller, domain, "hunts", "flag", "night", "203"), 1);
  EXPECT_EQ(state(), "#t day|203 700");
}

TEST_F(star_code_helpers, browsing_recordings) {
  int const other = make_account(domain, "102");
  auto recording = [](int extension) {
    int const r = tables::recs.create_row(false);
    tables::recs.set(r, "e", decimal(extension), true);
    return r;
  };
  int const own1 = recording(caller);
  int const theirs = recording(other);
  int const own2 = recording(caller);
  starcode c(call);
  // The own recordings, newest first, then the end, then the newest again.
  std::vector<int> seen;
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(s(rec_play_step(c, -1)), "rec_play");
    seen.push_back(c.i2.to_int());
  }
  EXPECT_EQ(seen, (std::vector<int>{own2, own1, 0, own2}));
  EXPECT_EQ(s(rec_play_step(c, 1)), "rec_play");
  EXPECT_EQ(c.i2.to_int(), 0);
  // Another extension's recordings: its own, not the browsing account's.
  c.i1 = "102";
  c.i2.clear();
  EXPECT_EQ(s(rec_play_step(c, -1)), "not_allowed");
  set_ext(caller, "playrec", "102");
  EXPECT_EQ(s(rec_play_step(c, -1)), "rec_play");
  EXPECT_EQ(c.i2.to_int(), theirs);
  c.i1 = "555";
  EXPECT_EQ(s(rec_play_step(c, -1)), "not_exist");
  c.i1 = c.i2 = str();
}

TEST_F(star_code_helpers, last_caller_on_a_list_once) {
  starcode c(call);
  EXPECT_EQ(call_return_to_list(c, caller, "white"), 0);  // no last caller
  set_ext(caller, "call_return", "\"Bob\" <sip:anonymous@x.example>");
  EXPECT_EQ(call_return_to_list(c, caller, "white"), 0);
  set_ext(caller, "call_return", "\"Bob\" <sip:0301234567@x.example>;tag=1");
  EXPECT_EQ(call_return_to_list(c, caller, "white"), 1);
  EXPECT_EQ(call_return_to_list(c, caller, "black"), 1);
  EXPECT_EQ(s(c.i1), "0301234567");
  auto const rows = tables::adrbook.search("user", decimal(caller), table_max_row_id, 0, false);
  ASSERT_EQ(rows.size(), 1u);
  int const row = *rows.begin();
  EXPECT_EQ(s(tables::adrbook.get(row, "type")), "black");
  EXPECT_EQ(s(tables::adrbook.get(row, "number")), "0301234567");
  EXPECT_EQ(s(tables::adrbook.get(row, "display_number")), "0301234567");
  EXPECT_EQ(s(tables::adrbook.get(row, "domain")), s(decimal(domain)));
  c.i1.clear();
}

TEST_F(star_code_helpers, conference_join_without_room_or_leg_changes_nothing) {
  int const other = make_call(domain, "c2@host");
  tables::cobjs.set(other, "type", "orbit", true);
  starcode c(call);
  EXPECT_EQ(s(starcode_join_conference(c, other, 0)), "unavail");
  EXPECT_TRUE(testing_config::logged("Conference: No suitable conference room found"));
  int const room = make_account(domain, "900", "conferences");
  EXPECT_EQ(s(starcode_join_conference(c, other, room)), "unavail");
  EXPECT_TRUE(testing_config::logged("Conference: cobj " + std::to_string(other) +
                                     " does not have any primary leg"));
  EXPECT_EQ(s(tables::cobjs.get(other, "type")), "orbit");
  EXPECT_TRUE(calls("hangup").empty());
  EXPECT_TRUE(dialog_states().empty());
}

TEST_F(star_code_helpers, hot_desking_tells_the_partner_only) {
  make_account(domain, "102");
  std::string const to_partner = "MWI notification \"\" to user 102@s.example";
  for (auto step : {hot_desk_show_mwi, hot_desk_restore_mwi}) {
    set_ext(caller, "cfr", "");
    testing_config::start_log_capture();
    step(caller);
    EXPECT_FALSE(testing_config::logged("MWI notification"));
    set_ext(caller, "cfr", "102");
    step(caller);
    EXPECT_TRUE(testing_config::logged(to_partner));
    EXPECT_FALSE(testing_config::logged("to user 101@s.example"));
  }
}

}  // namespace
}  // namespace vantrel
