// The trunk paths that cost the most: push_trunk_to_engine for a trunk of a
// domain of 10,000 account names (half of them global numbers, which the
// SetupTrunk carries as the domain's numbers), and import_trunk_text of a
// trunk's full text, which writes the row file and sends SetupTrunk once
// per applied line (the counter "setups" per import). The trunk table
// writes its files in a temporary folder; the others stay in memory.

#include <benchmark/benchmark.h>

#include <string>

#include "admin/trunks/trunk_engine.h"
#include "admin/trunks/trunk_text.h"
#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "engine_control/queues.h"
#include "foundation/format.h"

namespace {

using vantrel::str;
namespace tables = vantrel::tables;

constexpr int name_count = 10000;

str decimal(int n) { return vantrel::str_format("%d", str::arg_int(n)); }

// One domain with 10,000 names (5,000 global numbers) and one trunk with a
// text in every column; built once, ctrl_run_mutex kept for the run.
struct trunk_tables {
  vantrel::bench_fixtures::bench_folder folder;  // first: made before the rows
  trunk_tables() {
    if (!folder.ready()) return;
    for (vantrel::table* t : {&tables::domains, &tables::domain_alias, &tables::users,
                              &tables::user_alias, &tables::extensions, &tables::colines}) {
      t->write_to_fs(false);
    }
    domain = tables::domains.create_row(false);
    tables::domains.set(domain, "name", "pbx.example.com");
    tables::domains.set(domain, "country_code", "1");
    tables::domains.set(domain, "area_code", "978");
    int const alias = tables::domain_alias.create_row(false);
    tables::domain_alias.set(alias, "domain", decimal(domain));
    tables::domain_alias.set(alias, "name", "pbx.example.com");
    for (int k = 0; k < name_count; k++) {
      int const user = tables::users.create_row(false);
      int const row = tables::user_alias.create_row(false);
      tables::user_alias.set(row, "user", decimal(user));
      tables::user_alias.set(row, "domain", decimal(domain));
      tables::user_alias.set(row, "name", k % 2 ? vantrel::str_format("+1978555%04d", str::arg_int(k))
                                                : decimal(1000 + k));
      tables::users.set(user, "alias", decimal(row));
      tables::users.set(user, "domain", decimal(domain));
      tables::users.set(user, "type", "extensions");
    }
    trunk = tables::trunks.create_row(false);
    int n = 0;
    for (str const& column : tables::trunks.column_names())
      tables::trunks.set(trunk, column, column + "-" + decimal(++n));
    tables::trunks.set(trunk, "name", "Provider");
    tables::trunks.set(trunk, "type", "register");
    tables::trunks.set(trunk, "domain", decimal(domain), true);
  }
  int domain = 0;
  int trunk = 0;
};

trunk_tables& made() {
  static trunk_tables t;
  return t;
}

void push_trunk_to_engine(benchmark::State& state) {
  int const trunk = made().trunk;
  for (auto _ : state) {
    vantrel::push_trunk_to_engine(trunk);
    vantrel::clear_soap_queues();
  }
}
BENCHMARK(push_trunk_to_engine)->Unit(benchmark::kMicrosecond);

void import_trunk_text(benchmark::State& state) {
  int const trunk = made().trunk;
  tables::trunks.set_change_callback(vantrel::on_trunk_changed);
  vantrel::session admin;
  admin.type = vantrel::session::administrator;
  str const text = vantrel::trunk_text(trunk);
  // Two texts that differ in every value, so each line really writes.
  std::string changed(text.view());
  for (size_t at = changed.find("-"); at != std::string::npos; at = changed.find("-", at + 1))
    changed[at] = '=';
  str const texts[2] = {text, str(changed.c_str())};
  int setups = 0;
  int round = 0;
  for (auto _ : state) {
    vantrel::import_trunk_text(trunk, texts[++round % 2], admin);
    state.PauseTiming();
    for (str r = vantrel::take_request_text(); !r.empty(); r = vantrel::take_request_text())
      setups += r.find("<sns:SetupTrunk>") >= 0;
    state.ResumeTiming();
  }
  state.counters["setups"] =
      benchmark::Counter(setups, benchmark::Counter::kAvgIterations);
  tables::trunks.set_change_callback(nullptr);
}
BENCHMARK(import_trunk_text)->Unit(benchmark::kMicrosecond);

}  // namespace
