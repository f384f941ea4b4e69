// A new call as the control half handles it, with the attendant installed
// as in the program: GetDialogState of a call to an auto attendant (entry
// and welcome), and of a call between two extensions in the same run for
// comparison. 1,000 extensions, 100 registrations. The counter "row_writes"
// is the attendant's write-backs of the call object per call.

#include <benchmark/benchmark.h>

#include <string>

#include "admin/install.h"
#include "apps/attendant/attendant_call.h"
#include "apps/attendant/install.h"
#include "bench/fixtures/bench_folder.h"
#include "bench/fixtures/reference_domain.h"
#include "call_control/admission.h"
#include "config/schema.h"
#include "engine_control/queues.h"
#include "foundation/format.h"
#include "tests/fixtures/pbx_rows.h"

namespace {

using namespace vantrel;

// The reference domain with the attendant installed as in the program, and
// auto attendant 800 (prompt "sales" on key 1, hang-up after 60 s).
class bench_pbx {
 public:
  bench_pbx() {
    install_admin_hooks();
    install_apps_attendant_hooks();
    int const domain = bench_fixtures::seed_reference_domain();
    int const aa = testing_rows::make_account(domain, "800", "attendants");
    int const row = tables::users.get(aa, "id").to_int();
    tables::attendants.set(row, "prompt_1", "sales");
    tables::attendants.set(row, "input_1", "1");
    tables::attendants.set(row, "hangup", "60", true);
  }

 private:
  bench_fixtures::bench_folder folder_{
      bench_fixtures::bench_folder::tables_wanted::with_call_records};
};

// One set of tables for both benchmarks, made at the first use.
bench_pbx& shared_pbx() {
  static bench_pbx pbx;
  return pbx;
}

void new_call(benchmark::State& state, char const* called) {
  (void)shared_pbx();
  get_dialog_state_input in = bench_fixtures::reference_invite(called);
  int n = 0;
  long const writes = attendant_row_writes();
  for (auto _ : state) {
    in.sip_id = str_format("bench-%d@host", str::arg_int(++n));
    handle_dialog_state(in);
    state.PauseTiming();
    tables::cobjs.clear();
    tables::legs.clear();
    clear_soap_queues();
    state.ResumeTiming();
  }
  state.counters["row_writes"] = double(attendant_row_writes() - writes) / double(n ? n : 1);
  state.SetItemsProcessed(state.iterations());
}

void BM_call_to_auto_attendant(benchmark::State& state) { new_call(state, "800"); }
BENCHMARK(BM_call_to_auto_attendant)->Unit(benchmark::kMicrosecond);

void BM_extension_to_extension_with_attendant(benchmark::State& state) {
  new_call(state, "1500");
}
BENCHMARK(BM_extension_to_extension_with_attendant)->Unit(benchmark::kMicrosecond);

}  // namespace
