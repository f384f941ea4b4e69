// DBSearch without a Column over 10,000 `users` rows with the default Max
// (every row id in the answer), and with one indexed column for scale.
// Main thread, ctrl_run_mutex held for the whole run as the web server
// holds it for a request: the figure is how long other work waits.

#include <benchmark/benchmark.h>

#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "cti/table_requests.h"
#include "foundation/format.h"

namespace {

using vantrel::str;
namespace tables = vantrel::tables;

constexpr int user_count = 10000;

str decimal(int n) { return vantrel::str_format("%d", str::arg_int(n)); }

struct user_rows {
  vantrel::bench_fixtures::bench_folder folder;  // first: made before the rows
  user_rows() {
    if (!folder.ready()) return;
    for (int i = 0; i < user_count; i++) {
      int const user = tables::users.create_row(false);
      tables::users.set(user, "domain", decimal(1 + i % 100));
      tables::users.set(user, "type", "extensions");
      tables::users.set(user, "alias", decimal(user));
    }
  }
};

void db_search(benchmark::State& state) {
  static user_rows made;
  if (!made.folder.ready()) {
    state.SkipWithError("no working folder");
    return;
  }
  str const content =
      state.range(0) == 0
          ? str("<Table>users</Table>")
          : str("<Table>users</Table><Column><Name>domain</Name><Value>50</Value></Column>");
  for (auto _ : state) {
    str reply = vantrel::soap_admin_db_search(content);
    benchmark::DoNotOptimize(reply);
  }
}

}  // namespace

// 0: no Column (all 10,000 ids), 1: one indexed column (100 ids).
BENCHMARK(db_search)->DenseRange(0, 1)->ArgName("columns")->Unit(benchmark::kMillisecond);
