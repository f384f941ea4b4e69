// The waiting loop: announcements on a stepped clock, the time-outs, the
// caller's keys and serving the next caller.
#include "apps/acd/waiting_loop.h"

#include <algorithm>

#include "apps/attendant/prompts.h"
#include "call_control/call_records.h"
#include "tests/apps/acd/queue_fixture.h"
#include "tests/fixtures/call_control_recorders.h"

namespace vantrel::testing_acd {
namespace {

class waiting_loop : public queue_test {
 protected:
  void SetUp() override {
    queue_test::SetUp();
    agent = make_agent("41");
    set_queue(queue, "agents", "41");
    set_queue(queue, "all_agents", "41");
    set_queue(queue, "algorithm", "list");
  }
  // Runs the time-out on the call; the posted requests in short form.
  std::vector<std::string> expire(int call, char const* name) {
    take_posted();
    {
      acd q(call, 0);
      acd_on_timeout(q, name);
    }
    return posted_short();
  }
  // The file names of an announcement, without paths.
  static std::string files(std::string const& list) {
    std::string out;
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find(' ', at);
      if (end == std::string::npos) end = list.size();
      std::string word = list.substr(at, end - at);
      if (auto slash = word.rfind('/'); slash != std::string::npos) word = word.substr(slash + 1);
      if (!word.empty()) out += (out.empty() ? "" : " ") + word;
      at = end + 1;
    }
    return out;
  }
  // The next announcement: "mute", 2 s, "prompt"; the files played, or ""
  // when "mute" found nothing to say.
  std::string announce(int call) {
    auto const muted = expire(call, "mute");
    if (muted.empty()) return "";
    EXPECT_EQ(muted.back(), "T prompt=2000");
    step_s(2);
    auto const played = expire(call, "prompt");
    EXPECT_EQ(played.size(), 1u);
    if (played.empty() || played[0].rfind("S 200 Ok|", 0) != 0) return "?";
    return files(played[0].substr(9));
  }
  std::vector<std::string> routed() const {
    std::vector<std::string> out;
    for (auto const& c : call_standin_calls) {
      if (c.rfind("attendant_new_call|", 0) == 0) out.push_back(c.substr(19));
    }
    return out;
  }
  int agent = 0;
};

TEST_F(waiting_loop, recorded_announcements_take_turns) {
  struct {
    std::vector<int> columns;
    std::vector<std::string> heard;
  } const cases[] = {
      {{3}, {"only3.wav", "only3.wav", "only3.wav"}},
      {{2, 5}, {"msg2.wav", "msg5.wav", "msg2.wav", "msg5.wav"}},
      {{9, 1}, {"msg1.wav", "msg9.wav", "msg1.wav"}},
      {{}, {"", ""}},
  };
  for (auto const& c : cases) {
    for (int i = 1; i <= 9; i++) set_queue(queue, ("wavfile" + std::to_string(i)).c_str(), "");
    for (int column : c.columns) {
      std::string const name = "wavfile" + std::to_string(column);
      std::string const file = (c.columns.size() == 1 ? "only" : "msg") + std::to_string(column) + ".wav";
      set_queue(queue, name.c_str(), file.c_str());
    }
    int const call = queued(queue, "waiting");
    for (auto const& heard : c.heard) {
      EXPECT_EQ(announce(call), heard);
      step_s(30);
    }
    if (c.columns.size() == 1) {
      EXPECT_EQ(s(tables::cobjs.get(call, "i1")), "3 0");
    }
  }
}

TEST_F(waiting_loop, position_announcements_follow_the_queue) {
  set_queue(queue, "readpos", "true");
  int const first = queued(queue, "waiting", 60);
  int const second = queued(queue, "next", 50);
  int const call = queued(queue, "waiting", 10);
  EXPECT_EQ(announce(call), "pb_there_are.wav " + files(s(say_number(2))) + " pb_callers_ahead.wav");
  // The same place: no recorded message, so the hold message.
  EXPECT_EQ(announce(call), "pb_hold_wait.wav");
  // With a recorded message it takes its turn while the place stays.
  set_queue(queue, "wavfile4", "news.wav");
  EXPECT_EQ(announce(call), "news.wav");
  tables::cobjs.delete_row(first);
  EXPECT_EQ(announce(call), "pb_one_caller_ahead.wav");
  tables::cobjs.delete_row(second);
  EXPECT_EQ(announce(call), "news.wav");
}

TEST_F(waiting_loop, ringback_suspends_the_loop) {
  set_queue(queue, "wavfile1", "msg1.wav");
  struct {
    char const* state;
    char const* ringback;
    bool runs;
  } const cases[] = {
      {"waiting", "", true}, {"next", "", true}, {"ringing", "", false},
      {"ringing", "true", false}, {"ringing", "false", true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + c.ringback);
    set_queue(queue, "ringback", c.ringback);
    int const call = queued(queue, c.state);
    tables::cobjs.set(call, "i2", "msg1.wav", true);
    EXPECT_EQ(expire(call, "mute").empty(), !c.runs);
    tables::cobjs.set(call, "i2", "msg1.wav", true);
    EXPECT_EQ(expire(call, "prompt").empty(), !c.runs);
  }
}

TEST_F(waiting_loop, ring_and_wait_time_outs_redirect) {
  set_queue(queue, "jump", "*");
  struct {
    char const* timeout;
    char const* state;
    char const* redirect;
    char const* wait_dest;
    bool routed;
    char const* reason;
    bool agent_logged_out;
  } const cases[] = {
      {"user", "ringing", "202", "", true, "rr", true},
      {"user", "ringing", "", "", false, "", true},
      {"wait", "waiting", "", "202", true, "rw", false},
      {"wait", "init", "", "202", true, "rw", false},
      {"wait", "next", "", "202", true, "rw", false},
      {"wait", "ringing", "", "202", false, "", false},
      {"wait", "waiting", "", "", false, "", false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.timeout) + " " + c.state + " " + c.redirect + c.wait_dest);
    set_queue(queue, "agents", "41");
    set_queue(queue, "redirect", c.redirect);
    set_queue(queue, "wait_dest", c.wait_dest);
    int const call = queued(queue, c.state);
    set_call_phase(call, "dw");  // as the queue state opened it
    int const agent_leg = add_leg(call, "d2", "c2@x", agent);
    tables::legs.set(agent_leg, "state", "alerting", true);
    call_standin_calls.clear();
    take_standin_calls();
    take_log();
    requests().clear();
    expire(call, c.timeout);
    std::vector<std::string> const to = routed();
    EXPECT_EQ(to.size(), c.routed ? 1u : 0u);
    if (c.routed && !to.empty()) {
      EXPECT_EQ(to[0].rfind(std::to_string(call) + "|" + s(decimal(ext202)), 0), 0u);
    }
    EXPECT_EQ(s(tables::cobjs.get(call, "tr")), c.reason);
    take_standin_calls();
    bool welcomed = false;
    for (auto const& line : take_reports()) {
      if (line == std::string(c.state) + "|" + c.reason) welcomed = true;
    }
    EXPECT_EQ(welcomed, c.routed);
    // The redirect closed the record phase, which serves the next caller.
    bool served = false;
    for (auto const& line : call_standin_calls) {
      if (line == "acd_next_stage_timer|" + std::to_string(call)) served = true;
    }
    EXPECT_EQ(served, c.routed);
    EXPECT_EQ(queue_value(queue, "agents"), c.agent_logged_out ? "" : "41");
    if (std::string(c.timeout) == "wait" && c.routed) {
      EXPECT_TRUE(has_line(take_log(), "7 ACD: Caller waited too long, redirecting to 202"));
    }
  }
}

TEST_F(waiting_loop, keys_of_the_caller) {
  set_queue(queue, "key5", "202");
  struct {
    bool extension;
    char const* state;
    char const* digits;
    bool routed;
    bool other_hung_up;
    char const* line;
  } const cases[] = {
      {true, "waiting", "5", true, false, ""},
      {false, "waiting", "5", true, false, ""},
      {true, "connected", "5", true, false, ""},
      {false, "connected", "5", false, false,
       "8 ACD: cobj {C}, DTMF 5 received, state connected, ignore it"},
      {true, "waiting", "3", false, false, ""},
      {true, "connected", "#", false, true, ""},
      {false, "waiting", "#", false, false, ""},
      {true, "connected", "55", false, false, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.extension ? "extension " : "outside ") + c.state + " " + c.digits);
    int const call = make_call(a, "k@host");
    tables::cobjs.set(call, "type", "acd");
    tables::cobjs.set(call, "iu", decimal(queue));
    tables::cobjs.set(call, "is", c.state);
    int const primary = add_leg(call, "d1", "c1@x", c.extension ? ext201 : 0);
    tables::cobjs.set(call, "leg", decimal(primary), true);
    add_leg(call, "d2", "c2@x", agent);
    call_standin_calls.clear();
    take_log();
    {
      acd q(call, primary);
      acd_on_dtmf(q, c.digits);
    }
    EXPECT_EQ(routed().size(), c.routed ? 1u : 0u);
    bool hung_up = false;
    for (auto const& line : call_standin_calls) {
      if (line.rfind("SetDialogState|d2|486|Busy Here", 0) == 0) hung_up = true;
    }
    // (a routed call's new owner may end the agent's leg itself)
    if (!c.routed) {
      EXPECT_EQ(hung_up, c.other_hung_up);
    }
    std::string line = c.line;
    if (auto at = line.find("{C}"); at != std::string::npos) line.replace(at, 3, std::to_string(call));
    if (!line.empty()) {
      EXPECT_TRUE(has_line(take_log(), line));
    }
  }
}

TEST_F(waiting_loop, the_end_of_a_call_offers_the_next_caller_at_once) {
  int const ending = queued(queue, "ringing", 40);
  int const waiting = queued(queue, "waiting", 30);
  int const later = queued(queue, "waiting", 20);
  take_posted();
  acd_next_stage_timer(ending);
  EXPECT_EQ(s(tables::cobjs.get(waiting, "is")), "ringing");
  EXPECT_EQ(s(tables::cobjs.get(later, "is")), "waiting");
  auto const posted = posted_short();
  EXPECT_TRUE(std::find(posted.begin(), posted.end(), "StartDialog") != posted.end());
  // Now that call is being offered: the next end offers nobody.
  take_posted();
  acd_next_stage_timer(later);
  EXPECT_TRUE(posted_short().empty());
  // The stage time-out runs further stages only while offered.
  for (auto [state, runs] : {std::pair{"ringing", true}, {"next", true}, {"waiting", false}}) {
    SCOPED_TRACE(state);
    tables::cobjs.set(later, "is", state, true);
    auto const after = expire(later, "next_stage");
    EXPECT_EQ(std::find(after.begin(), after.end(), "T next_stage=5000") != after.end(), runs);
  }
}

}  // namespace
}  // namespace vantrel::testing_acd
