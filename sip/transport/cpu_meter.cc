// The media thread's CPU meter.
#include "sip/transport/cpu_meter.h"

#include <time.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "config/settings.h"
#include "foundation/mutex.h"
#include "sip/transport/hooks.h"

namespace vantrel {

namespace {

constexpr int64_t longest_counted_work_ns = 50 * 1000000LL;
constexpr int drop_interval_ms = 2000;

// A leaf: nothing else is locked while it is held.
mutex cpu_meter_mutex;
int64_t busy_sum = 0;  // guarded by cpu_meter_mutex
int64_t idle_sum = 0;  // guarded by cpu_meter_mutex
std::atomic<int> cpu_percentage{0};
std::atomic<int> last_call_count{0};
rtimestamp last_drop;  // media thread only

int share(int64_t busy, int64_t total) {
  return static_cast<int>((100 * busy + total / 2) / total);
}

}  // namespace

void performance_statistics(rtimestamp prev, rtimestamp before, rtimestamp now,
                            int64_t work_cpu_ns) {
  if (prev.empty() || before.empty() || now.empty()) return;
  int64_t busy = rtimestamp_diff_ns(before, prev);
  int64_t idle = rtimestamp_diff_ns(now, before);
  if (busy < 0 || idle < 0 || busy > longest_counted_work_ns) return;
  if (work_cpu_ns >= 0 && work_cpu_ns < busy) {
    idle += busy - work_cpu_ns;
    busy = work_cpu_ns;
  }
  int64_t total;
  int cpu;
  {
    mutex_guard guard(cpu_meter_mutex, "performance_statistics", __LINE__);
    busy_sum += busy;
    idle_sum += idle;
    total = busy_sum + idle_sum;
    cpu = total == 0 ? 0 : share(busy_sum, total);
  }
  cpu_percentage.store(cpu, std::memory_order_relaxed);
  if (total == 0 || ns_to_ms(total) <= 1000) return;
  int const threshold = (ctrl_read_registry(setting::performance_limit).to_int() + 100) / 2;
  if (cpu < threshold) return;
  if (!last_drop.empty() && rtimestamp_diff_ms(now, last_drop) <= drop_interval_ms) return;
  std::vector<int> legs;
  call_hook(call_leg_hook, &call_leg_hooks::legs_in_use, legs);
  for (int leg : legs) {
    if (leg < 0 || leg >= 512 || !call_hook(call_leg_hook, &call_leg_hooks::sending, leg)) continue;
    int const calls = static_cast<int>(legs.size());
    last_call_count.store(calls, std::memory_order_relaxed);
    call_hook(call_leg_hook, &call_leg_hooks::drop_call_for_cpu, leg, cpu, threshold, calls);
    last_drop = now;
    return;
  }
}

int64_t thread_cpu_ns() {
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return -1;
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void get_cpu_usage(int& cpu, int& last_calls) {
  cpu = cpu_percentage.load(std::memory_order_relaxed);
  last_calls = last_call_count.load(std::memory_order_relaxed);
}

int sample_cpu_usage() {
  mutex_guard guard(cpu_meter_mutex, "sample_cpu_usage", __LINE__);
  int64_t const total = busy_sum + idle_sum;
  int const result = total == 0 ? 0 : share(busy_sum, total);
  busy_sum = 0;
  idle_sum = 0;
  return result;
}

void reset_cpu_meter() {
  {
    mutex_guard guard(cpu_meter_mutex, "reset_cpu_meter", __LINE__);
    busy_sum = 0;
    idle_sum = 0;
  }
  cpu_percentage = 0;
  last_call_count = 0;
  last_drop.clear();
}

}  // namespace vantrel
