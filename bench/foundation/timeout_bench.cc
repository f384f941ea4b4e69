// Cost of scheduling, moving and firing timers, and of a log level test and
// entry.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/log.h"
#include "foundation/timeout.h"

namespace vantrel {
namespace {

void nothing() {}

// Schedules n timers at spread-out times, moves each once, then fires all.
void schedule_move_fire(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  timeout_queue queue;
  std::vector<timeout> timers(static_cast<size_t>(n));
  rtimestamp base = rtimestamp::now();
  for (auto _ : state) {
    for (int i = 0; i < n; i++)
      timers[static_cast<size_t>(i)].callback(queue, base + ms_to_ns((i * 7919) % 1000),
                                              callback_argument(nothing));
    for (int i = 0; i < n; i++)
      timers[static_cast<size_t>(i)].callback(queue, base + ms_to_ns((i * 104729) % 1000),
                                              callback_argument(nothing));
    for (int i = 0; i < n; i++) queue.next();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(schedule_move_fire)->Arg(64)->Arg(4096);

void level_test_off(benchmark::State& state) {
  server_running = 1;
  set_log_level(log_sip, "3");
  for (auto _ : state) benchmark::DoNotOptimize(log_enabled(log_sip, 7));
  server_running = 0;
}
BENCHMARK(level_test_off);

void add_message(benchmark::State& state) {
  server_running = 1;
  set_log_size(100);
  str messages[2] = {str("SIP: first message"), str("SIP: second message")};
  int i = 0;
  for (auto _ : state) log_add_message(log_sip, 5, 0, messages[i++ & 1]);
  server_running = 0;
}
BENCHMARK(add_message);

}  // namespace
}  // namespace vantrel
