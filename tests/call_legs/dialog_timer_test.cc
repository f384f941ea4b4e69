// Named dialog timers on the SIP timer queue run by its own thread, with
// delays of a few milliseconds: one report per timer, the replacement wins,
// a cleared name reports nothing, and no timer of a released port acts on
// the call that reuses its index.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "call_legs/port_life.h"
#include "call_legs/supervision.h"
#include "tests/call_legs/legs_test_util.h"

namespace vantrel {
namespace {

using namespace testing_legs;

class dialog_timers : public legs_fixture {
 protected:
  void SetUp() override {
    legs_fixture::SetUp();
    stop = 0;
    runner = std::thread([this] { sip_timeout_queue.run(&srv_run_mutex, "test timers", stop); });
  }
  void TearDown() override {
    stop = 1;
    sip_timeout_queue.wake();
    runner.join();
    legs_fixture::TearDown();
  }
  // The reports queued within `ms`, collected as they come.
  std::vector<std::string> reports_within(int ms) {
    std::vector<std::string> got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      for (auto& e : events())
        if (e.find("<sns:DialogTimoutReport>") != std::string::npos) got.push_back(e);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
  }
  static void set_timer(int i, int ms, char const* name, char const* argument) {
    set_dialog_timer(port(i), ms, name, argument);
  }

  std::atomic<int> stop{0};
  std::thread runner;
};

TEST_F(dialog_timers, fires_once_and_the_replacement_wins) {
  int i = take("dt");
  set_timer(i, 20, "once", "a1");
  set_timer(i, 20, "swap", "first");
  set_timer(i, 60, "swap", "second");
  set_timer(i, 20, "gone", "x");
  {
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    clear_dialog_timer(port(i), "gone");
  }
  auto got = reports_within(300);
  ASSERT_EQ(got.size(), 2u);
  std::string const index = s(str_format("<Call-ID>%d</Call-ID>", str::arg_int(i))) + gen_of(i);
  EXPECT_NE(got[0].find("<sns:DialogTimoutReport>" + index +
                        "<Arg1>once</Arg1><Arg2>a1</Arg2></sns:DialogTimoutReport>"),
            std::string::npos);
  EXPECT_NE(got[1].find("<Arg1>swap</Arg1><Arg2>second</Arg2>"), std::string::npos);
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  EXPECT_TRUE(port(i).dialog_timers.empty());
}

TEST_F(dialog_timers, timers_of_a_released_port_never_reach_the_next_call) {
  for (int k = 0; k < call_port_count; k++)
    ASSERT_EQ(take(s(str_format("fill%d", str::arg_int(k)))), k);
  int const reused = 7;
  set_timer(reused, 30, "ring", "old");
  {
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    // The old call's maximum duration would strike 30 ms from now.
    port(reused).duration_timer.callback(sip_timeout_queue, ms_to_ns(30),
                                         callback_argument(duration_expired, reused));
  }
  erase_call_port(reused);
  // The new call arms neither a duration nor a dialog timer of its own.
  ctrl_write_setting(setting::max_call_duration, "0");
  ASSERT_EQ(take("new-call"), reused);
  events();
  EXPECT_TRUE(reports_within(150).empty());
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  EXPECT_EQ(port(reused).disconnected, 0);
  EXPECT_EQ(port(reused).state_code, 0);
  EXPECT_EQ(s(port(reused).call_id), "new-call");
}

}  // namespace
}  // namespace vantrel
