// The watcher hub per call event: notify_account_watchers for extension
// 1500 (one registered phone) with 0, 10 and 100 dialog subscribers and 50
// phones whose profiles hold a busy-lamp key for it, once when every event
// changes its lamps (the call rings, then is answered, in turn) and once
// when none does (the same state again). Reference in the same run: one
// call from extension to extension, routed and ringing one phone.

#include <benchmark/benchmark.h>

#include "admin/install.h"
#include "apps/features/install.h"
#include "apps/features/presence_watchers.h"
#include "bench/fixtures/bench_folder.h"
#include "bench/fixtures/reference_domain.h"
#include "call_control/admission.h"
#include "config/schema.h"
#include "engine_control/queues.h"
#include "foundation/format.h"
#include "tests/fixtures/pbx_rows.h"

namespace {

using namespace vantrel;
using testing_rows::decimal;

void clear_calls() {
  tables::cobjs.clear();
  tables::legs.clear();
  clear_soap_queues();
}

// Arguments: dialog subscribers; 1 when every event changes the lamps.
void BM_notify_account_watchers(benchmark::State& state) {
  bench_fixtures::bench_folder folder(bench_fixtures::bench_folder::tables_wanted::with_call_records);
  int const domain = testing_rows::make_domain("pbx.example");
  install_admin_hooks();
  install_apps_features_hooks();
  int const watched = testing_rows::make_account(domain, "1500");
  int const caller = testing_rows::make_account(domain, "1001");
  int const phone = tables::registrations.create_row(false);
  tables::registrations.set(phone, "tuser", decimal(watched));
  tables::registrations.set(phone, "domain", decimal(domain));
  tables::registrations.set(phone, "contact", "sip:1500@127.0.0.1:5070", true);
  for (int i = 0; i < state.range(0); i++) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", decimal(watched));
    tables::registrations.set(row, "fuser", decimal(caller));
    tables::registrations.set(row, "domain", decimal(domain));
    tables::registrations.set(row, "event", "dialog");
    tables::registrations.set(row, "contact", "sip:1001@127.0.0.1:5070");
    tables::registrations.set(row, "callid", str_format("sub-%d", str::arg_int(i)), true);
  }
  for (int i = 0; i < 50; i++) {
    int const profile = tables::button_lists.create_row(true);
    int const key = tables::buttons.create_row(false);
    tables::buttons.set(key, "profile", decimal(profile));
    tables::buttons.set(key, "type", "line");
    tables::buttons.set(key, "user", decimal(watched), true);
  }
  // A call from 1001 ringing 1500.
  int const call = tables::cobjs.create_row(false);
  tables::cobjs.set(call, "domain", decimal(domain));
  tables::cobjs.set(call, "from", "\"Caller\" <sip:1001@pbx.example>");
  tables::cobjs.set(call, "to", "<sip:1500@pbx.example>");
  tables::cobjs.set(call, "state", "alerting", true);
  int const primary = tables::legs.create_row(false);
  tables::legs.set(primary, "ref", decimal(call));
  tables::legs.set(primary, "cid", "bench-call@host");
  tables::legs.set(primary, "ext", decimal(caller), true);
  int const ringing = tables::legs.create_row(false);
  tables::legs.set(ringing, "ref", decimal(call));
  tables::legs.set(ringing, "ext", decimal(watched), true);
  tables::cobjs.set(call, "leg", decimal(primary), true);
  bool const changing = state.range(1) != 0;
  int events = 0;
  for (auto _ : state) {
    ++events;
    if (changing) tables::cobjs.set(call, "state", events % 2 ? "connected" : "alerting");
    notify_account_watchers(watched, 0);
    if (events % 256 == 0) {
      state.PauseTiming();
      clear_soap_queues();
      state.ResumeTiming();
    }
  }
  clear_soap_queues();
  state.counters["subscribers"] = double(state.range(0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_notify_account_watchers)
    ->ArgsProduct({{0, 10, 100}, {0, 1}})
    ->ArgNames({"subscribers", "changed"})
    ->Unit(benchmark::kMicrosecond);

void BM_extension_to_extension(benchmark::State& state) {
  bench_fixtures::bench_folder folder(bench_fixtures::bench_folder::tables_wanted::with_call_records);
  bench_fixtures::seed_reference_domain();
  install_admin_hooks();
  install_apps_features_hooks();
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
