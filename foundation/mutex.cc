// Traced recursive mutexes and handle-based semaphores.

#include "foundation/mutex.h"

#include <errno.h>
#include <sched.h>

#include <cstdio>
#include <map>

namespace vantrel {

std::atomic<int> single_threaded{1};
std::atomic<int> mutex_lock_timeout{15000};

namespace {

// `ms` milliseconds after the present time of `clock`.
timespec time_after_ms(clockid_t clock, uint32_t ms) {
  timespec t{};
  clock_gettime(clock, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec > 999999999L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

}  // namespace

timespec deadline_after_ms(uint32_t ms) { return time_after_ms(CLOCK_MONOTONIC, ms); }

// ---- mutex ------------------------------------------------------------------------

namespace {

// Takes a system mutex within `ms` milliseconds on the monotonic clock.
// ThreadSanitizer does not know pthread_mutex_clocklock, so its builds use
// the real-time form, which it follows.
int timed_lock(pthread_mutex_t* m, uint32_t ms) {
#if VANTREL_THREAD_SANITIZER
  timespec t = time_after_ms(CLOCK_REALTIME, ms);
  return pthread_mutex_timedlock(m, &t);
#else
  timespec deadline = deadline_after_ms(ms);
  return pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
#endif
}

// A thread that finds the lock taken tries again for a little while before
// it sleeps: most locks here (the string lock above all) are held for far
// less than a futex sleep and wake-up cost, and under load the sleeps and
// wake-ups, not the work, ate the processors. About a microsecond or two of
// spinning at most; then the ordinary wait.
constexpr int spin_rounds = 64;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// 0 when the lock was taken (or re-entered), EBUSY when it stayed taken.
int spin_trylock(pthread_mutex_t* m) {
  int r = pthread_mutex_trylock(m);
#if !VANTREL_THREAD_SANITIZER
  for (int i = 0; r == EBUSY && i < spin_rounds; ++i) {
    // Wait for the lock word to look free before the next attempt, so that
    // the spinning threads do not keep stealing its cache line.
    for (int k = 0; k < 4 && __atomic_load_n(&m->__data.__lock, __ATOMIC_RELAXED) != 0; ++k) cpu_relax();
    r = pthread_mutex_trylock(m);
  }
#endif
  return r;
}

}  // namespace

mutex::~mutex() {
  if (tracing_ && trace_count_ > 0 && newest_depth() > 0)
    report("Destructor called when mutex still locked", nullptr);
  pthread_mutex_destroy(&sys_);
}

int mutex::newest_depth() const {
  return trace_depths_[(trace_index_ + mutex_trace_size - 1) % mutex_trace_size];
}

void mutex::record(char const* function, int line, int depth) {
  trace_names_[trace_index_] = function;
  trace_lines_[trace_index_] = line;
  trace_depths_[trace_index_] = depth;
  if (trace_count_ < static_cast<unsigned>(mutex_trace_size)) ++trace_count_;
  trace_index_ = (trace_index_ + 1) % mutex_trace_size;
}

void mutex::lock(char const* function, int line) {
  if (single_threaded.load(std::memory_order_relaxed)) return;
  if (!tracing_) {
    if (spin_trylock(&sys_) != 0) pthread_mutex_lock(&sys_);
    return;
  }
  int r = spin_trylock(&sys_);
  if (r == EBUSY) {
    r = timed_lock(&sys_, static_cast<uint32_t>(mutex_lock_timeout.load()));
    if (r != 0) {
      report("Locking the mutex timed out", function);
      pthread_mutex_lock(&sys_);
    }
  }
  owner_.store(pthread_self(), std::memory_order_relaxed);
  record(function, line, trace_count_ == 0 ? 1 : newest_depth() + 1);
}

void mutex::unlock(char const* function, int line) {
  if (single_threaded.load(std::memory_order_relaxed)) return;
  auto const hook = release_hook_.load(std::memory_order_relaxed);
  auto const wake = wake_hook_.load(std::memory_order_relaxed);
  if (!tracing_) {
    pthread_mutex_unlock(&sys_);
    if (wake) wake();
    if (hook) hook();
    return;
  }
  int depth = 0;
  if (trace_count_ == 0) {
    report("Unlocking without previous locking", function);
  } else {
    depth = newest_depth() - 1;
  }
  record(function, line, depth);
  if (depth == 0) owner_.store(0, std::memory_order_relaxed);
  if (pthread_mutex_unlock(&sys_) != 0) report("Unlocking the mutex failed", function);
  if (depth != 0) return;
  if (wake) wake();
  if (hook) hook();
}

void mutex::yield_to_waiter(char const* function, int line, timespec& held_since, int slice_ms)
    VANTREL_NO_THREAD_SAFETY_ANALYSIS {
  if (single_threaded.load(std::memory_order_relaxed)) return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t const held_ns = (now.tv_sec - held_since.tv_sec) * 1000000000LL + (now.tv_nsec - held_since.tv_nsec);
  if (held_ns < static_cast<int64_t>(slice_ms) * 1000000) return;
  if (auto const wake = wake_hook_.load(std::memory_order_relaxed)) wake();
#if VANTREL_THREAD_SANITIZER
  // The lock word is the C library's; these builds let go and yield.
  unlock(function, line);
  sched_yield();
  lock(function, line);
  held_since = now;
#else
  // Held more than once, the mutex cannot be let go; a lock word below 2
  // means nobody sleeps on it.
  if (__atomic_load_n(&sys_.__data.__count, __ATOMIC_RELAXED) != 1) return;
  if (__atomic_load_n(&sys_.__data.__lock, __ATOMIC_RELAXED) < 2) return;
  unlock(function, line);
  timespec const until = deadline_after_ms(1);
  for (int i = 0; __atomic_load_n(&sys_.__data.__lock, __ATOMIC_RELAXED) == 0; ++i) {
    if (i < 256) {
      cpu_relax();
      continue;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > until.tv_sec || (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec)) break;
    sched_yield();
  }
  lock(function, line);
  clock_gettime(CLOCK_MONOTONIC, &held_since);
#endif
}

bool mutex::owned_by_caller() const {
  return pthread_equal(owner_.load(std::memory_order_relaxed), pthread_self());
}

void mutex::must_own(char const* function, int) {
  if (!tracing_ || single_threaded.load(std::memory_order_relaxed)) return;
  if (!owned_by_caller()) report("Must own", function);
}

void mutex::must_not_own(char const* function, int) {
  if (!tracing_ || single_threaded.load(std::memory_order_relaxed)) return;
  if (owned_by_caller()) report("Must not own", function);
}

bool mutex::try_lock_plain() { return pthread_mutex_trylock(&sys_) == 0; }
void mutex::unlock_plain() { pthread_mutex_unlock(&sys_); }

void mutex::reset_in_child() {
  pthread_mutex_t const fresh = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
  sys_ = fresh;
  owner_.store(0, std::memory_order_relaxed);
  trace_count_ = 0;
  trace_index_ = 0;
}

char const* mutex::trace_name(int i) const {
  return trace_names_[(trace_index_ - i + 2 * mutex_trace_size - 1) % mutex_trace_size];
}
int mutex::trace_line(int i) const {
  return trace_lines_[(trace_index_ - i + 2 * mutex_trace_size - 1) % mutex_trace_size];
}
int mutex::trace_depth(int i) const {
  return trace_depths_[(trace_index_ - i + 2 * mutex_trace_size - 1) % mutex_trace_size];
}

// The report is a diagnostic: it reads the ring without holding the mutex
// (in the time-out case another thread holds it).
void mutex::report(char const* message, char const* function) const {
  FILE* f = std::fopen("mutex.txt", "a");
  if (!f) return;
  if (function) {
    std::fprintf(f, "%s: %s\r\n", message, function);
  } else {
    std::fprintf(f, "Alert: %s\r\n", message);
  }
  if (name_) std::fprintf(f, "Name: %s\r\n", name_);
  int count = static_cast<int>(trace_count_);
  for (int i = 0; i < count; ++i) {
    char const* n = trace_name(i);
    std::fprintf(f, "  [%d] %s:%d\r\n", trace_depth(i), n ? n : "", trace_line(i));
  }
  std::fclose(f);
}

// ---- semaphores -----------------------------------------------------------------

namespace {

struct semaphore_condition {
  pthread_cond_t condition;
  int pending = 0;
};

// The semaphore table's lock (foundation/lock_order.h); a plain system mutex
// that works before any constructor has run.
pthread_mutex_t semaphore_map_mutex = PTHREAD_MUTEX_INITIALIZER;
int next_semaphore_handle = 1;  // guarded by semaphore_map_mutex

// Guarded by semaphore_map_mutex; never destroyed.
std::map<int, semaphore_condition*>& semaphore_map() {
  static auto* map = new std::map<int, semaphore_condition*>();
  return *map;
}

semaphore_condition* find_nolock(int handle) {
  auto& map = semaphore_map();
  auto it = map.find(handle);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

void semaphore::create_nolock() {
  if (handle_ != 0) return;
  auto* sc = new semaphore_condition();
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&sc->condition, &attr);
  pthread_condattr_destroy(&attr);
  handle_ = next_semaphore_handle++;
  semaphore_map()[handle_] = sc;
}

semaphore::~semaphore() {
  if (handle_ == 0) return;
  pthread_mutex_lock(&semaphore_map_mutex);
  auto& map = semaphore_map();
  auto it = map.find(handle_);
  if (it != map.end()) {
    pthread_cond_destroy(&it->second->condition);
    delete it->second;
    map.erase(it);
  }
  pthread_mutex_unlock(&semaphore_map_mutex);
}

void semaphore::signal() {
  pthread_mutex_lock(&semaphore_map_mutex);
  create_nolock();
  if (semaphore_condition* sc = find_nolock(handle_)) {
    ++sc->pending;
    pthread_cond_signal(&sc->condition);
  }
  pthread_mutex_unlock(&semaphore_map_mutex);
}

// Waits for a signal; `ms` < 0 waits without limit. The deadline is taken
// afresh after every wake-up that finds no signal.
static int wait_for_signal(semaphore_condition* (*find)(int), int handle, int64_t ms) {
  for (;;) {
    semaphore_condition* sc = find(handle);
    if (!sc) return 0;
    if (sc->pending > 0) {
      --sc->pending;
      return 2;
    }
    int r;
    if (ms < 0) {
      r = pthread_cond_wait(&sc->condition, &semaphore_map_mutex);
    } else {
      timespec deadline = deadline_after_ms(static_cast<uint32_t>(ms));
      r = pthread_cond_timedwait(&sc->condition, &semaphore_map_mutex, &deadline);
      if (r == ETIMEDOUT) return 1;
    }
    if (r != 0) return 0;
  }
}

int semaphore::wait() {
  pthread_mutex_lock(&semaphore_map_mutex);
  create_nolock();
  int result = wait_for_signal(find_nolock, handle_, -1);
  pthread_mutex_unlock(&semaphore_map_mutex);
  return result;
}

int semaphore::wait(uint32_t ms) {
  pthread_mutex_lock(&semaphore_map_mutex);
  create_nolock();
  int result = wait_for_signal(find_nolock, handle_, ms);
  pthread_mutex_unlock(&semaphore_map_mutex);
  return result;
}

int semaphore::get_handle() {
  pthread_mutex_lock(&semaphore_map_mutex);
  create_nolock();
  int h = handle_;
  pthread_mutex_unlock(&semaphore_map_mutex);
  return h;
}

void signal_semaphore_handle(int handle) {
  pthread_mutex_lock(&semaphore_map_mutex);
  if (semaphore_condition* sc = find_nolock(handle)) {
    ++sc->pending;
    pthread_cond_signal(&sc->condition);
  }
  pthread_mutex_unlock(&semaphore_map_mutex);
}

}  // namespace vantrel
