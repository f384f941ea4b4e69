// The account and domain life cycle on disk: the wizard's range of 1,000
// extensions in a domain with 3 trunks (every creation sends the domain's
// trunks to the engine again), and the deletion of that domain with all of
// its accounts. Counters: the engine requests posted (SetupTrunk,
// DeleteTrunk, ReplicateDomains) and the write calls of the process
// (/proc/self/io "syscw": row files, index files and their temporaries).

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "admin/accounts/account_creation.h"
#include "admin/accounts/domain_lifecycle.h"
#include "admin/install.h"
#include "admin/trunks/trunk_engine.h"
#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "engine_control/queues.h"
#include "foundation/format.h"

namespace {

using vantrel::str;
namespace tables = vantrel::tables;

constexpr int extension_count = 1000;
constexpr int trunk_count = 3;

long long write_calls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return 0;
}

struct request_counts {
  int setup_trunk = 0;
  int delete_trunk = 0;
  int replicate_domains = 0;
};

request_counts drain_requests() {
  request_counts n;
  for (;;) {
    std::string const text(vantrel::take_request_text().view());
    if (text.empty()) return n;
    if (text.find("<sns:SetupTrunk") != std::string::npos) n.setup_trunk++;
    if (text.find("<sns:DeleteTrunk") != std::string::npos) n.delete_trunk++;
    if (text.find("<sns:ReplicateDomains") != std::string::npos) n.replicate_domains++;
  }
}

// A fresh working folder with the tables on disk, one domain and its
// trunks; ctrl_run_mutex held for the object's life.
struct bench_configuration {
  vantrel::bench_fixtures::bench_folder folder;  // first: made before the rows
  bench_configuration() {
    if (!folder.ready()) return;
    vantrel::install_admin_hooks();
    tables::trunks.set_change_callback(vantrel::on_trunk_changed);
    vantrel::session page = vantrel::administrator_session(0, str("bench"));
    domain = vantrel::save_domain(page, "bench.example", "");
    for (int i = 0; i < trunk_count; i++) {
      int const trunk = tables::trunks.create_row(false);
      tables::trunks.set(trunk, "name", vantrel::str_format("trunk%d", str::arg_int(i)));
      tables::trunks.set(trunk, "domain", vantrel::str_format("%d", str::arg_int(domain)), true,
                         true);
    }
    drain_requests();
  }
  ~bench_configuration() { tables::trunks.set_change_callback(nullptr); }
  void make_extensions() {
    vantrel::session caller = vantrel::administrator_session(domain, str("bench"));
    str const range = vantrel::str_format("<range>1000-%d</range>",
                                          str::arg_int(1000 + extension_count - 1));
    (void)vantrel::wizard_create_extensions_from_xml(caller, "bench.example", range);
  }
  int domain = 0;
};

void report(benchmark::State& state, request_counts const& n, long long writes) {
  state.counters["SetupTrunk"] = n.setup_trunk;
  state.counters["DeleteTrunk"] = n.delete_trunk;
  state.counters["ReplicateDomains"] = n.replicate_domains;
  state.counters["write_calls"] = static_cast<double>(writes);
}

void wizard_range(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    bench_configuration c;
    long long const before = write_calls();
    state.ResumeTiming();
    c.make_extensions();
    state.PauseTiming();
    long long const writes = write_calls() - before;
    report(state, drain_requests(), writes);
    if (tables::users.size() != extension_count) state.SkipWithError("accounts missing");
    state.ResumeTiming();
  }
}

void delete_domain(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    bench_configuration c;
    c.make_extensions();
    drain_requests();
    long long const before = write_calls();
    state.ResumeTiming();
    vantrel::delete_domain(c.domain);
    state.PauseTiming();
    long long const writes = write_calls() - before;
    report(state, drain_requests(), writes);
    if (tables::users.size() != 0 || tables::trunks.size() != 0) state.SkipWithError("rows left");
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(wizard_range)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(delete_domain)->Iterations(1)->Unit(benchmark::kMillisecond);
