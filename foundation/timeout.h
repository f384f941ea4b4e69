#pragma once
// One-shot timers on time-ordered queues. A `timeout` lives in its user and
// is pending on at most one `timeout_queue`; each queue has one owner thread
// that runs the due callbacks (`timeout_queue::run`). A delay of 0 on another
// thread's queue hands work to that thread under that thread's lock.
// Thread-safety: any thread schedules or cancels; every queue's entries and
// every timeout's link are guarded by the one `timeout_mutex`.

#include <atomic>
#include <cstdint>
#include <map>

#include "foundation/mutex.h"
#include "foundation/str.h"
#include "foundation/timestamp.h"

namespace vantrel {

// A function with its arguments: kind 1 f(), 2 f(s1), 3 f(n), 4 f(s1, s2),
// 5 f(s1, n), 6 f(s1, s2, s3). Strings are passed by reference to the copies
// held here.
class callback_argument {
 public:
  using function0 = void (*)();
  using function_s = void (*)(str const&);
  using function_n = void (*)(int);
  using function_ss = void (*)(str const&, str const&);
  using function_sn = void (*)(str const&, int);
  using function_sss = void (*)(str const&, str const&, str const&);

  callback_argument();
  callback_argument(function0 f);  // NOLINT: implicit, timers take plain functions
  callback_argument(function_s f, str const& s1);
  callback_argument(function_n f, int n);
  callback_argument(function_ss f, str const& s1, str const& s2);
  callback_argument(function_sn f, str const& s1, int n);
  callback_argument(function_sss f, str const& s1, str const& s2, str const& s3);
  callback_argument(callback_argument const& other);
  callback_argument& operator=(callback_argument const& other);
  ~callback_argument();

  void set_s1(str const& s) { s1_ = s; }
  int kind() const { return kind_; }
  // Makes the call of the kind; any other kind, or no function, calls nothing.
  void invoke() const;

 private:
  using any_function = void (*)();
  int kind_ = 1;
  any_function function_ = nullptr;
  str s1_;
  str s2_;
  str s3_;
  int n_ = 0;
};

class timeout;

// Time-ordered entries of pending timeouts and the wake-up of the owner
// thread. The entry map is made on first use, so queues may be globals used
// from any static initialiser.
class timeout_queue {
 public:
  struct callback_element {
    timeout* owner;
    int sequence;
  };
  using entry_map = std::multimap<rtimestamp, callback_element>;

  constexpr explicit timeout_queue(char const* name = "") : name_(name) {}
  ~timeout_queue();
  timeout_queue(timeout_queue const&) = delete;
  timeout_queue& operator=(timeout_queue const&) = delete;

  // Adds an entry behind those with the same time; wakes the owner when it
  // became the first and is due before the owner's planned wake-up (an
  // entry due later is seen when the owner wakes anyway). The caller holds
  // `timeout_mutex`.
  entry_map::iterator insert(rtimestamp time, callback_element const& element);
  // Milliseconds until the first entry is due (0 when due, -1 when empty),
  // with the clock read into `now` and the first entry's sequence into
  // `sequence`. When `wakeup` is given and the result is not 0, the
  // semaphore is registered in the same locked step, so that no entry that
  // becomes the first afterwards can be missed by the coming wait; the due
  // time of the first entry (none: never) is noted as the planned wake-up.
  int delay(rtimestamp& now, int& sequence, int precise, semaphore* wakeup = nullptr);
  // Sequence of the first entry; 0 when empty.
  int wait_id();
  // Runs the first entry (without looking at its time): unschedules its
  // timeout, then calls a copy of its argument without any lock held.
  void next();
  // Registers `wakeup` for an owner that waits until signalled (every new
  // entry signals it); null: the owner is not waiting.
  void register_wakeup(semaphore* wakeup);
  void register_wakeup() { register_wakeup(nullptr); }
  // Signals the registered semaphore, if any (a stop request of the owner).
  void wake();
  // Number of pending entries (the memory report).
  int size();
  char const* name() const { return name_; }

  // The owner-thread loop: holds `run_mutex` (may be null) while callbacks
  // run and releases it only while waiting for the first entry to become
  // due. Returns once `stop` is non-zero (set it, then call `wake`).
  void run(mutex* run_mutex, char const* label, std::atomic<int> const& stop);

 private:
  friend class timeout;
  entry_map& entries_nolock();
  void trigger_wakeup_nolock();

  char const* name_;
  entry_map* entries_ = nullptr;  // guarded by timeout_mutex
  semaphore* wakeup_ = nullptr;   // guarded by timeout_mutex
  // When the owner waiting on `wakeup_` wakes by itself.
  rtimestamp wake_at_;  // guarded by timeout_mutex
};

// A one-shot timer embedded in its user. Scheduling a pending timeout moves
// it; the destructor cancels it.
class timeout {
 public:
  timeout();
  timeout(timeout const& other);
  timeout& operator=(timeout const& other);
  ~timeout();

  // Schedules at now + delay_ns (now when delay_ns <= 0).
  void callback(timeout_queue& queue, int64_t delay_ns, callback_argument const& argument);
  // Schedules at an absolute monotonic time.
  void callback(timeout_queue& queue, rtimestamp time, callback_argument const& argument);
  void clear();
  // The same; the caller holds `timeout_mutex`.
  void clear_nolock();
  bool pending();
  // Rounded seconds until the due time; 0 when not pending.
  int seconds_left();

 private:
  friend class timeout_queue;
  void insert_nolock(timeout_queue& queue, rtimestamp time, callback_argument const& argument);

  callback_argument argument_;
  timeout_queue* queue_ = nullptr;              // guarded by timeout_mutex
  timeout_queue::entry_map::iterator position_;  // valid while queue_ is set
};

// Guards every queue's entries and wake-up pointer and every timeout's link.
// Never destroyed.
extern mutex& timeout_mutex;

// Live counts for the memory report.
extern std::atomic<int> timeout_objects;
extern std::atomic<int> callback_objects;

// The three queues of the system: the control half's (run under
// ctrl_run_mutex), the SIP timer thread's and the media thread's (both run
// under srv_run_mutex). Never destroyed.
extern timeout_queue& ctrl_timeout_queue;
extern timeout_queue& sip_timeout_queue;
extern timeout_queue& rtp_timeout_queue;

}  // namespace vantrel
