// Call pickup over 10,000 call objects in 100 domains (100 queue calls a
// domain, waiting since different seconds): a directed pickup of one
// domain's queue and an undirected pickup (an empty `pickups` list: the
// domain's hunt, attendant and queue calls, each owner's pickup right
// checked), µs per pickup. Reference in the same run: the same choice of
// the longest-waiting queue call as a plain loop over records in a vector.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "admin/install.h"
#include "apps/group/install.h"
#include "apps/group/pickup.h"
#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "tests/fixtures/pbx_rows.h"

namespace {

using namespace vantrel;

constexpr int domain_count = 100;
constexpr int calls_per_domain = 100;

struct call_record {
  int domain;
  int account;
  int leg;
  uint64_t waiting_since;
};

class pickup_pbx {
 public:
  pickup_pbx() {
    install_admin_hooks();
    install_apps_group_hooks();
    for (int d = 0; d < domain_count; ++d) {
      std::string const name = "d" + std::to_string(d) + ".example";
      int const domain = testing_rows::make_domain(name.c_str());
      int const picker = testing_rows::make_account(domain, "200");
      int const queue = testing_rows::make_account(domain, "800", "acds");
      if (d == domain_count / 2) middle_picker = picker;
      for (int c = 0; c < calls_per_domain; ++c) {
        int const call = tables::cobjs.create_row(false);
        int const leg = tables::legs.create_row(false);
        uint64_t const since = 1700000000 + uint64_t(c * 7919 % calls_per_domain);
        tables::cobjs.set(call, "domain", testing_rows::decimal(domain));
        tables::cobjs.set(call, "type", "acd");
        tables::cobjs.set(call, "iu", testing_rows::decimal(queue));
        tables::cobjs.set(call, "is", "waiting");
        tables::cobjs.set(call, "ss", str_format("%d.0", str::arg_int(int(since))));
        tables::cobjs.set(call, "leg", testing_rows::decimal(leg));
        tables::legs.set(leg, "ref", testing_rows::decimal(call));
        records.push_back({domain, queue, leg, since});
      }
      if (d == domain_count / 2) middle_domain = domain;
    }
  }

  int middle_picker = 0;
  int middle_domain = 0;
  std::vector<call_record> records;

 private:
  bench_fixtures::bench_folder folder_{
      bench_fixtures::bench_folder::tables_wanted::with_call_records};
};

pickup_pbx& shared_pbx() {
  static pickup_pbx pbx;
  return pbx;
}

void BM_directed_pickup_of_a_queue(benchmark::State& state) {
  pickup_pbx& pbx = shared_pbx();
  int found = 0;
  for (auto _ : state) found = directed_pickup(pbx.middle_picker, 0, "800", 1);
  if (found == 0) state.SkipWithError("nothing picked");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_directed_pickup_of_a_queue)->Unit(benchmark::kMicrosecond);

void BM_undirected_pickup(benchmark::State& state) {
  pickup_pbx& pbx = shared_pbx();
  int found = 0;
  for (auto _ : state) found = undirected_pickup(pbx.middle_picker, 0);
  if (found == 0) state.SkipWithError("nothing picked");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_undirected_pickup)->Unit(benchmark::kMicrosecond);

void BM_plain_vector_search(benchmark::State& state) {
  pickup_pbx& pbx = shared_pbx();
  int found = 0;
  for (auto _ : state) {
    uint64_t best = UINT64_MAX;
    for (call_record const& r : pbx.records) {
      if (r.domain != pbx.middle_domain || r.waiting_since > best) continue;
      best = r.waiting_since;
      found = r.leg;
    }
    benchmark::DoNotOptimize(found);
  }
  if (found == 0) state.SkipWithError("nothing picked");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_plain_vector_search)->Unit(benchmark::kMicrosecond);

}  // namespace
