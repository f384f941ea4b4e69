// The four number conversions on the path of every call.
// Counter "blocks": string blocks still held after one call with its
// result alive (the result's own block, plus any the call leaked into
// shared state); the allocator's statistics do not show blocks a call takes
// and frees again.
#include <benchmark/benchmark.h>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "provisioning/number_forms.h"

namespace vantrel {
namespace {

int domain_p = 0;
int domain_q = 0;

void make_domains() {
  if (domain_p != 0) return;
  set_setting_defaults();
  declare_tables();
  domain_p = tables::domains.create_row(false);
  tables::domains.set(domain_p, "country_code", "1");
  tables::domains.set(domain_p, "area_code", "978");
  domain_q = tables::domains.create_row(false);
  tables::domains.set(domain_q, "country_code", "49");
  tables::domains.set(domain_q, "area_code", "030");
}

int free_blocks() {
  str_allocator_stats const st = str_get_stats();
  int sum = 0;
  for (int k = 0; k < 21; ++k) sum += st.free_count[k];
  return sum;
}

template <class F>
void run(benchmark::State& state, F f) {
  make_domains();
  ctrl_run_mutex.lock("bench", __LINE__);
  {
    int const before = free_blocks();
    str const held = f();
    state.counters["blocks"] = before - free_blocks();
    benchmark::DoNotOptimize(held);
  }
  for (auto _ : state) {
    str r = f();
    benchmark::DoNotOptimize(r);
  }
  ctrl_run_mutex.unlock("bench", __LINE__);
}

str const cc1("1"), ac("978"), local("4561234"), dialled("030123456"), global_us("+12125551234"),
    global_de("+494012345678");

void to_global(benchmark::State& s) { run(s, [] { return to_global_number(cc1, ac, local); }); }
void of_domain(benchmark::State& s) {
  run(s, [] { return global_number_of_domain(domain_q, dialled); });
}
void to_dialable(benchmark::State& s) {
  run(s, [] { return global_to_dialable(domain_q, global_de); });
}
void for_display(benchmark::State& s) {
  run(s, [] { return format_number_for_display(domain_p, global_us); });
}

BENCHMARK(to_global);
BENCHMARK(of_domain);
BENCHMARK(to_dialable);
BENCHMARK(for_display);

}  // namespace
}  // namespace vantrel
