// csta_call_event for one leg change of extension 100, as call control
// calls it: with no monitor of 100 (one lookup) and with 50 monitors of 50
// sessions. The sessions have no connection, so the measure is the work of
// finding monitors and sessions and building one event document per
// monitor (items: documents built). "alerting" builds DeliveredEvent,
// "connected" EstablishedEvent (which looks up each monitor's session
// first). Main thread, ctrl_run_mutex held.

#include <benchmark/benchmark.h>

#include <utility>

#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "cti/csta_events.h"
#include "cti/csta_monitors.h"
#include "foundation/format.h"
#include "tests/fixtures/pbx_rows.h"
#include "web/server/sessions.h"

namespace {

using vantrel::str;
namespace tables = vantrel::tables;

using vantrel::testing_rows::decimal;

// Extension 100 of localhost with one outbound leg in a call object.
struct call_tables {
  vantrel::bench_fixtures::bench_folder folder;  // first: made before the rows
  int leg = 0;
  call_tables() {
    if (!folder.ready()) return;
    vantrel::csta_setup_monitor_table();
    int const account =
        vantrel::testing_rows::make_account(vantrel::testing_rows::make_domain("localhost"), "100");
    int const object = tables::cobjs.create_row(false);
    tables::cobjs.set(object, "type", "ext");
    leg = tables::legs.create_row(false);
    for (auto const& [column, value] : {std::pair<char const*, str>{"ext", decimal(account)},
                                        {"from", str("\"Ann\" <sip:100@localhost>;tag=1")},
                                        {"to", str("<sip:101@localhost>")},
                                        {"cid", str("a84b4c76e66710@pc33.localhost")},
                                        {"ref", decimal(object)},
                                        {"inbound", str("false")}}) {
      tables::legs.set(leg, column, value);
    }
  }
};

void leg_change(benchmark::State& state, char const* leg_state) {
  static call_tables made;
  if (!made.folder.ready()) {
    state.SkipWithError("no working folder");
    return;
  }
  vantrel::csta_monitor_table.clear();
  int const monitors = static_cast<int>(state.range(0));
  for (int i = 0; i < monitors; i++) {
    str const id = vantrel::str_format("bench%015d", str::arg_int(i));
    vantrel::session& s = vantrel::sessions[id];
    s.type = vantrel::session::user;
    s.variables[str("tcp_socket")] = "0";
    int const row = vantrel::csta_monitor_table.create_row(false);
    vantrel::csta_monitor_table.set(row, str("n"), decimal(vantrel::csta_next_monitor_id++));
    vantrel::csta_monitor_table.set(row, str("i"), id);
    vantrel::csta_monitor_table.set(row, str("d"), "100@localhost");
  }
  str const state_text(leg_state);
  str const reason("normal");
  for (auto _ : state) vantrel::csta_call_event(made.leg, str(), state_text, reason);
  state.SetItemsProcessed(state.iterations() * monitors);
}

void alerting(benchmark::State& state) { leg_change(state, "alerting"); }
void connected(benchmark::State& state) { leg_change(state, "connected"); }

}  // namespace

BENCHMARK(alerting)->Arg(0)->Arg(50)->ArgName("monitors")->Unit(benchmark::kMicrosecond);
BENCHMARK(connected)->Arg(0)->Arg(50)->ArgName("monitors")->Unit(benchmark::kMicrosecond);
