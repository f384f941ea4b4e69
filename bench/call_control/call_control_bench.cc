// Control-side cost of calls over in-memory tables: a leg created and
// removed, a call-object removal among 256 live calls that also expires 10
// stale legs, the call list of 256 and 1,024 calls, and a new call between
// two extensions.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/fixtures/bench_folder.h"
#include "bench/fixtures/reference_domain.h"
#include "call_control/admission.h"
#include "call_control/call_list.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "foundation/format.h"
#include "tests/fixtures/call_control_recorders.h"
#include "tests/fixtures/pbx_rows.h"

namespace {

using namespace vantrel;

// A fresh working folder with empty tables (call records too) and the
// control lock held.
struct bench_tables : bench_fixtures::bench_folder {
  bench_tables() : bench_folder(tables_wanted::with_call_records) {
    testing_call_control::install_call_control_recorders();
  }
};

int make_call(int domain) {
  int const call = tables::cobjs.create_row(false);
  tables::cobjs.set(call, "id", random_call_id());
  tables::cobjs.set(call, "domain", decimal_text(domain));
  tables::cobjs.set(call, "from", "\"Ann\" <sip:201@pbx.example>");
  tables::cobjs.set(call, "to", "<sip:202@pbx.example>");
  tables::cobjs.set(call, "state", "connected");
  return call;
}

// `count` calls of two connected legs each.
void live_calls(int count) {
  for (int i = 0; i < count; i++) {
    int const call = make_call(1);
    for (int k = 0; k < 2; k++) {
      int const leg = create_leg(k == 0, decimal_text(2 * i + k), random_call_id(),
                                 "<sip:201@pbx.example>", "<sip:202@pbx.example>", call, 0, 0);
      tables::legs.set(leg, "state", "connected");
      tables::legs.set(leg, "codec", "PCMU");
      if (k == 0) tables::cobjs.set(call, "leg", decimal_text(leg));
    }
  }
}

void BM_create_and_remove_leg(benchmark::State& state) {
  bench_tables t;
  live_calls(256);
  int const call = make_call(1);
  create_leg(1, "600", "keep@h", "", "", call, 0, 0);  // keeps the call object alive
  for (auto _ : state) {
    int const leg = create_leg(0, "601", "fork@h", "<sip:201@pbx.example>",
                               "<sip:202@pbx.example>", call, 0, 0);
    remove_leg(call, leg, str("bye"), str());
    clear_call_standin_calls();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_create_and_remove_leg);

void BM_remove_call_object_with_stale_legs(benchmark::State& state) {
  bench_tables t;
  live_calls(256);
  atimestamp old = atimestamp::now();
  old.add_seconds(-30000);
  for (auto _ : state) {
    state.PauseTiming();
    int const ended = make_call(1);
    int const stale_call = make_call(1);
    for (int i = 0; i < 10; i++) {
      int const leg = create_leg(1, "700", random_call_id(), "", "", stale_call, 0, 0);
      tables::legs.set(leg, "start", old.to_str());
    }
    clear_call_standin_calls();
    state.ResumeTiming();
    remove_call_object(ended);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_remove_call_object_with_stale_legs);

void BM_call_list_html(benchmark::State& state) {
  bench_tables t;
  live_calls(int(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    str const page = call_list_html();
    bytes = page.length();
    benchmark::DoNotOptimize(page.c_str());
  }
  state.counters["bytes"] = double(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_call_list_html)->Arg(256)->Arg(1024);

// GetDialogState of an extension-to-extension call: identified, admitted,
// routed and the called extension rung on its phone (one StartDialog), with
// 1,000 extensions and 100 registrations in the tables. Each call object and
// its legs are removed again outside the timing, the posted requests dropped.
void BM_extension_to_extension(benchmark::State& state) {
  bench_tables t;
  bench_fixtures::seed_reference_domain();
  get_dialog_state_input in = bench_fixtures::reference_invite("1500");
  int n = 0;
  for (auto _ : state) {
    in.sip_id = str_format("bench-%d@host", str::arg_int(++n));
    handle_dialog_state(in);
    state.PauseTiming();
    tables::cobjs.clear();
    tables::legs.clear();
    clear_soap_queues();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_extension_to_extension)->Unit(benchmark::kMicrosecond);

}  // namespace
