#pragma once
// Time stamps: `rtimestamp` (monotonic clock, signed 64-bit nanoseconds) and
// `atimestamp` (wall clock, unsigned 64-bit milliseconds since 1970), their
// text forms, unit helpers and differences. Plain 8-byte values without lock;
// the globals `media_tick_ns` and `scheduler_precision_us` are single words.

#include <time.h>

#include <atomic>
#include <compare>
#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

// The clock id read by `rtimestamp::now` (the monotonic system clock).
constexpr int rtimestamp_clock = 1;

// Moves `rtimestamp::now` forward by `ns` for the rest of the process, so
// that timer tests can run long schedules without waiting. Never called by
// the server.
void advance_monotonic_clock_for_tests(int64_t ns);
// Tests that step the clock: while frozen, `rtimestamp::now` stays where it
// was when frozen and moves only by advance_monotonic_clock_for_tests, so a
// schedule gives the same result however slowly the test runs. Thawing
// goes on from the frozen reading with the real clock (never backwards).
// Returns whether the clock was frozen before. Never called by the server.
bool freeze_monotonic_clock_for_tests(bool frozen);

// Monotonic time in nanoseconds since an arbitrary start (boot); 0 is unset.
class rtimestamp {
 public:
  constexpr rtimestamp() = default;
  constexpr explicit rtimestamp(int64_t ns) : value_(ns) {}

  // The current value of the monotonic clock.
  static rtimestamp now();
  // Sets this time stamp to the current clock value and returns it.
  rtimestamp& now_quick();
  // Called after every wait of the server threads; the clock is always read
  // fresh, so there is nothing to refresh.
  void set_quick() {}

  void clear() { value_ = 0; }
  bool empty() const { return value_ == 0; }
  int64_t ns() const { return value_; }

  rtimestamp& operator+=(int64_t ns) {
    value_ += ns;
    return *this;
  }
  rtimestamp operator+(int64_t ns) const { return rtimestamp(value_ + ns); }
  auto operator<=>(rtimestamp const&) const = default;

  // 16 lower-case hex digits, most significant byte first.
  str to_hex() const;
  // The value of a text of exactly 16 hex digits; 0 for anything else.
  static rtimestamp from_hex(str const& text);

 private:
  int64_t value_ = 0;
};

// Wall-clock time in milliseconds since 1970-01-01 00:00 UTC; 0 is unset.
class atimestamp {
 public:
  constexpr atimestamp() = default;
  // Whole seconds since 1970.
  constexpr explicit atimestamp(uint32_t seconds) : value_(uint64_t{seconds} * 1000) {}

  static atimestamp from_ms(uint64_t ms) {
    atimestamp a;
    a.value_ = ms;
    return a;
  }
  // The current wall-clock time (seconds x 1000 + microseconds / 1000).
  static atimestamp now();

  void clear() { value_ = 0; }
  bool empty() const { return value_ == 0; }
  uint64_t ms() const { return value_; }
  // Whole seconds since 1970, the form the local-time conversion takes.
  time_t get_time() const { return static_cast<time_t>(value_ / 1000); }
  int get_ms() const { return static_cast<int>(value_ % 1000); }

  void add_seconds(int seconds) { value_ += static_cast<uint64_t>(int64_t{seconds} * 1000); }
  void add_ms(int ms) { value_ += static_cast<uint64_t>(int64_t{ms}); }
  auto operator<=>(atimestamp const&) const = default;

  // "<seconds>.<milliseconds>", both decimal without leading zeros: 7005 ms
  // is "7.5". The part after the point counts milliseconds, not a fraction.
  str to_str() const;
  // Reads the form above back ("7.5" gives 7005 ms, "75" gives 75000 ms).
  static atimestamp from_str(str const& text);

 private:
  uint64_t value_ = 0;
};

constexpr int64_t ms_to_ns(int ms) { return int64_t{ms} * 1000000; }
constexpr int64_t sec_to_ns(int s) { return int64_t{s} * 1000000000; }
// Rounded to the nearest millisecond, halves upward for positive counts;
// the division truncates toward zero (-1,600,000 ns gives -1 ms).
constexpr int ns_to_ms(int64_t ns) { return static_cast<int>((ns + 500000) / 1000000); }

inline int64_t rtimestamp_diff_ns(rtimestamp a, rtimestamp b) { return a.ns() - b.ns(); }
inline int rtimestamp_diff_ms(rtimestamp a, rtimestamp b) { return ns_to_ms(a.ns() - b.ns()); }
inline int rtimestamp_diff_s(rtimestamp a, rtimestamp b) {
  return static_cast<int>((a.ns() - b.ns() + 500000000) / 1000000000);
}
// The time in 8 kHz sample periods (125 us each), truncated to 32 bits.
inline int rtimestamp_to_samples(rtimestamp a) {
  return static_cast<int>(static_cast<uint32_t>(a.ns() / 125000));
}
inline str bytes8_to_hex(rtimestamp a) { return a.to_hex(); }

// a - b in whole seconds, signed and truncated toward zero.
int atimestamp_diff_s(atimestamp a, atimestamp b);
// a - b in milliseconds (the low 32 bits, signed).
int atimestamp_diff_ms(atimestamp a, atimestamp b);

// Clock read by id: 0 wall clock, 1 monotonic clock, 2 and 3 the elapsed time
// of one trivial system call (process id query, scheduler yield). Returns 0
// and fills `out`, or -1 with errno EINVAL for any other id.
int clock_gettime_apple(int clock_id, timespec* out);

// The pacing step of the media timers in nanoseconds (10 ms after
// `set_media_tick`).
extern std::atomic<int64_t> media_tick_ns;
void set_media_tick();
inline void set_scheduler_precision() { set_media_tick(); }

// Microseconds the media thread subtracts from its socket wait time-out.
extern std::atomic<int> scheduler_precision_us;
// Logs "Scheduler precision is %d us" (general, level 8).
void log_scheduler_precision();

}  // namespace vantrel
