// The control timer thread: hand-offs with delay 0 run there, under
// ctrl_run_mutex; an earlier new entry wakes it; a cancelled one never runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "server/threads.h"

namespace vantrel {
namespace {

std::atomic<int> runs{0};
std::atomic<bool> owned{false};
std::atomic<std::thread::id> ran_on{};

void on_timer() {
  owned = ctrl_run_mutex.owned_by_caller();
  ran_on = std::this_thread::get_id();
  runs++;
}

int cancelled_runs = 0;
void cancelled() { cancelled_runs++; }

bool wait_for_runs(int n) {
  for (int i = 0; i < 500 && runs < n; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return runs >= n;
}

TEST(server_threads, control_timer_thread) {
  // The thread runs for the rest of this test program.
  std::thread(cthread_func).detach();
  timeout later;
  timeout now;
  timeout never;
  // A far entry first, then one due at once: the new earlier entry wakes the
  // thread, which runs it without waiting for the far one.
  later.callback(ctrl_timeout_queue, sec_to_ns(3600), callback_argument(cancelled));
  never.callback(ctrl_timeout_queue, ms_to_ns(300), callback_argument(cancelled));
  now.callback(ctrl_timeout_queue, int64_t{0}, callback_argument(on_timer));
  ASSERT_TRUE(wait_for_runs(1));
  EXPECT_TRUE(owned);
  EXPECT_NE(ran_on.load(), std::this_thread::get_id());
  // Cancelled while the thread waits for it: never run.
  never.clear();
  now.callback(ctrl_timeout_queue, ms_to_ns(500), callback_argument(on_timer));
  ASSERT_TRUE(wait_for_runs(2));
  EXPECT_EQ(cancelled_runs, 0);
  // yield_thread gives the lock away for its time.
  ctrl_run_mutex.lock("test", __LINE__);
  now.callback(ctrl_timeout_queue, int64_t{0}, callback_argument(on_timer));
  yield_thread(200);
  EXPECT_GE(runs.load(), 3);
  ctrl_run_mutex.unlock("test", __LINE__);
  later.clear();
}

}  // namespace
}  // namespace vantrel
