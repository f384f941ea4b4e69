// Dispatch of end of playback, time-outs, hang-ups and send codecs to the
// application that owns the call, and the prepaid charging step.

#include "call_control/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "call_control/hangup.h"
#include "tests/call_control/dispatch_fixture.h"

namespace vantrel::testing_calls {
namespace {

bool contains(std::vector<std::string> const& lines, std::string const& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool any_starts_with(std::vector<std::string> const& lines, std::string const& prefix) {
  for (auto const& l : lines) {
    if (l.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// What each application type hears of each event; "" drops the event,
// "486" ends the whole call with 486 "Busy Here".
struct dispatch_row {
  char const* type;
  char const* eof_primary;
  char const* eof_other;
  char const* timeout;  // on the primary leg, Arg1 "t1", Arg2 "x"
  char const* hangup;   // of the second leg
};

dispatch_row const dispatch_rows[] = {
    {"attendant", "attendant_on_eof|{C}", "attendant_on_called_leg_eof|{C}|eof(11)",
     "attendant_on_timeout|{C}|t1|x", "attendant_on_hangup|{C}|{O}|{P}"},
    {"acd", "acd_on_eof|{C}", "acd_on_agent_leg_eof|{C}|eof(11)", "acd_on_timeout|{C}|t1|x",
     "acd_on_hangup|{C}|{O}|{P}"},
    {"conference", "conference_prompt_end|{C}", "", "", "conference_hangup|{C}"},
    {"caller", "caller_prompt_end|{C}", "", "caller_timeout|{C}|t1|x|{P}", "486"},
    {"hunt", "hunt_on_eof|{C}", "hunt_on_member_leg_eof|{C}|eof(11)", "hunt_on_timeout|{C}|t1|x",
     "hunt_hangup|{C}|{O}|{P}"},
    {"hoot", "hoot_on_eof|{C}", "hoot_on_member_leg_eof|{C}|{O}", "hoot_on_timeout|{C}|{P}|t1|x",
     "hoot_on_hangup|{C}|{O}|{P}"},
    {"mailbox", "mailbox_on_eof|{C}", "", "mailbox_on_timeout|{C}|t1|x", "mailbox_on_hangup|{C}"},
    {"orbit", "orbit_on_eof|{C}", "", "orbit_on_timeout|{C}|t1|x", "orbit_on_hangup|{C}"},
    {"starcode", "starcode_on_eof|{C}", "", "", "starcode_on_hangup|{C}|{O}|{P}"},
    {"extcall", "extcall_on_eof|{C}", "", "extcall_on_timeout|{C}|t1|x|{P}",
     "extcall_on_hangup|{C}|{O}|{P}"},
    {"srvflag", "srvflag_on_eof|{C}", "", "", "486"},
    {"ivrnode", "ivrnode_on_eof|{C}", "", "ivrnode_on_timeout|{C}|t1|x", "486"},
    // Outside the twelve: like a type without entries.
    {"bogus", "", "", "", "486"},
    {"", "", "", "", "486"},
};

TEST_F(dispatch_test, every_type_and_event_reaches_its_handler) {
  for (auto const& row : dispatch_rows) {
    SCOPED_TRACE(row.type);
    make_typed_call(row.type);
    auto expect_one = [this](char const* expected) {
      auto const got = handled();
      if (*expected == 0) {
        EXPECT_TRUE(got.empty()) << got.front();
      } else {
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], expand(expected));
      }
      clear_call_standin_calls();
    };
    handle_dialog_eof({.call_id = "10", .file = "f.wav"});
    expect_one(row.eof_primary);
    handle_dialog_eof({.call_id = "11", .file = "f.wav"});
    expect_one(row.eof_other);
    handle_dialog_timeout({.call_id = "10", .timer_name = "t1", .timer_arg = "x"});
    expect_one(row.timeout);

    handle_dialog_hangup({.call_id = "11", .reason = "bye", .report = "r"});
    auto const all = calls();
    if (std::string(row.hangup) == "486") {
      EXPECT_TRUE(handled().empty());
      // The whole call is ended: the primary leg gets the 486 too.
      EXPECT_TRUE(any_starts_with(all, "SetDialogState|10|486|Busy Here"));
      EXPECT_EQ(tables::legs.get(primary, "state"), "terminated");
    } else {
      ASSERT_EQ(handled().size(), 1u);
      EXPECT_EQ(handled()[0], expand(row.hangup));
      EXPECT_FALSE(any_starts_with(all, "SetDialogState"));
    }
    // The ended leg's row is gone either way.
    EXPECT_FALSE(tables::legs.has_row(other));
    tables::legs.clear();
    tables::cobjs.clear();
    clear_call_standin_calls();
  }
}

TEST_F(dispatch_test, an_empty_table_drops_events_but_a_hangup_ends_the_call) {
  call_event_hook.reset();
  make_typed_call("attendant");
  handle_dialog_eof({.call_id = "10"});
  handle_dialog_timeout({.call_id = "10", .timer_name = "max_call_duration"});
  EXPECT_TRUE(calls().empty());
  handle_dialog_hangup({.call_id = "10", .reason = "bye"});
  EXPECT_TRUE(contains(calls(), "SetDialogState|11|486|Busy Here||0|0|0|||0"))
      << ::testing::PrintToString(calls());
  EXPECT_FALSE(tables::legs.has_row(primary));
  EXPECT_EQ(tables::legs.get(other, "state"), "terminated");
}

TEST_F(dispatch_test, a_leg_ended_by_call_control_is_removed_without_telling_the_application) {
  make_typed_call("attendant");
  hangup_leg(call, other, 487, "Request Terminated");
  clear_call_standin_calls();
  handle_dialog_hangup({.call_id = "11"});
  EXPECT_TRUE(handled().empty());
  EXPECT_FALSE(any_starts_with(calls(), "SetDialogState"));
  EXPECT_FALSE(tables::legs.has_row(other));
  EXPECT_TRUE(tables::legs.has_row(primary));
}

TEST_F(dispatch_test, listeners_are_detached_and_listening_calls_end_first) {
  make_typed_call("attendant");
  // A second call whose leg listens to the primary leg of the first.
  int const spy_call = make_call(a, "spy@host");
  tables::cobjs.set(spy_call, "type", "starcode");
  int const spy = add_leg(spy_call, "20", "sip-spy@host", ext202);
  tables::legs.set(spy, "listener", decimal(primary));
  tables::legs.set(spy, "tap", "listen");
  take_posted();

  // The listening leg hangs up: it leaves the leg it listened to.
  handle_dialog_hangup({.call_id = "20"});
  auto const posted = take_posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, "SetListener");
  EXPECT_EQ(posted[0].text("CallID"), "10");
  EXPECT_EQ(posted[0].text("Sub"), "20");
  EXPECT_FALSE(posted[0].has("Add"));

  // The listened leg hangs up: the listening call ends before the
  // application hears of the hangup.
  int const spy_call2 = make_call(a, "spy2@host");
  tables::cobjs.set(spy_call2, "type", "starcode");
  int const spy2 = add_leg(spy_call2, "21", "sip-spy2@host");
  tables::legs.set(spy2, "listener", decimal(primary));
  tables::legs.set(spy2, "tap", "barge");
  clear_call_standin_calls();
  handle_dialog_hangup({.call_id = "10"});
  auto const order = calls();
  auto const ended =
      std::find(order.begin(), order.end(), "SetDialogState|21|486|Busy Here||0|0|0|||0");
  auto const told =
      std::find(order.begin(), order.end(), expand("app:attendant_on_hangup|{C}|{P}|{P}"));
  ASSERT_NE(ended, order.end()) << ::testing::PrintToString(order);
  ASSERT_NE(told, order.end());
  EXPECT_LT(ended - order.begin(), told - order.begin());
  // "barge" is no listen tap: nothing to detach.
  EXPECT_TRUE(take_posted().empty());
}

TEST_F(dispatch_test, unknown_dialogs_are_logged_with_their_category_and_level) {
  struct row {
    void (*fire)();
    char const* line;
    int category;
    int level;
  } const rows[] = {
      {[] { handle_dialog_eof({.call_id = "99"}); }, "EOF: Call 99 not found", log_sip, 8},
      {[] { handle_dialog_timeout({.call_id = "99", .timer_name = "tocrg"}); },
       "Timeout: Call 99 not found", log_sip, 1},
      {[] { handle_dialog_hangup({.call_id = "99"}); }, "Hangup: Call 99 not found", log_sip, 8},
      {[] { handle_rtp_send_codec({.call_id = "99", .codec = "PCMU"}); },
       "set codec: Call 99 not found", log_sip, 1},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.line);
    for (int c = 0; c < log_category_count; c++) set_log_level(c, str("9"));
    set_log_level(r.category, decimal_text(r.level - 1));
    clear_log();
    r.fire();
    EXPECT_FALSE(contains(testing_config::logged_messages(), r.line));
    set_log_level(r.category, decimal_text(r.level));
    r.fire();
    EXPECT_TRUE(contains(testing_config::logged_messages(), r.line));
  }
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(take_posted().empty());
}

TEST_F(dispatch_test, the_send_codec_is_stored_and_logged) {
  make_typed_call("attendant");
  handle_rtp_send_codec({.call_id = "11", .codec = "PCMA"});
  EXPECT_EQ(tables::legs.get(other, "codec"), "PCMA");
  EXPECT_TRUE(
      contains(testing_config::logged_messages(), "set codec: codec PCMA is set to call-leg 11"));
  EXPECT_TRUE(handled().empty());
}

// ---- prepaid charging ----------------------------------------------------------------

// A credit in cents, with amounts as "d.dd" texts.
int& credit_cents() {
  static int cents = 0;
  return cents;
}
int cents_of(str const& amount) {
  std::string const t(amount.view());
  if (t.empty()) return 0;
  size_t const dot = t.find('.');
  if (dot == std::string::npos) return std::stoi(t) * 100;
  return std::stoi(t.substr(0, dot)) * 100 + std::stoi(t.substr(dot + 1));
}
str amount_of(int cents) {
  char text[32];
  snprintf(text, sizeof text, "%d.%02d", cents / 100, cents % 100);
  return str(text);
}
call_credit_hooks const cents_ledger = {
    .has_enough_credit =
        [](int, str const& amount) { return credit_cents() - cents_of(amount) >= 0 ? 1 : 0; },
    .charge_credit = [](int, str const& amount) { credit_cents() -= cents_of(amount); },
    .add_decimal_amounts = [](str const& x,
                              str const& y) { return amount_of(cents_of(x) + cents_of(y)); },
    .aoc_body =
        [](str const& amount, str const& currency) {
          return str_format("subtotal %s %s", str::arg_str(amount), str::arg_str(currency));
        },
};

class prepaid_test : public dispatch_test {
 protected:
  void SetUp() override {
    dispatch_test::SetUp();
    call_credit_hook.install(cents_ledger);
    make_typed_call("extcall");
    // The outbound trunk leg carries the rate: 0.10 EUR per 2 s, 0.05 up front.
    tables::legs.set(other, "cu", decimal(ext201));
    tables::legs.set(other, "cp", "0.10 EUR");
    tables::legs.set(other, "cd", "2");
    tables::legs.set(other, "cc", "0.05", true);
    take_posted();
  }
  // One interval's time-out, fired on the caller's leg.
  void tick() {
    step_s(2);
    handle_dialog_timeout({.call_id = "10", .timer_name = "tocrg"});
  }
  // The play files posted since the last call ("" when none).
  std::vector<std::string> tones() {
    std::vector<std::string> out;
    for (auto const& p : take_posted()) {
      if (p.name == "SetPlayfile") out.push_back(p.text("PlayFile"));
    }
    return out;
  }
};

TEST_F(prepaid_test, each_interval_is_paid_summed_and_advised) {
  credit_cents() = 100;
  // The answer pays the connection fee and the first interval, quietly.
  charge_call_interval(call, primary, "10", "0.05", 1);
  EXPECT_EQ(credit_cents(), 85);
  EXPECT_EQ(tables::legs.get(other, "cc"), "0.15");
  auto posted = take_posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, "SetDialogTimeout");
  EXPECT_EQ(posted[0].text("CallID"), "10");
  EXPECT_EQ(posted[0].text("Arg1"), "tocrg");
  EXPECT_EQ(posted[0].text("Arg2"), "");
  EXPECT_EQ(posted[0].text("Expires"), "2000");
  EXPECT_EQ(posted[1].name, "SendAOC");
  EXPECT_EQ(posted[1].text("AOC"), "subtotal 0.15 EUR");

  tick();
  EXPECT_EQ(credit_cents(), 75);
  EXPECT_EQ(tables::legs.get(other, "cc"), "0.25");
  posted = take_posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1].text("AOC"), "subtotal 0.25 EUR");
  // No application sees the charging timer.
  EXPECT_TRUE(handled().empty());
}

TEST_F(prepaid_test, out_of_credit_hangs_up_the_call) {
  credit_cents() = 25;
  charge_call_interval(call, primary, "10", "0.05", 1);  // 10 left
  tick();                                                // 0 left
  EXPECT_EQ(credit_cents(), 0);
  take_posted();
  clear_call_standin_calls();
  tick();
  EXPECT_EQ(credit_cents(), 0);
  EXPECT_TRUE(take_posted().empty());
  EXPECT_TRUE(contains(calls(), "SetDialogState|10|486|Busy Here||0|0|0|||0"));
  EXPECT_TRUE(contains(calls(), "SetDialogState|11|486|Busy Here||0|0|0|||0"));
}

TEST_F(prepaid_test, charge_tones_follow_charge_beep) {
  // Credit 0.55: the answer pays 0.15, then 0.10 per tick, 4 ticks; after
  // the fourth no further interval is covered.
  struct row {
    char const* beep;
    std::vector<std::string> per_tick;  // tone names, "" for none
  } const rows[] = {
      {"never", {"", "", "", ""}},
      {"always", {"bi_charge1.wav", "bi_charge1.wav", "bi_charge1.wav", "bi_charge3.wav"}},
      {"", {"", "", "", "bi_charge3.wav"}},
      {"last", {"", "", "", "bi_charge3.wav"}},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.beep);
    tables::domains.set(a, "charge_beep", r.beep, true);
    tables::legs.set(other, "cc", "0.05", true);
    credit_cents() = 55;
    charge_call_interval(call, primary, "10", "0.05", 1);
    EXPECT_TRUE(tones().empty()) << "the answer never beeps";
    for (auto const& expected : r.per_tick) {
      tick();
      auto const played = tones();
      if (expected.empty()) {
        EXPECT_TRUE(played.empty());
      } else {
        ASSERT_EQ(played.size(), 1u);
        EXPECT_NE(played[0].find(expected), std::string::npos) << played[0];
      }
    }
    EXPECT_EQ(credit_cents(), 0);
  }
}

TEST_F(prepaid_test, a_leg_without_interval_is_never_charged) {
  tables::legs.set(other, "cd", "", true);
  credit_cents() = 100;
  tick();
  EXPECT_EQ(credit_cents(), 100);
  EXPECT_TRUE(take_posted().empty());
  EXPECT_TRUE(handled().empty());
}

}  // namespace
}  // namespace vantrel::testing_calls
