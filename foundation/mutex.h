#pragma once
// Recursive mutex with lock tracing, and counting semaphores known by handle.
// A traced mutex keeps a ring of its last 16 operations (caller name, line,
// depth) and appends a report to "mutex.txt" when a lock times out, an
// unlock or ownership check fails, or a held mutex is destroyed. Until the
// worker threads start (`single_threaded` cleared) every mutex operation does
// nothing. All mutexes are constant-initialised, so globals may be used from
// any static initialiser. `mutex` and `mutex_guard` carry clang's
// thread-safety attributes (foundation/thread_annotations.h); the order in
// which mutexes nest is charted in foundation/lock_order.h.

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "foundation/thread_annotations.h"

// 1 in ThreadSanitizer builds of either compiler: g++ defines
// __SANITIZE_THREAD__, clang only answers __has_feature(thread_sanitizer).
#if defined(__SANITIZE_THREAD__)
#define VANTREL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_THREAD_SANITIZER 1
#endif
#endif
#ifndef VANTREL_THREAD_SANITIZER
#define VANTREL_THREAD_SANITIZER 0
#endif

namespace vantrel {

// 1 until the server starts its worker threads; while set, mutex operations
// return at once. Set to 0 exactly once, before the first thread is created.
extern std::atomic<int> single_threaded;

// Milliseconds a traced lock waits before it writes a report and then waits
// without limit. 15000 in the server; tests may shorten it.
extern std::atomic<int> mutex_lock_timeout;

constexpr int mutex_trace_size = 16;

class VANTREL_CAPABILITY("mutex") mutex {
 public:
  constexpr mutex() : sys_(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP) {}
  ~mutex();
  mutex(mutex const&) = delete;
  mutex& operator=(mutex const&) = delete;

  // `function` must be a text that lives as long as the program (a literal).
  void lock(char const* function, int line) VANTREL_ACQUIRE();
  void unlock(char const* function, int line) VANTREL_RELEASE();
  // Lets a thread that sleeps waiting for the mutex have it before the
  // caller goes on, once the caller has kept it for `slice_ms` since
  // `held_since` (a CLOCK_MONOTONIC time, reset whenever the lock is let
  // go here): the wake hook runs, and when the caller holds it once and
  // another thread waits, it is released until that thread has taken it (at
  // most about a millisecond), then taken again. A released lock is otherwise taken back
  // at once by the thread that let it go, however long the others waited;
  // handing it over after every short piece of work instead would make the
  // threads take turns at the pace of their wake-ups.
  void yield_to_waiter(char const* function, int line, timespec& held_since, int slice_ms)
      VANTREL_REQUIRES(this);
  // Report "Must own" unless the calling thread holds the mutex (traced only).
  void must_own(char const* function, int line);
  // Report "Must not own" when the calling thread holds the mutex.
  void must_not_own(char const* function, int line);
  void set_name(char const* name) { name_ = name; }
  // `hook` runs on a thread right after it let the mutex go entirely (an
  // untraced mutex runs it after every unlock), so work queued under the
  // mutex can be done without it. Null: nothing runs.
  void set_release_hook(void (*hook)()) { release_hook_.store(hook, std::memory_order_relaxed); }
  // `hook` runs on a thread right after it let the mutex go entirely,
  // before the release hook (whose system calls would hold the wake-up
  // back), and in `yield_to_waiter` once the slice is over: wake-ups of
  // other threads that work done under the mutex owes are given there, so
  // that the woken thread neither finds the mutex taken nor takes the
  // processor from its holder. Null: nothing runs.
  void set_wake_hook(void (*hook)()) { wake_hook_.store(hook, std::memory_order_relaxed); }
  void set_debug(int on) { tracing_ = on; }

  // Plain try-lock that bypasses tracing (used by reports and tests).
  [[nodiscard]] bool try_lock_plain() VANTREL_TRY_ACQUIRE(true);
  void unlock_plain() VANTREL_RELEASE();
  // In the child of a fork only: the mutex is free again. Whoever held it in
  // the parent does not exist here, and a recursive mutex taken there cannot
  // be released by the child's thread (its thread id is another).
  void reset_in_child() VANTREL_NO_THREAD_SAFETY_ANALYSIS;

  // Introspection for the memory report and tests.
  int trace_count() const { return static_cast<int>(trace_count_); }
  // Entry i of the ring, newest first (i from 0 to trace_count()-1).
  char const* trace_name(int i) const;
  int trace_line(int i) const;
  int trace_depth(int i) const;
  bool owned_by_caller() const;
  char const* name() const { return name_; }

  // Appends a report to "mutex.txt": "%s: %s\r\n" (message, caller) or, with
  // no caller, "Alert: %s\r\n"; then the name and the ring, newest first.
  void report(char const* message, char const* function) const;

 private:
  void record(char const* function, int line, int depth);
  int newest_depth() const;

  pthread_mutex_t sys_;
  std::atomic<pthread_t> owner_{0};
  char const* name_ = nullptr;
  char const* trace_names_[mutex_trace_size] = {};
  int trace_lines_[mutex_trace_size] = {};
  int trace_depths_[mutex_trace_size] = {};
  unsigned trace_count_ = 0;
  int trace_index_ = 0;
  int tracing_ = 1;
  std::atomic<void (*)()> release_hook_{nullptr};
  std::atomic<void (*)()> wake_hook_{nullptr};
};

// Takes a mutex for the lifetime of the guard.
class VANTREL_SCOPED_CAPABILITY mutex_guard {
 public:
  mutex_guard(mutex& m, char const* function, int line) VANTREL_ACQUIRE(m)
      : m_(m), function_(function), line_(line) {
    m_.lock(function_, line_);
  }
  ~mutex_guard() VANTREL_RELEASE() { m_.unlock(function_, line_); }
  mutex_guard(mutex_guard const&) = delete;
  mutex_guard& operator=(mutex_guard const&) = delete;

 private:
  mutex& m_;
  char const* function_;
  int line_;
};

// Absolute CLOCK_MONOTONIC time `ms` milliseconds from now (the clock of
// every timed wait of the system).
timespec deadline_after_ms(uint32_t ms);

// A counting wake-up signal. The condition lives in a global table under the
// handle, created on first use; signals given while nobody waits are counted.
class semaphore {
 public:
  semaphore() = default;
  ~semaphore();
  semaphore(semaphore const&) = delete;
  semaphore& operator=(semaphore const&) = delete;

  void signal();
  // 2 when a signal was taken, 0 when the wait failed.
  int wait();
  // 2 signal taken, 1 timed out, 0 the wait failed otherwise.
  int wait(uint32_t ms);
  int get_handle();

 private:
  void create_nolock();
  int handle_ = 0;
};

// Signals the semaphore with this handle when it still exists; never creates.
void signal_semaphore_handle(int handle);

}  // namespace vantrel
