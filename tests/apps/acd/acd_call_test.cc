// The queue call object: write-back of changed columns only, the queue
// state with its record phase, music levels, the ring time-out, the music
// on hold and the hold test.
#include "apps/acd/acd_call.h"

#include "tests/apps/acd/acd_fixture.h"

namespace vantrel::testing_acd {
namespace {

class acd_call : public acd_test {
 protected:
  void SetUp() override {
    acd_test::SetUp();
    call = make_queue_call(queue);
  }
  std::string column(char const* name) const { return s(tables::cobjs.get(call, name)); }
  int call = 0;
};

TEST_F(acd_call, loads_the_row_and_writes_back_only_changed_columns) {
  tables::cobjs.set(call, "is", "waiting");
  tables::cobjs.set(call, "if", "kept");
  tables::cobjs.set(call, "i1", "1 2");
  tables::cobjs.set(call, "i4", "007");
  tables::cobjs.set(call, "i5", "x", true);
  {
    acd q(call, 0);
    EXPECT_EQ(s(q.dialog), "d1");
    EXPECT_EQ(q.leg, primary_leg(call));
    EXPECT_EQ(q.account, queue);
    EXPECT_EQ(q.domain, a);
    EXPECT_EQ(q.i4, 7);
    EXPECT_EQ(q.i5, 0);
    q.i1 = "2 1";
    q.i3 = str(decimal(ext202));
    q.i4 = 7;  // the same value as loaded: "007" stays
    // Another writer changes a column this object leaves alone.
    tables::cobjs.set(call, "is", "ringing");
    tables::cobjs.set(call, "i2", "other");
  }
  EXPECT_EQ(column("is"), "ringing");
  EXPECT_EQ(column("i2"), "other");
  EXPECT_EQ(column("if"), "kept");
  EXPECT_EQ(column("i1"), "2 1");
  EXPECT_EQ(column("i3"), s(decimal(ext202)));
  EXPECT_EQ(column("i4"), "007");
  EXPECT_EQ(column("i5"), "x");

  // Numbers are stored as decimal text when they change.
  {
    acd q(call, 0);
    q.i5 = 12;
  }
  EXPECT_EQ(column("i5"), "12");
}

TEST_F(acd_call, a_detached_object_or_a_removed_row_writes_nothing) {
  {
    acd q(call, 0);
    q.is = "waiting";
    q.detach();
  }
  EXPECT_EQ(column("is"), "");
  {
    acd q(call, 0);
    q.is = "waiting";
    tables::cobjs.delete_row(call);
  }
  EXPECT_FALSE(tables::cobjs.has_row(call));
}

TEST_F(acd_call, state_changes_move_the_record_phase_and_send_the_notice) {
  struct {
    char const* state;
    char const* phase;
  } const cases[] = {
      {"init", "dw"},      {"waiting", "dw"}, {"next", "dw"},      {"ringing", "dr"},
      {"connected", "dt"}, {"obs", "dw"},     {"obc", "dt"},       {"obp", "dw"},
      {"rejecting", "dw"},
  };
  for (auto const& c : cases) {
    tables::cobjs.set(call, "is", "");
    tables::cobjs.set(call, "st", "");
    acd q(call, 0);
    take_log();
    acd_set_state(q, c.state);
    EXPECT_EQ(s(q.is), c.state);
    EXPECT_EQ(column("st"), c.phase) << c.state;
    EXPECT_TRUE(testing_config::logged("Call state for call object " + s(decimal(call))))
        << c.state;
  }
  // The current state again: no notice, the phase stays.
  tables::cobjs.set(call, "is", "ringing");
  tables::cobjs.set(call, "st", "dw");
  acd q(call, 0);
  take_log();
  acd_set_state(q, "ringing");
  EXPECT_EQ(column("st"), "dw");
  EXPECT_FALSE(testing_config::logged("Call state for call object"));
  EXPECT_EQ(column("is"), "ringing");
}

TEST_F(acd_call, muting_levels) {
  struct {
    char const* muting;
    int level;
  } const cases[] = {
      {"50", 32768}, {"33", 21626}, {"", 8192}, {"0", 0}, {"x", 0}, {"100", 65536},
      // Computed in 64 bits and clamped to the int range.
      {"99999999", 2147483647}, {"-99999999", -2147483647 - 1},
  };
  for (auto const& c : cases) {
    set_queue(queue, "muting", c.muting);
    acd const q(call, 0);
    EXPECT_EQ(acd_muting_level(q), c.level) << c.muting;
  }
}

TEST_F(acd_call, ring_timeout_arms_user_and_cancels_the_announcements_under_ringback) {
  struct {
    char const* timeout;
    char const* ringback;
    std::vector<std::string> posted;  // Arg1=Expires of each SetDialogTimeout
  } const cases[] = {
      {"20", "", {"user=20000", "mute=", "prompt="}},
      {"abc", "", {"mute=", "prompt="}},
      {"", "true", {"mute=", "prompt="}},
      {"20", "false", {"user=20000"}},
      {"abc", "false", {}},
      {"3000000", "false", {"user=2147483647"}},
  };
  for (auto const& c : cases) {
    set_queue(queue, "timeout", c.timeout);
    set_queue(queue, "ringback", c.ringback);
    acd const q(call, 0);
    acd_set_ring_timeout(q);
    std::vector<std::string> got;
    for (auto const& p : take_posted()) {
      EXPECT_EQ(p.name, "SetDialogTimeout");
      EXPECT_EQ(p.text("CallID"), "d1");
      EXPECT_EQ(p.has("Expires"), !p.text("Expires").empty());
      got.push_back(p.text("Arg1") + "=" + p.text("Expires"));
    }
    EXPECT_EQ(got, c.posted) << c.timeout << "/" << c.ringback;
  }
}

TEST_F(acd_call, music_on_hold_takes_the_queue_row_of_its_own_domain_only) {
  int const own = tables::mohs.create_row(false);
  tables::mohs.set(own, "string", "file:own.wav");
  tables::mohs.set(own, "domain", decimal(a), true);
  int const shared = tables::mohs.create_row(false);
  tables::mohs.set(shared, "string", "file:shared.wav", true);
  int const foreign = tables::mohs.create_row(false);
  tables::mohs.set(foreign, "string", "file:foreign.wav");
  tables::mohs.set(foreign, "domain", decimal(b), true);
  int const domain_music = tables::mohs.create_row(false);
  tables::mohs.set(domain_music, "string", "file:domain.wav");
  tables::mohs.set(domain_music, "domain", decimal(a), true);
  tables::domains.set(a, "moh", decimal(domain_music), true);
  struct {
    int row;
    char const* music;
  } const cases[] = {
      {own, "file:own.wav"},
      {shared, "file:shared.wav"},
      {foreign, "file:domain.wav"},
      {0, "file:domain.wav"},
      {9999, "file:domain.wav"},
  };
  for (auto const& c : cases) {
    set_queue(queue, "moh", c.row ? decimal(c.row).c_str() : "");
    if (c.row == 9999) set_queue(queue, "moh", "9999");
    acd const q(call, 0);
    EXPECT_EQ(s(acd_music_on_hold(q)), c.music) << c.row;
    EXPECT_EQ(s(acd_event_music_on_hold(call)), c.music);
  }
}

TEST_F(acd_call, hold_is_allowed_only_while_connected) {
  for (char const* state : {"init", "waiting", "next", "ringing", "rejecting", "obc", ""}) {
    tables::cobjs.set(call, "is", state);
    EXPECT_EQ(acd_event_hold_allowed(call), 0) << state;
  }
  tables::cobjs.set(call, "is", "connected");
  EXPECT_EQ(acd_event_hold_allowed(call), 1);
}

TEST_F(acd_call, answers_ringing_and_connect_on_ivr) {
  acd const q(call, 0);
  acd_answer_call(q, "$a/welcome.wav", 0);
  acd_answer_call(q, "", 1);
  int const agent_leg = add_leg(call, "d2", "c2@x", ext202);
  EXPECT_EQ(acd_answer_leg(q, agent_leg, "$a/pb_call_next.wav"), 1);
  auto const posted = take_posted();
  ASSERT_EQ(posted.size(), 3u);
  struct {
    char const* call_id;
    char const* loop;
    char const* alert;
  } const expected[] = {{"d1", "false", "true"}, {"d1", "true", "false"}, {"d2", "false", "true"}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(posted[i].name, "SetDialogState");
    EXPECT_EQ(posted[i].text("CallID"), expected[i].call_id);
    EXPECT_EQ(posted[i].text("StateCode"), "200");
    EXPECT_EQ(posted[i].text("StateReason"), "Ok");
    EXPECT_EQ(posted[i].text("PlayLoop"), expected[i].loop);
    EXPECT_EQ(posted[i].text("PlayAlert"), expected[i].alert);
  }
  EXPECT_EQ(s(tables::legs.get(primary_leg(call), "state")), "connected");

  acd_event_on_ringing(call);
  EXPECT_EQ(column("state"), "alerting");
  set_queue(queue, "contyp", "always");
  acd_connect_on_ivr(q);
  EXPECT_EQ(column("state"), "alerting");
  set_queue(queue, "contyp", "ivr");
  acd_connect_on_ivr(q);
  EXPECT_EQ(column("state"), "connected");
}

}  // namespace
}  // namespace vantrel::testing_acd
