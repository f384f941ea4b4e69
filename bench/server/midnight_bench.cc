// One midnight pass over 1,000 domains whose call-history and status mails
// are all due, with mailers that do nothing. The thread sleeps a second
// after each piece of work; here the sleeps are counted, not slept, so the
// figures are the pass's own work and the seconds the real thread would
// need (work plus one per yield), next to the quarter hour between passes.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "server/hooks.h"
#include "server/job_clock.h"
#include "server/midnight.h"
#include "server/timezone.h"

namespace {

using vantrel::str;

int64_t midnight_utc() { return 1717200000; }  // 2024-06-01 00:00 UTC
int slept = 0;
void count_sleep(int seconds) { slept += seconds; }
void no_history(int, str const&, str const&) {}
void no_report(int, str const&) {}

void midnight_pass_1000_domains(benchmark::State& state) {
  char folder[] = "/tmp/vantrel-bench-XXXXXX";
  if (!::mkdtemp(folder) || ::chdir(folder) != 0) {
    state.SkipWithError("no temporary folder");
    return;
  }
  vantrel::read_timezones();
  vantrel::set_setting_defaults();
  vantrel::declare_tables();
  vantrel::job_clock = midnight_utc;
  vantrel::midnight_sleep = count_sleep;
  vantrel::voicemail_hook.install({.email_call_history = no_history, .send_domain_report_email = no_report});
  vantrel::ctrl_run_mutex.lock("bench", __LINE__);
  vantrel::ctrl_write_registry(vantrel::setting::hosted_email_address, "status@example.com", false);
  int const count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; i++) {
    int const d = vantrel::tables::domains.create_row(false);
    vantrel::tables::domains.set(d, "name", vantrel::str_format("d%d.example", str::arg_int(i)));
    vantrel::tables::domains.set(d, "tz", "GMT");
    vantrel::tables::domains.set(d, "email_cdr", "history@example.com");
  }
  int yields = 0;
  for (auto _ : state) {
    vantrel::reset_midnight_memory();
    yields = vantrel::domain_midnight_events();
  }
  vantrel::ctrl_run_mutex.unlock("bench", __LINE__);
  vantrel::voicemail_hook.reset();
  vantrel::job_clock = vantrel::system_job_clock;
  state.counters["yields"] = yields;
  // Seconds of the real thread for one pass: the work (measured) plus one
  // second per yield; the budget is the 900 s until the next pass.
  state.counters["yield_seconds"] = yields;
  state.counters["budget_seconds"] = 900;
  if (::chdir("/") == 0) (void)::system((std::string("rm -rf ") + folder).c_str());
}
BENCHMARK(midnight_pass_1000_domains)->Arg(1000)->ArgNames({"domains"})->Unit(benchmark::kMillisecond);

}  // namespace
