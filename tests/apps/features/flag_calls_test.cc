// The flag call on recorded engine requests: callers allowed by
// `allow_ext`, the PIN dialog, the confirmation prompts and the end of the
// call with 486 "Busy Here"; "clock" flags change nothing.

#include <gtest/gtest.h>

#include <algorithm>

#include "apps/features/flag_calls.h"
#include "call_control/dispatch.h"
#include "tests/apps/features/features_fixture.h"

namespace vantrel {
namespace {

using testing_features::features_test;
using testing_config::s;
using testing_rows::decimal;

class flag_calls : public features_test {
 protected:
  // A call from the extension (0: from no extension) to the flag, with its
  // one leg whose dialog id is "d1".
  int call_flag(int flag, int caller) {
    int const call = make_call(a);
    add_leg(call, "d1", "sip-1@host", caller);
    tables::cobjs.set(call, "iu", decimal(flag));
    tables::cobjs.set(call, "type", "srvflag", true);
    clear_call_standin_calls();
    return call;
  }
  // The SetDialogState requests since the last look, as "code play-list
  // alert", then forgotten.
  std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (auto const& c : calls("SetDialogState|")) {
      std::vector<std::string> const f = recorded_fields(c);
      out.push_back(f[2] + " " + f[4] + " " + f[6]);
    }
    clear_call_standin_calls();
    return out;
  }
  std::string cobj(int call, char const* column) { return s(tables::cobjs.get(call, column)); }

  static constexpr char const* pin_prompt =
      "200 $a/ex_enter_access_code.wav space50 $a/ex_enter_access_code.wav space50 1";
  static constexpr char const* stop = "200  0";
  static constexpr char const* wrong_prompt = "200 $a/ex_wrong_pin_try_again.wav space20 1";
  static constexpr char const* busy = "486  0";
};

TEST_F(flag_calls, any_caller_toggles_and_hears_the_confirmation) {
  struct row {
    char const* sound;
    char const* before;
    char const* after;
    char const* prompt;
  } const rows[] = {
      {"night", "false", "true", "$a/bi_night_on.wav"},
      {"night", "true", "false", "$a/bi_night_off.wav"},
      {"service", "", "true", "$a/bi_active.wav"},
      {"service", "true", "false", "$a/bi_inactive.wav"},
      {"", "false", "true", "$m/bi_gong1.wav"},
      {"other", "true", "false", "$m/bi_gong2.wav"},
  };
  int const caller = make_account(a, "100");
  int n = 0;
  for (auto const& r : rows) {
    SCOPED_TRACE(std::string(r.sound) + " from " + r.before);
    std::string const name = "70" + std::to_string(++n);
    int const flag = make_flag(a, name.c_str(),
                               {{"allow_ext", "**"}, {"sound", r.sound}, {"state", r.before}});
    int const call = call_flag(flag, caller);
    srvflag_new_call(call);
    EXPECT_EQ(flag_column(flag, "state"), r.after);
    EXPECT_EQ(cobj(call, "is"), std::string(r.after) == "true" ? "on" : "off");
    EXPECT_EQ(cobj(call, "if"), r.prompt);
    EXPECT_EQ(cobj(call, "state"), "connected");
    EXPECT_EQ(requests(), std::vector<std::string>{std::string("200 ") + r.prompt + " 1"});
    // The flag's watchers hear of its call object becoming connected,
    // once; the toggle itself adds no notice.
    std::vector<int> const noticed = notices();
    EXPECT_EQ(std::count(noticed.begin(), noticed.end(), flag), 1);
    srvflag_on_eof(call);
    EXPECT_EQ(requests(), std::vector<std::string>{busy});
  }
}

TEST_F(flag_calls, allow_ext_patterns_match_the_calling_extension) {
  int const flag = make_flag(a, "700", {{"allow_ext", "9 1*"}, {"pin", "1234"}});
  struct row {
    int caller;
    char const* is;
    char const* state;
  } const rows[] = {{make_account(a, "15"), "on", "true"},
                    {make_account(a, "25"), "pin", "true"},
                    {0, "pin", "true"}};
  for (auto const& r : rows) {
    int const call = call_flag(flag, r.caller);
    srvflag_new_call(call);
    EXPECT_EQ(cobj(call, "is"), r.is);
    EXPECT_EQ(flag_column(flag, "state"), r.state);
  }
}

TEST_F(flag_calls, without_a_pin_a_refused_caller_hears_the_permission_prompt) {
  int const flag = make_flag(a, "700", {{"allow_ext", ""}, {"state", "false"}});
  int const call = call_flag(flag, make_account(a, "100"));
  srvflag_new_call(call);
  EXPECT_EQ(cobj(call, "is"), "invalid");
  EXPECT_EQ(requests(), std::vector<std::string>{"200 $a/ex_permission.wav 1"});
  srvflag_on_dtmf(call, "1");  // ignored
  EXPECT_TRUE(requests().empty());
  srvflag_on_eof(call);
  EXPECT_EQ(requests(), std::vector<std::string>{busy});
  EXPECT_EQ(flag_column(flag, "state"), "false");
}

TEST_F(flag_calls, the_pin_dialog) {
  int const flag = make_flag(a, "700", {{"pin", "1234"}, {"sound", "night"}, {"state", "false"}});
  int const call = call_flag(flag, make_account(a, "100"));
  srvflag_new_call(call);
  EXPECT_EQ(requests(), std::vector<std::string>{pin_prompt});

  // The first key stops the prompt; a wrong fourth key plays "wrong".
  srvflag_on_dtmf(call, "1");
  EXPECT_EQ(requests(), std::vector<std::string>{stop});
  for (char const* key : {"2", "3"}) srvflag_on_dtmf(call, key);
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(cobj(call, "i1"), "123");
  srvflag_on_dtmf(call, "5");
  EXPECT_EQ(cobj(call, "is"), "wrong");
  EXPECT_EQ(cobj(call, "i1"), "");
  EXPECT_EQ(requests(), std::vector<std::string>{wrong_prompt});

  // A key during that prompt stops it and is the first digit of the next
  // attempt; the PIN prompt is not played again.
  srvflag_on_dtmf(call, "1");
  EXPECT_EQ(requests(), std::vector<std::string>{stop});
  EXPECT_EQ(cobj(call, "is"), "pin");
  EXPECT_EQ(cobj(call, "i1"), "1");
  for (char const* key : {"2", "3"}) srvflag_on_dtmf(call, key);
  EXPECT_EQ(flag_column(flag, "state"), "false");
  srvflag_on_dtmf(call, "4");
  EXPECT_EQ(flag_column(flag, "state"), "true");
  EXPECT_EQ(cobj(call, "is"), "on");
  EXPECT_EQ(requests(), std::vector<std::string>{"200 $a/bi_night_on.wav 1"});
  srvflag_on_dtmf(call, "9");  // ignored after the toggle
  EXPECT_TRUE(requests().empty());
  srvflag_on_eof(call);
  EXPECT_EQ(requests(), std::vector<std::string>{busy});
}

TEST_F(flag_calls, the_wrong_prompt_ends_in_the_pin_prompt_and_silence_ends_the_call) {
  int const flag = make_flag(a, "700", {{"pin", "1234"}});
  int const call = call_flag(flag, make_account(a, "100"));
  srvflag_new_call(call);
  for (char const* key : {"9", "9", "9", "9"}) srvflag_on_dtmf(call, key);
  EXPECT_EQ(requests(), (std::vector<std::string>{pin_prompt, stop, wrong_prompt}));
  srvflag_on_eof(call);  // end of "wrong": the PIN prompt again
  EXPECT_EQ(cobj(call, "is"), "pin");
  EXPECT_EQ(requests(), std::vector<std::string>{pin_prompt});
  srvflag_on_eof(call);  // the PIN prompt ran out without a key
  EXPECT_EQ(requests(), std::vector<std::string>{busy});
  EXPECT_EQ(flag_column(flag, "state"), "");
}

TEST_F(flag_calls, a_one_digit_pin_typed_during_the_wrong_prompt_counts) {
  int const flag = make_flag(a, "700", {{"pin", "7"}, {"state", "true"}});
  int const call = call_flag(flag, make_account(a, "100"));
  srvflag_new_call(call);
  srvflag_on_dtmf(call, "3");
  EXPECT_EQ(cobj(call, "is"), "wrong");
  srvflag_on_dtmf(call, "7");
  EXPECT_EQ(cobj(call, "is"), "off");
  EXPECT_EQ(flag_column(flag, "state"), "false");
}

TEST_F(flag_calls, a_clock_flag_plays_unavailable_and_changes_nothing) {
  int const flag = make_flag(a, "700", {{"mode", "clock"}, {"allow_ext", "**"}, {"state", "true"}});
  int const call = call_flag(flag, make_account(a, "100"));
  srvflag_new_call(call);
  EXPECT_EQ(flag_column(flag, "state"), "true");
  EXPECT_EQ(cobj(call, "is"), "");
  EXPECT_EQ(requests(), std::vector<std::string>{"200 $a/code_unavailable.wav 1"});
  srvflag_on_eof(call);
  EXPECT_EQ(requests(), std::vector<std::string>{busy});
  EXPECT_EQ(flag_column(flag, "state"), "true");
}

TEST_F(flag_calls, other_legs_are_refused_and_a_removed_call_stays_removed) {
  int const flag = make_flag(a, "700", {{"allow_ext", "**"}});
  int const call = call_flag(flag, make_account(a, "100"));
  add_leg(call, "d2", "sip-2@host");
  clear_call_standin_calls();
  srvflag_new_call(call);
  auto const r = calls("SetDialogState|");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].rfind("SetDialogState|d2|486|Busy Here|", 0), 0u) << r[0];
  EXPECT_EQ(cobj(call, "is"), "on");
  // A call object that is gone is not brought back.
  {
    srvflag gone(call);
    gone.is = "pin";
    tables::cobjs.delete_row(call);
  }
  EXPECT_FALSE(tables::cobjs.has_row(call));
}

}  // namespace
}  // namespace vantrel
