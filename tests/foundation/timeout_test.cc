// Timers: ordering, moving, copying, periodic callbacks on the owner thread,
// and the delay-0 hand-off between threads.
#include "foundation/timeout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

std::mutex record_lock;
std::vector<std::string> fired;

void record(str const& name) {
  std::lock_guard<std::mutex> guard(record_lock);
  fired.emplace_back(name.view());
}

std::vector<std::string> take_fired() {
  std::lock_guard<std::mutex> guard(record_lock);
  std::vector<std::string> out;
  out.swap(fired);
  return out;
}

// Runs every due entry of the queue on the calling thread.
void run_due(timeout_queue& queue) {
  for (int i = 0; i < 1000; i++) {
    rtimestamp now;
    int sequence = 0;
    if (queue.delay(now, sequence, 1) != 0) return;
    queue.next();
  }
}

TEST(timeout, due_order_and_moves) {
  timeout_queue queue;
  timeout a, b, c, d;
  rtimestamp at = rtimestamp::now() + ms_to_ns(-10);
  a.callback(queue, at, callback_argument(record, str("a")));
  b.callback(queue, at, callback_argument(record, str("b")));
  d.callback(queue, ms_to_ns(-5), callback_argument(record, str("d")));  // now: after a, b
  c.callback(queue, at, callback_argument(record, str("c")));            // same time, scheduled later
  EXPECT_EQ(queue.size(), 4);
  // Rescheduling moves: b runs once, behind the others of its new time.
  b.callback(queue, at, callback_argument(record, str("b2")));
  EXPECT_EQ(queue.size(), 4);
  run_due(queue);
  EXPECT_EQ(take_fired(), (std::vector<std::string>{"a", "c", "b2", "d"}));
  EXPECT_FALSE(a.pending());
  EXPECT_EQ(queue.size(), 0);

  // Cleared and future entries do not run.
  a.callback(queue, sec_to_ns(60), callback_argument(record, str("later")));
  b.callback(queue, 0, callback_argument(record, str("cleared")));
  b.clear();
  run_due(queue);
  EXPECT_TRUE(take_fired().empty());
  EXPECT_TRUE(a.pending());
  a.clear();
  a.clear();  // not pending: nothing
  EXPECT_FALSE(a.pending());
}

TEST(timeout, copies_and_assignment_schedule_their_own_entries) {
  timeout_queue queue;
  {
    timeout a;
    a.callback(queue, 0, callback_argument(record, str("x")));
    timeout b(a);
    EXPECT_TRUE(b.pending());
    timeout c, d;
    c.callback(queue, sec_to_ns(100), callback_argument(record, str("c")));
    c = a;  // pending onto pending: one entry each
    d = d;  // self-assignment: nothing
    EXPECT_EQ(queue.size(), 3);
    run_due(queue);
    EXPECT_EQ(take_fired(), (std::vector<std::string>{"x", "x", "x"}));
    // Assigning a non-pending timeout cancels without scheduling.
    c.callback(queue, sec_to_ns(100), callback_argument(record, str("c")));
    c = d;
    EXPECT_FALSE(c.pending());
    a.callback(queue, sec_to_ns(100), callback_argument(record, str("gone")));
  }
  // Destroyed timeouts leave nothing behind.
  EXPECT_EQ(queue.size(), 0);
}

TEST(timeout, seconds_left_rounds_to_the_nearest_second) {
  timeout_queue queue;
  timeout t;
  EXPECT_EQ(t.seconds_left(), 0);
  struct {
    int ms;
    int seconds;
  } cases[] = {{1400, 1}, {1600, 2}, {400, 0}, {10000, 10}};
  for (auto const& c : cases) {
    t.callback(queue, ms_to_ns(c.ms), callback_argument());
    EXPECT_EQ(t.seconds_left(), c.seconds) << c.ms;
  }
  // Thirty days (a remembered web log-in): beyond what milliseconds in an
  // int can count.
  t.callback(queue, sec_to_ns(2592000), callback_argument());
  EXPECT_EQ(t.seconds_left(), 2592000);
}

// The owner waits until its first entry is due: a new first entry due
// later needs no wake-up (it is seen then), one due earlier does, and an
// entry behind another never does.
TEST(timeout, owner_is_woken_only_for_entries_due_before_its_wake_up) {
  timeout_queue queue;
  semaphore owner;
  timeout first, other, earlier, behind;
  auto woken = [&owner] { return owner.wait(0) == 2; };
  auto register_owner = [&queue, &owner] {
    rtimestamp now;
    int sequence = 0;
    return queue.delay(now, sequence, 1, &owner);
  };

  // Nothing pending: the owner would wait for ever, so any entry wakes it.
  EXPECT_EQ(register_owner(), -1);
  first.callback(queue, sec_to_ns(3600), callback_argument());
  EXPECT_TRUE(woken());

  first.callback(queue, ms_to_ns(5000), callback_argument());
  EXPECT_TRUE(woken());  // still registered from the wait on the empty queue
  EXPECT_GT(register_owner(), 0);
  struct {
    char const* what;
    timeout* timer;
    int64_t delay_ms;
    bool wakes;
  } const cases[] = {
      {"later than the planned wake-up", &other, 9000, false},
      {"first after the planned entry went, but later", &other, 7000, false},
      {"before the planned wake-up", &earlier, 1000, true},
      {"before the planned wake-up, behind an earlier entry", &behind, 3000, false},
  };
  for (auto const& c : cases) {
    if (c.timer == &other && other.pending()) first.clear();
    c.timer->callback(queue, ms_to_ns(c.delay_ms), callback_argument());
    EXPECT_EQ(woken(), c.wakes) << c.what;
  }

  // After its pass the owner registers again and plans the earliest entry.
  EXPECT_GT(register_owner(), 0);
  other.callback(queue, ms_to_ns(100), callback_argument());
  EXPECT_TRUE(woken());
  // Not registered (working, not waiting): nothing to signal.
  queue.register_wakeup();
  first.callback(queue, ms_to_ns(50), callback_argument());
  EXPECT_FALSE(woken());
  // Registered without a computed wait: every new first entry wakes it.
  queue.register_wakeup(&owner);
  first.callback(queue, ms_to_ns(20), callback_argument());
  EXPECT_TRUE(woken());
}

void add_int(int n) { record(str(n, 0)); }
void add_pair(str const& s, int n) { record(s + str(n, 0)); }
void add_three(str const& a, str const& b, str const& c) { record(a + b + c); }
void add_two(str const& a, str const& b) { record(a + b); }
int plain_calls = 0;
void plain() { plain_calls++; }

TEST(callback_argument, kinds_and_counts) {
  int before = callback_objects;
  {
    callback_argument args[] = {callback_argument(plain), callback_argument(record, str("s")),
                                callback_argument(add_int, 7),
                                callback_argument(add_two, str("a"), str("b")),
                                callback_argument(add_pair, str("p"), 3),
                                callback_argument(add_three, str("x"), str("y"), str("z")),
                                callback_argument()};
    EXPECT_EQ(callback_objects, before + 7);
    for (auto const& a : args) a.invoke();
    callback_argument copy(args[1]);
    copy.set_s1(str("t"));
    copy.invoke();
    EXPECT_EQ(copy.kind(), 2);
    EXPECT_EQ(callback_objects, before + 8);
  }
  EXPECT_EQ(callback_objects, before);
  EXPECT_EQ(plain_calls, 1);
  EXPECT_EQ(take_fired(), (std::vector<std::string>{"s", "7", "ab", "p3", "xyz", "t"}));
}

// ---- the owner thread -------------------------------------------------------

mutex run_mutex;
timeout_queue* owner_queue = nullptr;
timeout periodic_timer;
std::atomic<int> periodic_count{0};
std::atomic<int> held_during_callback{1};
std::atomic<std::thread::id> callback_thread;

void periodic() {
#if !VANTREL_THREAD_SANITIZER  // untraced there: ownership is not recorded
  if (!run_mutex.owned_by_caller()) held_during_callback = 0;
#endif
  callback_thread = std::this_thread::get_id();
  if (++periodic_count < 5) periodic_timer.callback(*owner_queue, ms_to_ns(20), callback_argument(periodic));
}

class owner_thread : public ::testing::Test {
 protected:
  void SetUp() override {
#if VANTREL_THREAD_SANITIZER
    // The thread sanitizer does not see the timed lock of a traced mutex.
    timeout_mutex.set_debug(0);
    run_mutex.set_debug(0);
#endif
    owner_queue = &queue;
    runner = std::thread([this] { queue.run(&run_mutex, "owner_thread", stop); });
  }
  void TearDown() override {
    stop = 1;
    queue.wake();
    runner.join();
    owner_queue = nullptr;
  }
  timeout_queue queue;
  std::atomic<int> stop{0};
  std::thread runner;
};

TEST_F(owner_thread, periodic_callback_runs_under_the_run_mutex) {
  periodic_count = 0;
  rtimestamp start = rtimestamp::now();
  periodic_timer.callback(queue, ms_to_ns(20), callback_argument(periodic));
  for (int i = 0; i < 500 && periodic_count < 5; i++) usleep(2000);
  EXPECT_EQ(periodic_count, 5);
  // Five runs 20 ms apart take at least 100 ms.
  EXPECT_GE(rtimestamp_diff_ms(rtimestamp::now(), start), 100);
  EXPECT_EQ(held_during_callback, 1);
  EXPECT_NE(callback_thread.load(), std::this_thread::get_id());
  usleep(50000);
  EXPECT_EQ(periodic_count, 5);  // stopped rescheduling: no further run
  EXPECT_FALSE(periodic_timer.pending());
}

std::atomic<int> handed{0};
void hand_off() { handed++; }

// A delay-0 entry scheduled from another thread must run at once, even when
// it arrives while the owner computes its wait for an empty queue (which
// would otherwise last about 49 days). Many hand-offs, each awaited with a
// time limit, give the race every chance to show.
TEST_F(owner_thread, delay_zero_hand_off_is_never_lost) {
  handed = 0;
  timeout t;
  int const rounds = 20000;
  int late = 0;
  for (int i = 0; i < rounds && late == 0; i++) {
    t.callback(queue, 0, callback_argument(hand_off));
    rtimestamp limit = rtimestamp::now() + sec_to_ns(2);
    while (handed.load() <= i) {
      if (rtimestamp::now() > limit) {
        late = i + 1;
        break;
      }
      if ((i & 7) == 0) sched_yield();
    }
  }
  EXPECT_EQ(late, 0) << "hand-off " << late << " was not run within 2 s";
  EXPECT_EQ(handed.load(), late ? late - 1 : rounds);
}

TEST_F(owner_thread, earlier_entry_shortens_the_wait) {
  handed = 0;
  timeout far, near;
  far.callback(queue, sec_to_ns(3600), callback_argument(hand_off));
  usleep(20000);  // the owner now waits for the far entry
  near.callback(queue, ms_to_ns(10), callback_argument(hand_off));
  for (int i = 0; i < 500 && handed == 0; i++) usleep(2000);
  EXPECT_EQ(handed, 1);
  EXPECT_TRUE(far.pending());
}

}  // namespace
}  // namespace vantrel
