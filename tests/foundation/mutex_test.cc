// Traced mutexes (ring, ownership checks, reports to mutex.txt) and
// semaphores.

#include "foundation/mutex.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

// Runs each test in a fresh working folder so that mutex.txt is its own.
class mutex_report : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vantrel-mutex-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    single_threaded = 0;
    mutex_lock_timeout = 15000;
  }
  std::string report() {
    std::ifstream in(dir_ + "/mutex.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
  std::filesystem::path old_;
};

TEST_F(mutex_report, nested_locks_record_depths_and_clear_the_owner) {
  mutex m;
  m.lock("a", 1);
  m.lock("b", 2);
  m.lock("c", 3);
  EXPECT_TRUE(m.owned_by_caller());
  m.unlock("d", 4);
  m.unlock("e", 5);
  EXPECT_TRUE(m.owned_by_caller());
  m.unlock("f", 6);
  EXPECT_FALSE(m.owned_by_caller());
  int want[] = {0, 1, 2, 3, 2, 1};  // newest first
  ASSERT_EQ(m.trace_count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.trace_depth(i), want[i]);
  EXPECT_STREQ(m.trace_name(0), "f");
  EXPECT_EQ(m.trace_line(5), 1);
  EXPECT_EQ(report(), "");  // a used and released mutex is destroyed silently
}

TEST_F(mutex_report, ring_keeps_the_last_16_operations) {
  mutex m;
  m.set_name("test_mutex");
  for (int i = 0; i < 9; ++i) {
    m.lock("op", i * 2);
    if (i < 8) m.unlock("op", i * 2 + 1);
  }
  // 17 operations; the newest is a lock at depth 1.
  ASSERT_EQ(m.trace_count(), 16);
  EXPECT_EQ(m.trace_line(0), 16);
  EXPECT_EQ(m.trace_line(15), 1);
  m.report("Must own", "checker");
  std::string r = report();
  EXPECT_EQ(r.substr(0, r.find("  [")), "Must own: checker\r\nName: test_mutex\r\n");
  EXPECT_NE(r.find("  [1] op:16\r\n  [0] op:15\r\n"), std::string::npos);
  int lines = 0;
  for (size_t p = r.find("  ["); p != std::string::npos; p = r.find("  [", p + 1)) ++lines;
  EXPECT_EQ(lines, 16);
  m.unlock("op", 17);
}

TEST_F(mutex_report, start_up_mode_records_and_locks_nothing) {
  mutex m;
  single_threaded = 1;
  m.lock("x", 1);
  m.lock("x", 2);
  m.unlock("x", 3);
  single_threaded = 0;
  EXPECT_EQ(m.trace_count(), 0);
  EXPECT_TRUE(m.try_lock_plain());  // nothing was held
  m.unlock_plain();
}

TEST_F(mutex_report, ownership_checks_report_from_other_threads) {
  mutex m;
  m.lock("holder", 10);
  m.lock("holder", 11);
  m.must_own("same_thread", 12);
  EXPECT_EQ(report(), "");
  std::thread([&m] {
    m.must_own("other_thread", 20);
    m.must_not_own("other_thread", 21);
  }).join();
  m.must_not_own("same_thread_not", 13);
  std::string r = report();
  EXPECT_EQ(r.rfind("Must own: other_thread\r\n", 0), 0u);
  EXPECT_NE(r.find("Must not own: same_thread_not\r\n"), std::string::npos);
  EXPECT_EQ(r.find("Must not own: other_thread"), std::string::npos);
  m.unlock("holder", 14);
  m.unlock("holder", 15);
}

// The report reads the ring without the lock while another thread holds
// it, and the stray unlock below is the fault being reported: both are
// races by design, so ThreadSanitizer builds skip these two.
#if VANTREL_THREAD_SANITIZER
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "deliberate racy diagnostics"
#else
#define SKIP_UNDER_TSAN() (void)0
#endif

TEST_F(mutex_report, held_past_the_limit_reports_and_then_waits) {
  SKIP_UNDER_TSAN();
  mutex_lock_timeout = 50;
  mutex m;
  m.lock("long_holder", 1);
  std::thread waiter([&m] {
    m.lock("waiter", 2);
    m.unlock("waiter", 3);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  m.unlock("long_holder", 4);
  waiter.join();
  std::string r = report();
  EXPECT_EQ(r.rfind("Locking the mutex timed out: waiter\r\n", 0), 0u) << r;
  EXPECT_NE(r.find("  [1] long_holder:1\r\n"), std::string::npos);
}

TEST_F(mutex_report, destroyed_while_held_and_unlock_without_lock) {
  SKIP_UNDER_TSAN();
  {
    mutex m;
    m.lock("f", 1);
    m.set_debug(1);
    // Leave it held: the destructor reports. Release the system lock by hand
    // so that destroying it is well defined.
    m.unlock_plain();
  }
  std::string r = report();
  EXPECT_EQ(r.rfind("Alert: Destructor called when mutex still locked\r\n  [1] f:1\r\n", 0), 0u)
      << r;
  mutex fresh;
  fresh.unlock("stray", 9);
  EXPECT_NE(report().find("Unlocking without previous locking: stray\r\n"), std::string::npos);
}

// A thread asleep on the lock gets it when the holder yields between two
// pieces of work after its slice; a holder that has the lock twice cannot
// let it go, so the waiter goes on only after the last unlock; within the
// slice the holder keeps it.
TEST(mutex_hand_off, a_sleeping_waiter_gets_the_lock_at_a_yield_unless_held_twice) {
  for (int depth : {1, 2}) {
    mutex m;
    for (int i = 0; i < depth; ++i) m.lock("holder", 1);
    std::atomic<int> state{0};
    std::thread waiter([&] {
      state = 1;
      m.lock("waiter", 2);
      state = 2;
      m.unlock("waiter", 3);
    });
    // Each round gives the waiter time to fall asleep on the lock first.
    for (int round = 0; round < 200 && state != 2; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(depth == 1 ? 10 : 1));
      timespec long_ago = {0, 0};
      m.yield_to_waiter("holder", 4, long_ago, 2);
      if (depth == 2 && round == 50) break;
    }
    EXPECT_TRUE(m.owned_by_caller()) << depth;
    EXPECT_EQ(state.load(), depth == 1 ? 2 : 1) << depth;
    for (int i = 0; i < depth; ++i) m.unlock("holder", 5);
    waiter.join();
    EXPECT_EQ(state.load(), 2);
  }
  mutex m;
  m.lock("holder", 6);
  std::atomic<int> state{0};
  std::thread waiter([&] {
    state = 1;
    m.lock("waiter", 7);
    state = 2;
    m.unlock("waiter", 8);
  });
  while (state == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  timespec const before = now;
  m.yield_to_waiter("holder", 9, now, 60000);
  EXPECT_EQ(state.load(), 1);
  EXPECT_EQ(now.tv_sec, before.tv_sec);
  EXPECT_EQ(now.tv_nsec, before.tv_nsec);
  m.unlock("holder", 10);
  waiter.join();
}

// The release hook runs after the last unlock of a nested hold only, with
// the mutex already free (another thread could take it), once per release,
// and not at all once removed.
std::atomic<int> releases{0};
mutex* released_mutex = nullptr;
std::atomic<int> free_at_release{0};

void count_release() {
  releases++;
  // Asked from another thread: the caller's own try would pass while it
  // still held the (recursive) mutex.
  std::thread other([] {
    if (!released_mutex->try_lock_plain()) return;
    free_at_release++;
    released_mutex->unlock_plain();
  });
  other.join();
}

TEST(mutex_release_hook, runs_after_the_last_unlock_only) {
  mutex m;
  released_mutex = &m;
  releases = 0;
  free_at_release = 0;
  m.set_release_hook(count_release);
  m.lock("outer", 1);
  m.lock("inner", 2);
  m.unlock("inner", 3);
  EXPECT_EQ(releases.load(), 0);
  m.unlock("outer", 4);
  EXPECT_EQ(releases.load(), 1);
  EXPECT_EQ(free_at_release.load(), 1);
  m.lock("again", 5);
  m.unlock("again", 6);
  EXPECT_EQ(releases.load(), 2);
  m.set_release_hook(nullptr);
  m.lock("none", 7);
  m.unlock("none", 8);
  EXPECT_EQ(releases.load(), 2);
}

// The wake hook runs at the last unlock of a nested hold, before the
// release hook, and at a yield once the slice is over, while still held:
// what waits for the work done under the mutex is woken before the
// release hook's system calls.
std::vector<std::string> hook_calls;
mutex* hooked_mutex = nullptr;

TEST(mutex_wake_hook, runs_before_the_release_hook_and_when_a_slice_is_over) {
  mutex m;
  hooked_mutex = &m;
  hook_calls.clear();
  m.set_wake_hook([] { hook_calls.push_back(hooked_mutex->owned_by_caller() ? "wake held" : "wake"); });
  m.set_release_hook([] { hook_calls.push_back("release"); });
  m.lock("outer", 1);
  m.lock("inner", 2);
  m.unlock("inner", 3);
  EXPECT_TRUE(hook_calls.empty());
  m.unlock("outer", 4);
  EXPECT_EQ(hook_calls, (std::vector<std::string>{"wake", "release"}));

  // At a yield: not within the slice; once it is over, while still held.
  hook_calls.clear();
  m.lock("holder", 5);
  timespec since;
  clock_gettime(CLOCK_MONOTONIC, &since);
  m.yield_to_waiter("holder", 6, since, 60000);
  EXPECT_TRUE(hook_calls.empty());
  since.tv_sec -= 1;
  m.yield_to_waiter("holder", 7, since, 1);
  ASSERT_FALSE(hook_calls.empty());
  EXPECT_EQ(hook_calls.front(), "wake held");
  EXPECT_TRUE(m.owned_by_caller());
  hook_calls.clear();
  m.unlock("holder", 8);
  EXPECT_EQ(hook_calls, (std::vector<std::string>{"wake", "release"}));
  m.set_wake_hook(nullptr);
  m.set_release_hook(nullptr);
}

TEST(semaphore, signals_are_counted_and_waits_time_out) {
  semaphore s;
  EXPECT_EQ(s.wait(0), 1);
  s.signal();
  s.signal();
  EXPECT_EQ(s.wait(0), 2);
  EXPECT_EQ(s.wait(), 2);
  EXPECT_EQ(s.wait(20), 1);
  auto t0 = std::chrono::steady_clock::now();
  std::thread([h = s.get_handle()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    signal_semaphore_handle(h);
  }).detach();
  EXPECT_EQ(s.wait(static_cast<uint32_t>(-1)), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST(semaphore, handles_grow_and_dead_handles_are_ignored) {
  int dead;
  {
    semaphore a;
    dead = a.get_handle();
  }
  semaphore b, c;
  int hb = b.get_handle();
  c.signal();
  EXPECT_EQ(c.get_handle(), hb + 1);
  EXPECT_GT(hb, dead);
  signal_semaphore_handle(dead);  // nothing happens
  EXPECT_EQ(b.wait(0), 1);
}

}  // namespace
}  // namespace vantrel
