// The queue's daily report and its phone directory over in-memory tables.
// BM_acd_statistics: 1,000 call records of the report day (answered and
// not, 10 agents) with 0 or 100,000 older records of the same queue in
// front of them; the walk stops at the first record before the day, so the
// two figures should be alike. BM_acd_queue_directory: the directory of a
// queue with 100 calls in all states, built on every watcher notification
// of the queue.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "admin/install.h"
#include "apps/acd/statistics.h"
#include "apps/acd/web_views.h"
#include "bench/fixtures/bench_folder.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "server/timezone.h"
#include "tests/fixtures/pbx_rows.h"

namespace {

using namespace vantrel;
using testing_rows::decimal;

struct report_world {
  int domain = 0;
  int queue = 0;
};

report_world build_world(int older) {
  report_world w;
  install_admin_hooks();
  load_timezone_list(str(builtin_timezones_xml));
  for (table* t : {&tables::cobjs, &tables::users, &tables::user_alias, &tables::domains,
                   &tables::domain_alias, &tables::acds, &tables::extensions, &tables::cdri,
                   &tables::login}) {
    t->write_to_fs(false);
  }
  // The call records outlive the table declarations: each run starts empty.
  tables::cdri.clear();
  tables::cobjs.clear();
  w.domain = testing_rows::make_domain("q.example");
  tables::domains.set(w.domain, "tz", "Europe/Berlin", true);
  w.queue = testing_rows::make_account(w.domain, "500", "acds");
  std::string agents;
  for (int i = 0; i < 10; i++) {
    std::string const name = std::to_string(100 + i);
    testing_rows::make_account(w.domain, name.c_str());
    agents += (i ? " " : "") + name;
  }
  tables::acds.set(tables::users.get(w.queue, "id").to_int(), "all_agents",
                   str(agents.c_str()), true);
  int64_t const now = static_cast<int64_t>(atimestamp::now().get_time());
  int year = 0, month = 0, day = 0;
  int64_t const today = get_local_date(now, str("Europe/Berlin"), year, month, day);
  auto add = [&](int64_t start, int n) {
    int const row = tables::cdri.create_row(false);
    tables::cdri.set(row, "u", decimal(w.queue));
    tables::cdri.set(row, "e", n % 4 ? decimal(101 + n % 10) : str());
    tables::cdri.set(row, "r", n % 4 ? "" : "hw");
    tables::cdri.set(row, "f", str(("<sip:0301" + std::to_string(n) + "@q.example>").c_str()));
    tables::cdri.set(row, "t", "<sip:500@q.example>");
    tables::cdri.set(row, "s", atimestamp::from_ms(uint64_t(start) * 1000).to_str());
    tables::cdri.set(row, "di", "12000");
    tables::cdri.set(row, "dr", "4000");
    tables::cdri.set(row, "dt", "65000");
    tables::cdri.set(row, "dl", "30000", true);
  };
  for (int n = 0; n < older; n++) add(today - 86400 * (1 + (older - n) / 1000), n);
  int64_t const span = now - today > 120 ? now - today - 120 : 1;
  for (int n = 0; n < 1000; n++) add(today + span * n / 1000, n);
  return w;
}

void BM_acd_statistics(benchmark::State& state) {
  bench_fixtures::bench_folder folder(bench_fixtures::bench_folder::tables_wanted::with_call_records);
  report_world const w = build_world(static_cast<int>(state.range(0)));
  str total;
  for (auto _ : state) {
    std::map<str, str> values;
    acd_statistics(w.queue, values, 0, 1, str("html"));
    total = values["total_calls"];
    benchmark::DoNotOptimize(values);
  }
  state.counters["day_records"] = total.to_int();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_acd_statistics)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_acd_queue_directory(benchmark::State& state) {
  bench_fixtures::bench_folder folder(bench_fixtures::bench_folder::tables_wanted::with_call_records);
  report_world const w = build_world(0);
  tables::domains.set(w.domain, "code_connect", "*8", true);
  char const* const states[] = {"waiting", "ringing", "connected", "next"};
  for (int n = 0; n < 100; n++) {
    int const call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "type", "acd");
    tables::cobjs.set(call, "iu", decimal(w.queue));
    tables::cobjs.set(call, "is", states[n % 4]);
    tables::cobjs.set(call, "leg", decimal(1000 + n));
    tables::cobjs.set(call, "from", str(("\"Caller " + std::to_string(n) + "\" <sip:0301" +
                                         std::to_string(n) + "@q.example>").c_str()),
                      true);
  }
  size_t bytes = 0;
  for (auto _ : state) {
    str const xml = acd_queue_directory_xml(w.domain, w.queue);
    bytes = xml.length();
    benchmark::DoNotOptimize(xml.c_str());
  }
  state.counters["bytes"] = double(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_acd_queue_directory)->Unit(benchmark::kMicrosecond);

}  // namespace
