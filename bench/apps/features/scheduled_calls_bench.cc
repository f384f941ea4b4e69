// The keep-alive run of the scheduled system calls: one run with 10,000
// entries waiting (none due) against the same run over an empty list, so
// that a run is seen to read the first entry only. Then 100 wake-ups due
// in the same minute, placed by successive runs 15 s apart (the accounts
// have no phones, so every call is set up and hung up): the counters give
// the runs and the minutes until the last is placed, and the time is the
// cost of the runs themselves.

#include <benchmark/benchmark.h>

#include "apps/features/scheduled_calls.h"
#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/timestamp.h"

namespace {

using namespace vantrel;
using bench_fixtures::bench_folder;

constexpr uint64_t keep_alive_ms = 15000;

void run_with_waiting_entries(benchmark::State& state) {
  bench_folder folder;
  wakeup_list.clear();
  uint64_t const now = atimestamp::now().ms();
  for (int i = 0; i < state.range(0); ++i) {
    add_wakeup_element(now + 3600000 + static_cast<uint64_t>(i), i + 1, "wakeup", str(), str());
  }
  for (auto _ : state) run_scheduled_call_at(now);
  benchmark::DoNotOptimize(wakeup_list.size());
  wakeup_list.clear();
}
BENCHMARK(run_with_waiting_entries)->Arg(0)->Arg(10000);

void hundred_wakeups_in_one_minute(benchmark::State& state) {
  bench_folder folder;
  int const domain = tables::domains.create_row(false);
  tables::domains.set(domain, "name", "hotel.example", true);
  std::vector<int> guests;
  for (int i = 0; i < 100; ++i) {
    int const account = tables::users.create_row(false);
    tables::users.set(account, "domain", str_format("%d", str::arg_int(domain)));
    tables::users.set(account, "type", "extensions", true);
    guests.push_back(account);
  }
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    wakeup_list.clear();
    uint64_t const due = atimestamp::now().ms();
    for (int guest : guests) add_wakeup_element(due, guest, "wakeup", str(), str());
    state.ResumeTiming();
    runs = 0;
    for (uint64_t at = due; !wakeup_list.empty(); at += keep_alive_ms) {
      run_scheduled_call_at(at);
      runs++;
    }
    state.PauseTiming();
    tables::cobjs.clear();
    tables::legs.clear();
    state.ResumeTiming();
  }
  state.counters["runs"] = runs;
  state.counters["minutes_to_last"] = (runs - 1) * keep_alive_ms / 60000.0;
}
BENCHMARK(hundred_wakeups_in_one_minute)->Unit(benchmark::kMillisecond);

}  // namespace
