// Plotting one call into a quality graph and taking a graph's picture (the
// "mos.bmp" page with the present column marked).
#include <benchmark/benchmark.h>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "routing/records/mos_graph.h"
#include "server/timezone.h"

namespace vantrel {
namespace {

atimestamp bench_now;
atimestamp bench_clock() { return bench_now; }

void setup() {
  load_timezone_list(str(builtin_timezones_xml));
  ctrl_write_setting(setting::timezone, "Europe/Berlin");
  bench_now = atimestamp::from_ms(
      static_cast<uint64_t>(get_time("Europe/Berlin", 2024, 3, 5, 15, 33, 0)) * 1000);
  records_clock = &bench_clock;
}

void bm_add_mos_value(benchmark::State& state) {
  setup();
  int64_t const start = get_time("Europe/Berlin", 2024, 3, 5, 15, 0, 0);
  int trunk = 1;
  for (auto _ : state) {
    // A 5-minute call into a trunk graph and the system graph, as the
    // call-record writer does.
    add_mos_value(41, start, start + 300, 1, trunk, 0);
    add_mos_value(41, start, start + 300, 1, 0, 0);
    trunk = trunk % 100 + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_add_mos_value);

void bm_mos_graph_image(benchmark::State& state) {
  setup();
  int64_t const start = get_time("Europe/Berlin", 2024, 3, 5, 15, 0, 0);
  add_mos_value(41, start, start + 300, 1, 7, 0);
  for (auto _ : state) benchmark::DoNotOptimize(mos_graph_image(7, 0, state.range(0)));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_mos_graph_image)->Arg(0)->Arg(1);

}  // namespace
}  // namespace vantrel
