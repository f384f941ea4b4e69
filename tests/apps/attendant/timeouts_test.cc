// The attendant's named timers and the ends of its prompts.

#include "apps/attendant/timeouts.h"

#include <functional>

#include "apps/attendant/neighbours.h"
#include "call_control/event_handlers.h"
#include "tests/apps/attendant/ringing_fixture.h"

namespace vantrel {
namespace {

using testing_attendant_calls::ringing_test;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::set_ext;

class timeouts : public ringing_test {
 protected:
  // The call as an auto-attendant call of 800.
  void to_attendant() { tables::cobjs.set(call, "iu", decimal(aa), true); }
  void state(char const* word) { tables::cobjs.set(call, "is", word, true); }
  void target(int account) {
    tables::cobjs.set(call, "i1", str_format("%d x", str::arg_int(account)), true);
  }
  void expire(char const* name, char const* arg = "") {
    attendant a(call, 0);
    attendant_on_timeout(a, str(name), str(arg));
  }
  void end_of_prompt() {
    attendant a(call, 0);
    attendant_on_eof(a);
  }
  void start() {
    requests();
    clear_call_standin_calls();
  }
  std::string with_ids(std::string text) {
    for (auto [token, value] :
         {std::pair<std::string, int>{"{o}", other}, {"{t}", called}, {"{c}", caller}}) {
      for (size_t at; (at = text.find(token)) != std::string::npos;) {
        text.replace(at, token.size(), std::to_string(value));
      }
    }
    return text;
  }
};

struct timer_row {
  char const* name;
  std::function<void()> setup;
  char const* timer;
  // As outcome(): state timers diversion hangup application; a call handed
  // on keeps the state it had.
  std::string expected;
};

TEST_F(timeouts, by_timer_name) {
  std::vector<timer_row> const rows = {
      {"timeout", [] {}, "timeout", "noise - - 486 -"},
      {"loopout", [] {}, "loopout", "noise - - 486 -"},
      {"blind_while_ringing", [this] { tables::cobjs.set(call, "i5", "300", true); }, "blind",
       "noise - {o}|unavailable - mailbox"},
      {"blind_after_answer",
       [this] {
         state("connected");
         tables::cobjs.set(call, "i5", "300", true);
       },
       "blind", "connected - - - -"},
      {"extension_to_cfn", [this] { set_ext(called, "cfn", "300"); }, "extension",
       "noise - {t}|no-answer - {o}|0"},
      {"extension_cfn_is_the_caller", [this] { set_ext(called, "cfn", "100"); }, "extension",
       "noise - - - -"},
      {"extension_in_ask4",
       [this] {
         set_ext(called, "cfn", "300");
         state("ask4");
       },
       "extension", "ask4 - - - -"},
      {"noanswer_to_cfn", [this] { set_ext(called, "cfn", "300"); }, "noanswer",
       "noise - {t}|no-answer - {o}|0"},
      {"noanswer_without_cfn", [] {}, "noanswer", "noise - - 408 -"},
      {"noanswer_without_cfn_at_attendant", [this] { to_attendant(); }, "noanswer",
       "no_answer - - - -"},
      {"noanswer_in_ask4", [this] { state("ask4"); }, "noanswer", "ask4 - - - -"},
      {"noanswer_offers_callback",
       [this] { tables::domains.set(domain, "camp_enabled", "", true); },
       "noanswer", "ask_cb2 - - - -"},
      {"mailbox", [] {}, "mailbox", "noise - {t}|no-answer - mailbox"},
      // Without a usable mailbox nothing else would end the ringing.
      {"mailbox_without_mailbox", [this] { set_ext(called, "mb_enable", "false"); }, "mailbox",
       "noise - - 408 -"},
      {"mailbox_in_ask4", [this] { state("ask4"); }, "mailbox", "ask4 - - - -"},
      {"operator",
       [this] {
         to_attendant();
         state("ask_extension");
         aa_set("operator", "300 reception");
       },
       "operator", "ask_extension - - - {o}|0"},
      {"wait",
       [this] {
         to_attendant();
         state("wait");
       },
       "wait", "welcome - - - -"},
      {"max_call_duration", [this] { state("connected"); }, "max_call_duration",
       "connected - - 486 -"},
      {"unknown_name", [] {}, "lunch", "noise - - - -"},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    registration(called, "reg-1");
    state("noise");
    target(called);
    row.setup();
    start();
    expire(row.timer);
    EXPECT_EQ(outcome(), with_ids(row.expected));
  }
  EXPECT_TRUE(testing_config::logged("Attendant: Timeout (lunch)"));
}

TEST_F(timeouts, cell_press_and_collected_keys) {
  target(called);
  for (char const* number : {"0171111", "0172222"}) {
    int const row = tables::cells.create_row(false);
    tables::cells.set(row, "user", decimal(called));
    tables::cells.set(row, "number", number, true);
  }
  int const foreign = tables::cells.create_row(false);
  tables::cells.set(foreign, "user", decimal(other));
  tables::cells.set(foreign, "number", "0179999", true);
  expire("cell");
  EXPECT_TRUE(testing_config::logged("cell phone 0171111 of account"));
  EXPECT_TRUE(testing_config::logged("cell phone 0172222 of account"));
  EXPECT_FALSE(testing_config::logged("cell phone 0179999"));

  static std::string pressed;
  register_call_event_handlers(
      {.attendant_on_dtmf = [](int, str const& digits) { pressed = s(digits); }});
  expire("press", "#");
  EXPECT_EQ(pressed, "#");

  tables::cobjs.set(call, "i6", "12", true);
  expire("on_dtmf_timeout");
  EXPECT_EQ(s(tables::cobjs.get(call, "i6")), "");
  EXPECT_TRUE(testing_config::logged("Attendant: no input for 5 seconds, clearing collected DTMF 12"));
}

struct eof_row {
  char const* state;
  std::function<void()> setup;
  std::string expected;
};

TEST_F(timeouts, by_state_at_end_of_prompt) {
  std::vector<eof_row> const rows = {
      {"welcome",
       [this] {
         aa_set("timeout", "10");
         aa_set("operator", "300");
       },
       "ask_extension operator=10000 - - -"},
      {"welcome", [this] { aa_set("operator", "300"); }, "ask_extension - - - -"},
      {"ask_extension", [] {}, "ask_extension - - - -"},
      {"ringing", [] {}, "ringing - - - -"},
      {"noise", [] {}, "noise - - - -"},
      {"ask3", [] {}, "ask3 - - - -"},
      {"ask_cb2", [] {}, "ask_cb2 - - - -"},
      {"callback_active", [] {}, "callback_active - - 486 -"},
      {"callback_added", [] {}, "callback_added - - 486 -"},
      {"redirecting", [this] { tables::cobjs.set(call, "i3", "300", true); },
       "redirecting - - - {o}|0"},
      {"busy", [] {}, "ask_extension - - - -"},
      {"no_answer", [] {}, "ask_extension - - - -"},
      {"blocked", [] {}, "ask_extension - - - -"},
      {"not_existing", [] {}, "ask_extension - - - -"},
      {"busy_direct", [this] { tables::cobjs.set(call, "iu", "", true); }, "busy - - 486 -"},
      {"name_not_existing", [] {}, "search_name - - - -"},
      // A name file already drawn keeps the process's counter for its own test.
      {"ask1", [this] { tables::cobjs.set(call, "i2", "recordings/anonymous9.wav", true); },
       "ask2 - - - -"},
      {"say_ip", [] {}, "ask_extension - - - -"},
      {"say_name", [this] { registration(called, "reg-1"); },
       "noise mailbox=20000 - - -"},
      {"connected", [] {}, "connected - - - -"},
  };
  for (auto const& row : rows) {
    std::string const word = row.state;
    SCOPED_TRACE(word);
    TearDown();
    SetUp();
    to_attendant();
    tables::cobjs.set(call, "i1", "0 200", true);
    state(word == "busy_direct" ? "busy" : row.state);
    row.setup();
    start();
    end_of_prompt();
    EXPECT_EQ(outcome(), with_ids(row.expected));
  }
  EXPECT_TRUE(testing_config::logged("Attendant: Illegal state connected"));
}

TEST_F(timeouts, welcome_loop_counts_ends_of_the_number_prompt) {
  to_attendant();
  aa_set("operator", "300");
  auto run = [this](int ends) {
    std::vector<std::string> seen;
    for (int i = 0; i < ends; ++i) {
      end_of_prompt();
      seen.push_back(s(tables::cobjs.get(call, "is")));
    }
    return seen;
  };
  // "2": welcome, number prompt (1), welcome, number prompt (2), then the
  // operator one second later.
  aa_set("welcome_loop", "2");
  state("welcome");
  start();
  EXPECT_EQ(run(4), (std::vector<std::string>{"ask_extension", "welcome", "ask_extension",
                                               "ask_extension"}));
  auto const timers = requests_of(requests(), "SetDialogTimeout");
  ASSERT_FALSE(timers.empty());
  EXPECT_EQ(element(timers.back(), "Arg1"), "operator");
  EXPECT_EQ(element(timers.back(), "Expires"), "1000");
  EXPECT_EQ(s(tables::cobjs.get(call, "i7")), "2");

  // Without an operator the end is a hang-up after one second.
  aa_set("operator", "");
  tables::cobjs.set(call, "i7", "1", true);
  state("ask_extension");
  start();
  run(1);
  auto const loopout = requests_of(requests(), "SetDialogTimeout");
  ASSERT_FALSE(loopout.empty());
  EXPECT_EQ(element(loopout.back(), "Arg1"), "loopout");

  // "0" never ends the cycle, and the count is never reset.
  aa_set("welcome_loop", "0");
  tables::cobjs.set(call, "i7", "0", true);
  state("welcome");
  start();
  std::vector<std::string> const endless = run(12);
  EXPECT_EQ(endless.back(), "welcome");
  EXPECT_EQ(s(tables::cobjs.get(call, "i7")), "6");
  for (auto const& r : requests_of(requests(), "SetDialogTimeout")) {
    EXPECT_NE(element(r, "Arg1"), "loopout");
  }
}

}  // namespace
}  // namespace vantrel
