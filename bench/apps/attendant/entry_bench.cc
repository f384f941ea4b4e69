// A new call as the control half handles it, with the attendant installed
// as in the program: GetDialogState of a call to an auto attendant (entry
// and welcome), and of a call between two extensions in the same run for
// comparison. 1,000 extensions, 100 registrations. The counter "row_writes"
// is the attendant's write-backs of the call object per call.

#include <benchmark/benchmark.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "admin/install.h"
#include "apps/attendant/attendant_call.h"
#include "apps/attendant/install.h"
#include "call_control/admission.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "foundation/format.h"
#include "tests/fixtures/pbx_rows.h"

namespace {

using namespace vantrel;

class bench_pbx {
 public:
  bench_pbx() {
    char buf[] = "/tmp/vantrel-bench-XXXXXX";
    path = ::mkdtemp(buf) ? buf : "";
    char cwd[4096];
    old = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    if (!path.empty() && ::chdir(path.c_str()) != 0) path.clear();
    ctrl_run_mutex.lock("bench", __LINE__);
    set_setting_defaults();
    declare_tables();
    declare_cdr_tables();
    install_admin_hooks();
    install_apps_attendant_hooks();
    int const domain = testing_rows::make_domain("pbx.example");
    for (int i = 0; i < 1000; ++i) {
      std::string const name = std::to_string(1000 + i);
      int const account = testing_rows::make_account(domain, name.c_str());
      if (i % 10 == 0) {
        int const row = tables::registrations.create_row(false);
        tables::registrations.set(row, "fuser", testing_rows::decimal(account));
        tables::registrations.set(row, "tuser", testing_rows::decimal(account));
        tables::registrations.set(row, "contact",
                                  str_format("sip:%s@127.0.0.1:5070", str::arg_str(str(name))));
        tables::registrations.set(row, "callid", str_format("reg-%d", str::arg_int(i)), true);
      }
    }
    int const aa = testing_rows::make_account(domain, "800", "attendants");
    int const row = tables::users.get(aa, "id").to_int();
    tables::attendants.set(row, "prompt_1", "sales");
    tables::attendants.set(row, "input_1", "1");
    tables::attendants.set(row, "hangup", "60", true);
  }
  ~bench_pbx() {
    ctrl_run_mutex.unlock("bench", __LINE__);
    if (::chdir(old.c_str()) != 0 || path.empty()) return;
    ::nftw(
        path.c_str(), [](char const* p, struct stat const*, int, FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  bench_pbx(bench_pbx const&) = delete;
  bench_pbx& operator=(bench_pbx const&) = delete;
  std::string path;

 private:
  std::string old;
};

// One set of tables for both benchmarks, made at the first use.
bench_pbx& shared_pbx() {
  static bench_pbx pbx;
  return pbx;
}

void new_call(benchmark::State& state, char const* called) {
  (void)shared_pbx();
  get_dialog_state_input in;
  in.call_id = "7";
  in.from = "\"Caller\" <sip:1001@pbx.example>;tag=1";
  in.to = str_format("<sip:%s@pbx.example>", str::arg_str(str(called)));
  in.uri = str_format("sip:%s@pbx.example", str::arg_str(str(called)));
  in.transport = "udp:127.0.0.1:5062";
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
