// Speed of outbound routing over in-memory tables: dial-plan evaluation with
// 10 to 1,000 entries (patterns in the number notation and regular
// expressions written as such), where only the last entry matches, the rate
// lookup among 10,000 rates, and a whole placement of a trunk call.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "routing/outbound/dial_plan.h"
#include "routing/outbound/place_call.h"
#include "routing/outbound/rates.h"
#include "tests/fixtures/outbound_recorders.h"

namespace {

using namespace vantrel;

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

// A fresh working folder with empty tables (an empty rate table too) and
// the control lock held.
struct bench_tables : bench_fixtures::bench_folder {
  bench_tables() {
    declare_rates_table();
    tables::rates.clear();
  }
};

int add_row(table& t, std::initializer_list<std::pair<char const*, str>> values) {
  int const id = t.create_row(false);
  for (auto const& v : values) t.set(id, v.first, v.second);
  return id;
}

void evaluate_plan(benchmark::State& state) {
  bench_tables fixture;
  int const entries = static_cast<int>(state.range(0));
  bool const raw = state.range(1) != 0;
  int const domain = add_row(
      tables::domains, {{"name", "pbx.example"}, {"country_code", "49"}, {"area_code", "30"}});
  int const alias = add_row(tables::user_alias, {{"domain", decimal(domain)}, {"name", "201"}});
  int const account =
      add_row(tables::users,
              {{"alias", decimal(alias)}, {"domain", decimal(domain)}, {"type", "extensions"}});
  int const trunk = add_row(
      tables::trunks,
      {{"name", "carrier"}, {"domain", decimal(domain)}, {"reg_registrar", "sip.carrier.example"}});
  int const plan = add_row(tables::dial_plan, {{"name", "Office"}});
  for (int i = 0; i < entries; ++i) {
    // Only the last entry matches the destination 7<i>...
    str const prefix = decimal(i == entries - 1 ? 7000 : 1000 + i);
    str const pattern = raw ? str_format("^(%s[0-9]*)@.*", str::arg_str(prefix)) : prefix + "*";
    add_row(tables::dial_plan_entry, {{"id", decimal(plan)},
                                      {"preference", decimal(i)},
                                      {"trunk", decimal(trunk)},
                                      {"pattern", pattern},
                                      {"replacement", raw ? str("sip:\\1@\\r") : str("*")}});
  }
  sip_uri const destination("sip:70001234@pbx.example");
  long routed_calls = 0;
  for (auto _ : state) {
    int out_trunk = 0, preference = 0, loopback = 0;
    str routed;
    int const result = evaluate_dial_plan(plan, domain, account, destination, 0, -2147483647 - 1,
                                          out_trunk, routed, preference, loopback);
    routed_calls += result == 0;
    benchmark::DoNotOptimize(routed);
  }
  if (routed_calls != static_cast<long>(state.iterations())) state.SkipWithError("no match");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(evaluate_plan)->ArgsProduct({{10, 100, 1000}, {0, 1}})->ArgNames({"entries", "regex"});

void rate_lookup(benchmark::State& state) {
  bench_tables fixture;
  int const domain = add_row(
      tables::domains, {{"name", "pbx.example"}, {"country_code", "49"}, {"area_code", "30"}});
  int const trunk = add_row(tables::trunks, {{"name", "carrier"}, {"domain", decimal(domain)}});
  for (int i = 0; i < 10000; ++i) {
    add_row(tables::rates, {{"trunk", decimal(trunk)},
                            {"prefix", str("+") + decimal(100000 + i * 37)},
                            {"price", "0.05"}});
  }
  add_row(tables::rates, {{"trunk", decimal(trunk)}, {"prefix", "*"}, {"price", "1"}});
  str const destinations[] = {"+1000370123456", "+4930123456", "030123456", "+99999999999"};
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_rate(trunk, destinations[n++ & 3]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(rate_lookup);

}  // namespace

namespace {

// A whole placement: 100 dial-plan entries (the last one matches), 1,000
// rates, 10 CO lines, the headers; the engine requests go to the test
// recorders, emptied as the loop runs. The new leg is removed and its line
// freed after each call. With disk 0 the rows stay in memory; with disk 1
// the rows written at once (the seized line, the new leg) reach their files.
void place_call(benchmark::State& state) {
  bench_tables fixture;
  reset_outbound_hooks();
  testing_outbound_recorders::install_outbound_recorders();
  table* const written[] = {&tables::colines, &tables::legs, &tables::cobjs, &tables::users};
  bool const disk = state.range(0) != 0;
  for (table* t : written) t->write_to_fs(disk);
  int const domain = add_row(
      tables::domains, {{"name", "pbx.example"}, {"country_code", "49"}, {"area_code", "30"}});
  int const alias = add_row(tables::user_alias, {{"domain", decimal(domain)}, {"name", "201"}});
  int const extension = add_row(tables::extensions, {{"first_name", "Ann"}});
  int const account = add_row(tables::users, {{"alias", decimal(alias)},
                                              {"domain", decimal(domain)},
                                              {"type", "extensions"},
                                              {"id", decimal(extension)},
                                              {"ani", "+4930555201"},
                                              {"credit", "1000"}});
  tables::user_alias.set(alias, "user", decimal(account));
  int const trunk = add_row(tables::trunks, {{"name", "carrier"},
                                             {"domain", decimal(domain)},
                                             {"reg_registrar", "sip.carrier.example"},
                                             {"hru", "{request-uri}"},
                                             {"hpai", "{from-noclip}"},
                                             {"cur", "EUR"}});
  int const plan = add_row(tables::dial_plan, {{"name", "Office"}});
  for (int i = 0; i < 100; ++i) {
    add_row(tables::dial_plan_entry, {{"id", decimal(plan)},
                                      {"preference", decimal(i)},
                                      {"trunk", decimal(trunk)},
                                      {"pattern", i == 99 ? str("0*") : decimal(1000 + i) + "*"},
                                      {"replacement", "+49*"}});
  }
  for (int i = 0; i < 1000; ++i) {
    add_row(tables::rates, {{"trunk", decimal(trunk)},
                            {"prefix", str("+49") + decimal(100 + i)},
                            {"price", "0.05"},
                            {"upfront", "0.01"}});
  }
  for (int i = 0; i < 10; ++i) {
    int const line = tables::colines.create_row(false);
    tables::colines.set(line, "trunk", decimal(trunk));
    int const line_alias = add_row(
        tables::user_alias, {{"domain", decimal(domain)}, {"name", str("line") + decimal(i)}});
    add_row(tables::users, {{"alias", decimal(line_alias)},
                            {"type", "colines"},
                            {"id", decimal(line)},
                            {"domain", decimal(domain)}});
  }
  int const calling = tables::legs.create_row(false);
  tables::legs.set(calling, "id", "dialog-1");
  int const call = add_row(tables::cobjs, {{"domain", decimal(domain)},
                                           {"dialplan", decimal(plan)},
                                           {"from", "\"Ann\" <sip:201@pbx.example>;tag=1"},
                                           {"to", "<sip:0891234567@pbx.example>"},
                                           {"leg", decimal(calling)}});
  long placed_calls = 0;
  for (auto _ : state) {
    int leg = 0;
    placed_calls += place_outbound_call(leg, call, calling, account, "0891234567", -2147483647 - 1,
                                        0) == placed;
    state.PauseTiming();
    int const line = tables::colines.find("leg", decimal(leg));
    if (line != 0) tables::colines.set(line, "leg", str());
    tables::legs.delete_row(leg);
    clear_outbound_standin_records();
    state.ResumeTiming();
  }
  for (table* t : written) t->write_to_fs(t != &tables::legs && t != &tables::cobjs);
  if (placed_calls != static_cast<long>(state.iterations())) state.SkipWithError("not placed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(place_call)->Arg(0)->Arg(1)->ArgNames({"disk"})->Unit(benchmark::kMicrosecond);

}  // namespace
