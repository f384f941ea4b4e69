// One hunt call on the recorded engine queues: the caller's INVITE routed
// to a group whose first stage rings 3 registered members, one member's
// answer, and the caller's hang-up. Reference in the same run: one call
// from extension to extension (routed and ringing one phone), which a hunt
// call adds its stage on top of.

#include <benchmark/benchmark.h>

#include <set>
#include <string>

#include "apps/group/hunt_group.h"
#include "admin/install.h"
#include "apps/group/install.h"
#include "bench/fixtures/bench_folder.h"
#include "bench/fixtures/reference_domain.h"
#include "call_control/admission.h"
#include "call_control/calls.h"
#include "call_control/responses.h"
#include "config/schema.h"
#include "engine_control/queues.h"
#include "foundation/format.h"
#include "tests/fixtures/pbx_rows.h"

namespace {

using namespace vantrel;

// The reference domain, and hunt group 600 ringing 1010, 1020 and 1030
// for 20 s.
int seed_domain() {
  int const domain = bench_fixtures::seed_reference_domain();
  int const group = testing_rows::make_account(domain, "600", "hunts");
  int const settings = tables::users.get(group, "id").to_int();
  tables::hunts.set(settings, "st1_ext", "1010 1020 1030");
  tables::hunts.set(settings, "st1_dur", "20", true);
  return domain;
}

void clear_calls() {
  tables::cobjs.clear();
  tables::legs.clear();
  clear_soap_queues();
}

void BM_hunt_call(benchmark::State& state) {
  bench_fixtures::bench_folder folder(bench_fixtures::bench_folder::tables_wanted::with_call_records);
  install_admin_hooks();
  install_apps_group_hooks();
  seed_domain();
  get_dialog_state_input in = bench_fixtures::reference_invite("600");
  int n = 0;
  int members = 0;
  for (auto _ : state) {
    in.sip_id = str_format("bench-%d@host", str::arg_int(++n));
    handle_dialog_state(in);
    std::set<int> const calls = tables::cobjs.search("type", "hunt", 1, 0, false);
    int const call = calls.empty() ? 0 : *calls.begin();
    int const primary = primary_leg(call);
    int answering = 0;
    members = 0;
    for (int leg : tables::legs.search("ref", testing_rows::decimal(call), table_max_row_id, 0,
                                       false)) {
      if (leg == primary) continue;
      members++;
      answering = leg;
    }
    tables::legs.set(answering, "id", "answer");
    dialog_response_input answer;
    answer.call_id = "answer";
    answer.code = 200;
    answer.method = "INVITE";
    handle_dialog_response(answer);
    hunt_event_hangup(call, primary, primary);
    state.PauseTiming();
    clear_calls();
    state.ResumeTiming();
  }
  state.counters["members"] = members;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_hunt_call)->Unit(benchmark::kMicrosecond);

void BM_extension_to_extension(benchmark::State& state) {
  bench_fixtures::bench_folder folder(bench_fixtures::bench_folder::tables_wanted::with_call_records);
  seed_domain();
  install_admin_hooks();
  get_dialog_state_input in = bench_fixtures::reference_invite("1500");
  int n = 0;
  for (auto _ : state) {
    in.sip_id = str_format("bench-%d@host", str::arg_int(++n));
    handle_dialog_state(in);
    state.PauseTiming();
    clear_calls();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_extension_to_extension)->Unit(benchmark::kMicrosecond);

}  // namespace
