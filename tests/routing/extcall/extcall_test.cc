// The external-call dialog over fixture rows: the entry from call control,
// the prompt of every state, play flags and record phases, dialling with
// each placement result, and the write-back of the dialog columns.
#include "routing/extcall/extcall.h"

#include "call_control/call_records.h"
#include "tests/routing/extcall/extcall_fixture.h"

namespace vantrel {
namespace {

using namespace testing_extcall_app;

// A cell-phone owner for every number, recording what was asked.
std::vector<std::string>& cell_lookups() {
  static std::vector<std::string> asked;
  return asked;
}
int owner_101 = 0;
int cell_owner(int, str const& number) {
  cell_lookups().push_back(std::string(number.view()));
  return owner_101;
}

TEST_F(extcall_test, expected_code_is_a_keyed_digest) {
  str const digest = expected_code_digest("1234");
  EXPECT_TRUE(holds_digest(s(digest), 4)) << s(digest);
  EXPECT_EQ(expected_code_length(digest), 4);
  EXPECT_TRUE(expected_code_matches(digest, "1234"));
  for (char const* wrong : {"1235", "123", "12345", ""}) {
    EXPECT_FALSE(expected_code_matches(digest, wrong)) << wrong;
  }
  // An empty code never passes, not even with nothing typed.
  EXPECT_TRUE(expected_code_digest("").empty());
  EXPECT_FALSE(expected_code_matches("", ""));
  EXPECT_FALSE(expected_code_matches("", "1234"));
  // A stored PIN in clear (an old row) is no digest and matches nothing.
  EXPECT_EQ(expected_code_length("1234"), -1);
  EXPECT_FALSE(expected_code_matches("1234", "1234"));
}

TEST_F(extcall_test, route_starts_the_dialog_by_caller_and_account) {
  owner_101 = ext101;
  testing_rows::set_ext(ext101, "mb_pin", "5678");
  struct row {
    char const* what;
    char const* callback;    // the card's setting
    bool from_extension;     // the caller's leg has `ext`
    int cell_owner;          // 0: no cell phone known
    char const* trust;       // the domain's trust_callerid
    char const* state;
    char const* first_file;  // and its StateCode
    char const* code;
    char const* call_state;
    char const* user;
  } const rows[] = {
      {"card, caller unknown", "", true, 0, "", "enter_extension",
       "ex_enter_extension_number.wav", "200", "connected", ""},
      {"callback card", "true", true, 0, "", "enter_extension", "ex_enter_extension_number.wav",
       "183", "idle", ""},
      {"cell phone, trusted", "", false, 1, "true", "numw", "ex_enter_number.wav", "200",
       "connected", "101"},
      {"cell phone, not trusted", "", false, 1, "", "enter_pin", "ex_enter_access_code.wav", "200",
       "connected", "101"},
      {"no cell phone known", "", false, 0, "true", "enter_extension",
       "ex_enter_extension_number.wav", "200", "connected", ""},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    card_set("callback", r.callback);
    tables::domains.set(domain, "trust_callerid", r.trust, true);
    tables::legs.set(leg, "ext", r.from_extension ? decimal(ext100) : str(), true);
    owner_101 = r.cell_owner ? ext101 : 0;
    extcall_prompts_hook.install({.find_cell_phone_owner = cell_owner});
    cell_lookups().clear();
    call_set("state", "");
    call_set("i2", "");
    call_set("from", "\"Ann\" <sip:0301234567@cc.example>;tag=1");
    {
      extcall e(call, 0);
      extcall_route(e, str());
    }
    EXPECT_EQ(col("is"), r.state);
    EXPECT_EQ(col("i1"), r.user);
    EXPECT_EQ(col("state"), r.call_state);
    auto const posted = requests();
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(posted[0], "ClearDialogTimeout|d1");
    auto const plays = requests_named(posted, "SetDialogState");
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0], std::string("SetDialogState|d1|") + r.first_file + "|010|" + r.code);
    if (r.from_extension) {
      EXPECT_TRUE(cell_lookups().empty());
    }
    if (!r.from_extension) {
      ASSERT_EQ(cell_lookups().size(), 1u);
      EXPECT_EQ(cell_lookups()[0], "+49301234567");  // the caller's number in global form
    }
    if (std::string(r.state) == "enter_pin") {
      EXPECT_TRUE(holds_digest(col("i2"), 4));
      EXPECT_TRUE(expected_code_matches(tables::cobjs.get(call, "i2"), "5678"));
    } else {
      EXPECT_EQ(col("i2"), "");
    }
  }

  // An extension as the account: the number entry at once.
  call_set("iu", decimal(ext100));
  {
    extcall e(call, 0);
    extcall_route(e, str());
  }
  EXPECT_EQ(col("is"), "numw");
}

TEST_F(extcall_test, route_of_an_external_number_asks_by_the_plan_entry) {
  call_set("iu", decimal(ext100));
  tables::legs.set(leg, "ext", decimal(ext100), true);
  struct row {
    char const* cmc;
    char const* state;
    char const* file;
  } const rows[] = {
      {"c", "ac", "ex_enter_customer_id.wav"},
      {"p", "ap", "ex_enter_access_code.wav"},
      {"", "noise", "noise.wav"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.cmc);
    tables::dial_plan_entry.set(e10, "cmc", r.cmc, true);
    clear_outbound_standin_records();
    call_set("i6", "99");
    {
      extcall e(call, 0);
      extcall_route(e, "0891234567");
    }
    EXPECT_EQ(col("is"), r.state);
    EXPECT_EQ(col("i1"), "100");
    auto const plays = requests_named(requests(), "SetDialogState");
    ASSERT_FALSE(plays.empty());
    EXPECT_NE(plays.back().find(r.file), std::string::npos) << plays.back();
    bool const asks = *r.cmc != 0;
    EXPECT_EQ(outbound_standin_record.start_dialogs.size(), asks ? 0u : 1u);
    if (asks) {
      EXPECT_EQ(col("i6"), "");
      EXPECT_EQ(col("i3"), "0891234567");
    }
    if (std::string(r.cmc) == "p") {
      EXPECT_TRUE(expected_code_matches(tables::cobjs.get(call, "i2"), "1234"));
      EXPECT_TRUE(holds_digest(col("i2"), 4));
    } else {
      EXPECT_EQ(col("i2"), "");
    }
  }
  // An account that is no extension dials without asking.
  tables::dial_plan_entry.set(e10, "cmc", "p", true);
  call_set("iu", decimal(card));
  clear_outbound_standin_records();
  {
    extcall e(call, 0);
    extcall_route(e, "0891234567");
  }
  EXPECT_EQ(col("is"), "noise");
  EXPECT_EQ(outbound_standin_record.start_dialogs.size(), 1u);
}

TEST_F(extcall_test, prompt_of_every_state) {
  struct row {
    char const* state;
    char const* prompt;
  } const rows[] = {
      {"numw", "$a/ex_enter_number.wav space20"},
      {"num", "$a/ex_enter_number.wav space20"},
      {"enter_extension", "$a/ex_enter_extension_number.wav space20"},
      {"enter_pin", "$a/ex_enter_access_code.wav space20"},
      {"wrong_pin", "$a/ex_wrong_pin_try_again.wav space20"},
      {"ap", "$a/ex_enter_access_code.wav space20"},
      {"wap", "$a/ex_wrong_pin_try_again.wav space20"},
      {"ac", "$a/ex_enter_customer_id.wav $a/code_pound_confirm.wav space20"},
      {"wac", "$a/ex_wrong_id.wav space20"},
      {"wait", "$a/pb_hold.wav"},
      {"cb1",
       "$a/mb_use_caller_id.wav $a/1.wav $a/0.wav $a/0.wav $a/press_1.wav "
       "$a/mb_use_other_caller_id.wav $a/press_2.wav space20"},
      {"cb2", "$a/mb_enter_callback_number.wav $a/code_pound_confirm.wav"},
      {"wait_server", "$m/noise.wav"},
      {"id_not_exist", "$a/ex_wrong_id.wav space20"},
      {"permission", "$a/ex_permission.wav space20"},
      {"empty", "$a/ex_empty.wav space20"},
      {"notallowed", "$a/ex_permission.wav $a/ex_not_allowed.wav space20"},
      {"noise", "$m/noise.wav"},
      {"ringing1", "$t/ringback.wav"},
      {"ringing2", ""},
      {"connected", ""},
      {"busy", "$a/busy.wav space10"},
      {"error", "$a/ex_wrong_id.wav space20"},
      {"disconnected", "$a/ex_disconnected.wav space50 $a/busy.wav"},
  };
  extcall e(call, 0);
  for (auto const& r : rows) {
    e.state = r.state;
    EXPECT_EQ(s(extcall_prompt(e)), r.prompt) << r.state;
  }
  EXPECT_FALSE(testing_config::logged("Illegal state"));

  // The credit is announced below the card's threshold, not at it.
  e.user = "100";
  e.state = "numw";
  card_set("balthres", "5.00");
  for (auto const& [credit, prompt] : std::vector<std::pair<char const*, char const*>>{
           {"4.99", "$a/ex_your_credit.wav $a/4.wav $a/point.wav $a/9.wav $a/9.wav space10 "
                    "$a/ex_enter_number.wav space20"},
           {"5.00", "$a/ex_enter_number.wav space20"},
           {"12", "$a/ex_enter_number.wav space20"}}) {
    tables::users.set(ext100, "credit", credit, true);
    EXPECT_EQ(s(extcall_prompt(e)), prompt) << credit;
  }
  card_set("balthres", "");
  tables::users.set(ext100, "credit", "1", true);
  EXPECT_EQ(s(extcall_prompt(e)), "$a/ex_enter_number.wav space20");

  // A numeric client-matter-code mode needs no '#'.
  e.state = "ac";
  tables::domains.set(domain, "cmcmode", "4", true);
  EXPECT_EQ(s(extcall_prompt(e)), "$a/ex_enter_customer_id.wav space20");
  tables::domains.set(domain, "cmcmode", "#", true);
  EXPECT_EQ(s(extcall_prompt(e)), "$a/ex_enter_customer_id.wav $a/code_pound_confirm.wav space20");

  // A caller without a dial string is not offered the own number.
  e.state = "cb1";
  call_set("from", "<sip:anna@cc.example>");
  EXPECT_EQ(s(extcall_prompt(e)), "$a/mb_use_other_caller_id.wav $a/press_2.wav space20");

  e.state = "bogus";
  EXPECT_TRUE(logged_at("Extcall: Illegal state bogus", log_app, 0, [&] {
    EXPECT_EQ(s(extcall_prompt(e)), "");
  }));
}

TEST_F(extcall_test, play_flags_and_record_phase_of_each_state) {
  struct row {
    char const* state;
    char const* flags;  // loop alert cache
    char const* phase;
  } const rows[] = {
      {"noise", "101", "dr"},       {"ringing1", "101", "dr"},     {"wait_server", "100", "di"},
      {"numw", "010", "di"},        {"enter_pin", "010", "di"},    {"busy", "010", "di"},
      {"disconnected", "010", "di"}, {"connected", "", "dt"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.state);
    {
      extcall e(call, 0);
      extcall_set_state(e, r.state);
    }
    EXPECT_EQ(col("st"), r.phase);
    EXPECT_EQ(col("is"), r.state);
    auto const plays = requests_named(requests(), "SetDialogState");
    if (*r.flags == 0) {
      EXPECT_TRUE(plays.empty());
      continue;
    }
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].substr(plays[0].size() - 7, 3), r.flags) << plays[0];
  }
  // busy and error arm the 30-second hang-up.
  for (char const* state : {"busy", "error"}) {
    extcall e(call, 0);
    extcall_set_state(e, state);
    EXPECT_EQ(requests_named(requests(), "SetDialogTimeout"),
              std::vector<std::string>{"SetDialogTimeout|d1|hang-up||30000"});
  }
  // ringing2 plays nothing: early media of the far end reach the caller.
  int const far = create_leg(0, "d2", "c2@host", "", "", call, 0, 0);
  {
    extcall e(call, 0);
    extcall_set_state(e, "ringing2");
  }
  std::vector<std::string> const expected = {"SetDialogState|d1||000|183", "ConnectCalls|d2|d1"};
  EXPECT_EQ(requests(), expected);
  (void)far;
}

TEST_F(extcall_test, play_next_walks_the_queue) {
  extcall e(call, 0);
  e.state = "num";
  e.queue = "$a/one.wav two.wav  space20\r\n";
  call_set("state", "");
  std::vector<std::string> files;
  while (extcall_play_next(e)) {
    auto const plays = requests();
    ASSERT_EQ(plays.size(), 1u);
    files.push_back(plays[0]);
  }
  std::vector<std::string> const expected = {"SetDialogState|d1|one.wav|010|183",
                                             "SetDialogState|d1|two.wav|010|183",
                                             "SetDialogState|d1|space20|010|183"};
  EXPECT_EQ(files, expected);
  EXPECT_TRUE(requests().empty());
  // Answered: 200 "Ok".
  call_set("state", "connected");
  e.queue = "x.wav";
  EXPECT_EQ(extcall_play_next(e), 1);
  EXPECT_EQ(requests(), std::vector<std::string>{"SetDialogState|d1|x.wav|010|200"});
}

TEST_F(extcall_test, dial_internal_account_of_a_card) {
  card_set("intern", "true");
  long const writes = extcall_row_writes();
  {
    extcall e(call, 0);
    e.state = "num";
    e.input = "101";
    EXPECT_TRUE(logged_at("Extcall: Dialling internal account 101", log_app, 7, [&] {
      e.call = call;
      extcall_dial(e, "101", str());
    }));
    EXPECT_EQ(e.call, 0);
  }
  // Handed to the account's application (once per logging attempt);
  // nothing written back by the dialog.
  EXPECT_EQ(calls("attendant_new_call|" + std::to_string(call) + "|" + std::to_string(ext101))
                .size(),
            3u);
  EXPECT_EQ(extcall_row_writes(), writes);
  EXPECT_TRUE(outbound_standin_record.start_dialogs.empty());

  // Without intern the same number goes through the plan, where it has no
  // route: the unanswered call ends with 404.
  card_set("intern", "");
  clear_call_standin_calls();
  {
    extcall e(call, 0);
    extcall_dial(e, "101", str());
  }
  EXPECT_TRUE(calls("attendant_new_call").empty());
  EXPECT_EQ(leg_col(leg, "state"), "terminated");
  EXPECT_EQ(col("dialplan"), std::to_string(plan));
}

TEST_F(extcall_test, dial_acts_on_each_placement_result) {
  add_entry(1, "-", "900*");
  add_entry(2, "+", "2xx", "", "\\1");
  testing_rows::make_account(domain, "250", "hunts");
  int const rate = tables::rates.create_row(false);
  tables::rates.set(rate, "trunk", decimal(t1));
  tables::rates.set(rate, "prefix", "+49");
  tables::rates.set(rate, "price", "0.05", true);
  struct row {
    char const* what;
    char const* number;
    char const* credit;
    bool answered;
    char const* state;      // dialog state after
    char const* leg_state;  // of the caller's leg
    bool handed_over;
  } const rows[] = {
      {"0 placed", "0891234567", "10", false, "noise", "ringback", false},
      {"3 no credit", "0301234567", "0", true, "empty", "connected", false},
      {"5 handed over", "250", "10", false, "num", "", true},
      {"6 not permitted, unanswered", "9001", "10", false, "num", "terminated", false},
      {"6 not permitted, answered", "9001", "10", true, "num", "terminated", false},
      {"1 no route, unanswered", "777", "10", false, "num", "terminated", false},
      {"1 no route, answered", "777", "10", true, "notallowed", "connected", false},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    tables::legs.set(leg, "state", r.answered ? "connected" : "", true);
    call_set("state", r.answered ? "connected" : "");
    call_set("is", "num");
    call_set("iu", decimal(ext100));
    call_set("i1", "100");
    tables::users.set(ext100, "credit", r.credit, true);
    clear_call_standin_calls();
    clear_outbound_standin_records();
    int holder = call;
    {
      extcall e(call, 0);
      extcall_dial(e, r.number, "60");
      holder = e.call;
    }
    EXPECT_EQ(holder == 0, r.handed_over);
    EXPECT_EQ(col("is"), r.state);
    EXPECT_EQ(leg_col(leg, "state"), r.leg_state);
    if (std::string(r.state) == "noise") {
      EXPECT_EQ(col("i3"), "0891234567");
      EXPECT_EQ(col("i5"), "60");
    }
    if (r.handed_over) {
      EXPECT_EQ(outbound_standin_record.account_routings.size(), 1u);
    }
    requests();
  }
}

TEST_F(extcall_test, write_back_of_the_dialog_columns) {
  long writes = extcall_row_writes();
  { extcall e(call, 0); }
  EXPECT_EQ(extcall_row_writes(), writes);
  {
    extcall e(call, 0);
    e.input = "12";
  }
  EXPECT_EQ(extcall_row_writes(), ++writes);
  EXPECT_EQ(col("i6"), "12");
  {
    extcall e(call, 0);
    e.number = "0891234567";
  }
  EXPECT_EQ(col("i3"), "0891234567");
  {
    extcall e(call, 0);
    EXPECT_EQ(s(e.number), "0891234567");
    e.alternatives = "0301111 0302222";
    e.max_duration = "300";
  }
  EXPECT_EQ(extcall_row_writes(), writes + 2);
  EXPECT_EQ(col("i3"), "0891234567 0301111 0302222");
  EXPECT_EQ(col("i5"), "300");
  {
    extcall e(call, 0);
    EXPECT_EQ(s(e.alternatives), "0301111 0302222");
    e.alternatives.clear();
  }
  EXPECT_EQ(col("i3"), "0891234567");
  // A call object removed during the event is not made again.
  writes = extcall_row_writes();
  {
    extcall e(call, 0);
    e.state = "num";
    tables::cobjs.delete_row(call);
  }
  EXPECT_EQ(extcall_row_writes(), writes);
  EXPECT_FALSE(tables::cobjs.has_row(call));
}

TEST_F(extcall_test, end_of_prompt_follows_the_state) {
  struct row {
    char const* state;
    bool cell;
    char const* next;
    bool hung_up;
  } const rows[] = {
      {"numw", false, "num", false},         {"num", false, "num", false},
      {"wrong_pin", false, "enter_pin", false}, {"wap", false, "ap", false},
      {"wac", false, "ac", false},           {"busy", false, "busy", true},
      {"error", true, "num", false},         {"disconnected", true, "disconnected", true},
      {"noise", false, "noise", false},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.state);
    tables::legs.set(leg, "state", "connected");
    tables::legs.set(leg, "cell_leg", r.cell ? "confirmed" : "", true);
    call_set("is", r.state);
    call_set("if", "");
    call_set("i6", "5");
    {
      extcall e(call, 0);
      extcall_on_eof(e);
    }
    EXPECT_EQ(col("is"), r.next);
    EXPECT_EQ(leg_col(leg, "state") == "terminated", r.hung_up);
    if (std::string(r.state) == "error") {
      EXPECT_EQ(col("i6"), "");
    }
    requests();
  }
  // A file left in the queue is played first.
  call_set("is", "numw");
  call_set("if", "space20");
  {
    extcall e(call, 0);
    extcall_on_eof(e);
  }
  EXPECT_EQ(col("is"), "numw");
  EXPECT_EQ(col("if"), "");
  // Hold only while connected.
  for (auto const& [state, allowed] :
       std::vector<std::pair<char const*, int>>{{"connected", 1}, {"num", 0}, {"ringing1", 0}}) {
    call_set("is", state);
    extcall e(call, 0);
    EXPECT_EQ(extcall_on_hold(e), allowed) << state;
  }
}

}  // namespace
}  // namespace vantrel
