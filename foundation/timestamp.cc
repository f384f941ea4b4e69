// Monotonic and wall-clock time stamps.
#include "foundation/timestamp.h"

#include <errno.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>

#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

std::atomic<int64_t> media_tick_ns{0};
std::atomic<int> scheduler_precision_us{0};

namespace {

int64_t read_ns(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Elapsed monotonic time of one call of `call`, as a time span.
template <typename F>
void measure_call(timespec* out, F call) {
  int64_t before = read_ns(CLOCK_MONOTONIC);
  call();
  int64_t span = read_ns(CLOCK_MONOTONIC) - before;
  out->tv_sec = static_cast<time_t>(span / 1000000000);
  out->tv_nsec = static_cast<long>(span % 1000000000);
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

namespace {
// Added to every reading of the monotonic clock; moved only by tests.
std::atomic<int64_t> monotonic_offset_ns{0};
// Tests: the reading while the clock is frozen; 0 while it runs.
std::atomic<int64_t> frozen_ns{0};

int64_t monotonic_now_ns() {
  int64_t const frozen = frozen_ns.load(std::memory_order_relaxed);
  if (frozen != 0) return frozen;
  return read_ns(CLOCK_MONOTONIC) + monotonic_offset_ns.load(std::memory_order_relaxed);
}
}  // namespace

rtimestamp rtimestamp::now() { return rtimestamp(monotonic_now_ns()); }

rtimestamp& rtimestamp::now_quick() {
  value_ = monotonic_now_ns();
  return *this;
}

void advance_monotonic_clock_for_tests(int64_t ns) {
  if (frozen_ns.load() != 0) {
    frozen_ns.fetch_add(ns);
    return;
  }
  monotonic_offset_ns.fetch_add(ns, std::memory_order_relaxed);
}

bool freeze_monotonic_clock_for_tests(bool frozen) {
  int64_t const at = frozen_ns.load();
  if (frozen) {
    if (at == 0) frozen_ns.store(monotonic_now_ns());
    return at != 0;
  }
  if (at == 0) return false;
  // The running clock goes on from the frozen reading.
  monotonic_offset_ns.store(at - read_ns(CLOCK_MONOTONIC));
  frozen_ns.store(0);
  return true;
}

str rtimestamp::to_hex() const {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(static_cast<uint64_t>(value_)));
  return str(text, 16);
}

rtimestamp rtimestamp::from_hex(str const& text) {
  if (text.length() != 16) return rtimestamp();
  uint64_t v = 0;
  for (int i = 0; i < 16; i++) {
    int d = hex_value(text[i]);
    if (d < 0) return rtimestamp();
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return rtimestamp(static_cast<int64_t>(v));
}

atimestamp atimestamp::now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return from_ms(static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec / 1000) / 1000);
}

str atimestamp::to_str() const {
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%llu", static_cast<unsigned long long>(value_ / 1000),
                static_cast<unsigned long long>(value_ % 1000));
  return str(text);
}

atimestamp atimestamp::from_str(str const& text) {
  int dot = text.find(str("."));
  str seconds = dot < 0 ? text : text.leftstr(dot);
  str millis = dot < 0 ? str() : text.midstr(dot + 1);
  return from_ms(uint64_t{seconds.to_unsigned()} * 1000 + millis.to_unsigned());
}

int atimestamp_diff_s(atimestamp a, atimestamp b) {
  // Signed, so that either argument order gives a meaningful result.
  int64_t d = static_cast<int64_t>(a.ms() - b.ms());
  return static_cast<int>(d / 1000);
}

int atimestamp_diff_ms(atimestamp a, atimestamp b) {
  return static_cast<int>(static_cast<uint32_t>(a.ms() - b.ms()));
}

int clock_gettime_apple(int clock_id, timespec* out) {
  switch (clock_id) {
    case 0:
      if (clock_gettime(CLOCK_REALTIME, out) == 0) return 0;
      break;
    case 1:
      if (clock_gettime(CLOCK_MONOTONIC, out) == 0) return 0;
      break;
    case 2:
      measure_call(out, [] { (void)getpid(); });
      return 0;
    case 3:
      measure_call(out, [] { sched_yield(); });
      return 0;
    default:
      break;
  }
  errno = EINVAL;
  return -1;
}

void set_media_tick() { media_tick_ns = ms_to_ns(10); }

void log_scheduler_precision() {
  if (log_enabled(log_general, 8)) {
    log_add_message(log_general, 8, 0,
                    str_format("Scheduler precision is %d us", str::arg_int(scheduler_precision_us)));
  }
}

}  // namespace vantrel
