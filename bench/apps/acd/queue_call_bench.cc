// Whole queue calls on the recorded engine queues: 50 registered agents in
// 5 queues that share them (each queue lists 20, each agent is in two),
// every call through its INVITE to a queue (entry, waiting, the first stage
// ringing the queue's free agents), one agent's answer and the caller's
// hang-up. Reference in the same run: one call from extension to extension
// (routed and ringing one phone), which a queue call adds its steps to.

#include <benchmark/benchmark.h>

#include <set>
#include <string>

#include "admin/install.h"
#include "apps/acd/agent_answer.h"
#include "apps/acd/install.h"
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

constexpr int queue_count = 5;
constexpr int agent_count = 50;
constexpr int agents_per_queue = 20;

// The reference domain (every tenth extension registered) and queues
// 500..504; queue q lists the registered extensions 1000 + 10 (10q + k).
void seed_queues() {
  int const domain = bench_fixtures::seed_reference_domain();
  for (int q = 0; q < queue_count; q++) {
    std::string const name = std::to_string(500 + q);
    int const queue = testing_rows::make_account(domain, name.c_str(), "acds");
    int const row = tables::users.get(queue, "id").to_int();
    std::string list;
    for (int k = 0; k < agents_per_queue; k++) {
      list += (k ? " " : "") + std::to_string(1000 + 10 * ((10 * q + k) % agent_count));
    }
    tables::acds.set(row, "agents", str(list.c_str()));
    tables::acds.set(row, "all_agents", str(list.c_str()));
    tables::acds.set(row, "algorithm", "list", true);
  }
}

void clear_calls() {
  tables::cobjs.clear();
  tables::legs.clear();
  clear_soap_queues();
}

void BM_queue_call(benchmark::State& state) {
  bench_fixtures::bench_folder folder(bench_fixtures::bench_folder::tables_wanted::with_call_records);
  install_admin_hooks();
  install_apps_acd_hooks();
  seed_queues();
  int n = 0;
  int rung = 0, connected = 0;
  for (auto _ : state) {
    std::string const to = std::to_string(500 + n % queue_count);
    get_dialog_state_input in = bench_fixtures::reference_invite(to.c_str());
    in.sip_id = str_format("bench-%d@host", str::arg_int(++n));
    handle_dialog_state(in);
    std::set<int> const calls = tables::cobjs.search("type", "acd", 1, 0, false);
    int const call = calls.empty() ? 0 : *calls.begin();
    int const primary = primary_leg(call);
    int answering = 0;
    rung = 0;
    for (int leg : tables::legs.search("ref", testing_rows::decimal(call), table_max_row_id, 0,
                                       false)) {
      if (leg == primary) continue;
      rung++;
      answering = leg;
    }
    tables::legs.set(answering, "id", "answer");
    dialog_response_input answer;
    answer.call_id = "answer";
    answer.code = 200;
    answer.method = "INVITE";
    handle_dialog_response(answer);
    connected += tables::cobjs.get(call, "is") == "connected" ? 1 : 0;
    acd_event_on_hangup(call, primary, primary);
    state.PauseTiming();
    clear_calls();
    state.ResumeTiming();
  }
  state.counters["agents_rung"] = rung;
  state.counters["connected"] = benchmark::Counter(connected, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_queue_call)->Unit(benchmark::kMicrosecond);

void BM_extension_to_extension(benchmark::State& state) {
  bench_fixtures::bench_folder folder(bench_fixtures::bench_folder::tables_wanted::with_call_records);
  install_admin_hooks();
  seed_queues();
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
