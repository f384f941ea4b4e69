// Speed of the table store: row writes (each a flushed file replacement),
// the same rows written in batches, indexed finds in a table of 100,000
// rows, reading 10,000 account rows from their files as at start-up, the
// memory a row of a wide table costs, and rows by id: finds, walks both
// ways and scans, with ids dense or far apart.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/fixtures/bench_folder.h"
#include "config/internal/node_pool.h"
#include "config/schema.h"
#include "config/table.h"
#include "foundation/format.h"

namespace {

using vantrel::str;
using vantrel::table;

// A fresh working folder for the benchmark's files, removed afterwards.
using bench_folder = vantrel::bench_fixtures::scratch_folder;

void row_writes(benchmark::State& state) {
  bench_folder folder;
  table t(true);
  if (state.range(0)) t.use_binary();
  t.add_column("name", true, false);
  t.add_column("state", false, false);
  vantrel::read_table(t, "rows", 0, 0);
  int n = 0;
  for (auto _ : state) {
    int id = 1 + n % 100;
    t.set(id, "state", str(n, 0));
    t.set(id, "name", "extension 100", true, false);
    n++;
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(row_writes)->Arg(0)->Arg(1)->ArgNames({"tlvb"})->UseRealTime();

// 1,000 rows changed and written in one batch: one flush for all of them.
void batched_row_writes(benchmark::State& state) {
  bench_folder folder;
  table t(true);
  t.add_column("name", true, false);
  t.add_column("state", false, false);
  vantrel::read_table(t, "rows", 0, 0);
  int n = 0;
  for (auto _ : state) {
    vantrel::row_batch batch;
    for (int id = 1; id <= 1000; id++) {
      t.set(id, "state", str(n, 0));
      t.set(id, "name", "extension 100", true, false);
    }
    n++;
  }
  state.SetItemsProcessed(static_cast<int64_t>(n) * 1000);
}
BENCHMARK(batched_row_writes)->Unit(benchmark::kMillisecond)->UseRealTime();

void indexed_find_100k(benchmark::State& state) {
  table t(false);
  t.add_column("name", true, false);
  t.add_column("domain", true, false);
  for (int id = 1; id <= 100000; id++) {
    t.set(id, "name", vantrel::str_format("user%d", str::arg_int(id)));
    t.set(id, "domain", str(id % 50, 0));
  }
  str keys[1024];
  str domains[1024];
  for (int i = 0; i < 1024; i++) {
    keys[i] = vantrel::str_format("user%d", str::arg_int(1 + i * 97));
    domains[i] = str((1 + i * 97) % 50, 0);
  }
  str const name("name");
  str const domain("domain");
  int n = 0;
  for (auto _ : state) {
    // Names and values built beforehand: the find itself is measured.
    int id = t.find2(name, keys[n & 1023], domain, domains[n & 1023]);
    if (id == 0) state.SkipWithError("row not found");
    benchmark::DoNotOptimize(id);
    n++;
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(indexed_find_100k);

void load_10k_accounts(benchmark::State& state) {
  bench_folder folder;
  vantrel::declare_tables();
  table& users = vantrel::tables::users;
  for (int id = 1; id <= 10000; id++) {
    users.set(id, "alias", str(id, 0));
    users.set(id, "domain", "1");
    users.set(id, "type", "extensions");
    users.set(id, "id", str(id, 0));
    users.set(id, "dial_plan", "3");
    users.set(id, "epid", vantrel::str_format("%d-epid-0123456789", str::arg_int(id)));
    users.set(id, "visible", "true");
    users.write_row(id, false);
  }
  for (auto _ : state) {
    vantrel::read_table(users, "users", 0, 0);
    benchmark::DoNotOptimize(users.size());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(load_10k_accounts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// Bytes the process's allocator has handed out and not taken back (blocks
// kept free in its bins and free pieces of the table pool not counted).
size_t heap_in_use() {
  vantrel::str_allocator_stats const st = vantrel::str_get_stats();
  uint64_t kept_free = 0;
  for (int k = 0; k < 21; k++) {
    kept_free += static_cast<uint64_t>(st.free_count[k]) * (str::get_bin_size(k) + 32);
  }
  uint64_t pool_free = vantrel::node_pool::bytes_in_slabs() - vantrel::node_pool::bytes_in_use();
  return static_cast<size_t>(st.bytes_obtained - st.bytes_returned - kept_free - pool_free);
}

// A table of 126 columns (one of them indexed, as the extensions table)
// whose rows hold one value each: what one row costs in memory.
void memory_per_row_126_columns(benchmark::State& state) {
  constexpr int rows = 10000;
  double per_row = 0;
  for (auto _ : state) {
    size_t const before = heap_in_use();
    {
      table t(false);
      for (int c = 0; c < 126; c++) t.add_column(str("column") + str(c, 3), c == 7, false);
      for (int id = 1; id <= rows; id++) {
        t.set(id, "column001", vantrel::str_format("First%d", str::arg_int(id)));
      }
      per_row = static_cast<double>(heap_in_use() - before) / rows;
      benchmark::DoNotOptimize(t.size());
    }
  }
  state.counters["bytes_per_row"] = per_row;
}
BENCHMARK(memory_per_row_126_columns)->Unit(benchmark::kMillisecond)->Iterations(3);

// One column read as the control half writes it: a literal column name.
void get_by_literal_name(benchmark::State& state) {
  table t(false);
  t.add_column("name", true, false);
  t.add_column("display", false, false);
  for (int id = 1; id <= 1000; id++) t.set(id, "display", "Someone");
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.get(1 + (n & 511), "display"));
    n++;
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(get_by_literal_name);

// 100,000 rows by id: dense (1..100,000) or in runs of ten every 1,000 ids
// (up to 10,000,000: long stretches without rows between).
int spread_id(int k, bool gappy) { return gappy ? (k / 10) * 1000 + k % 10 + 1 : k + 1; }

void fill_100k(table& t, bool gappy) {
  t.add_column("display", false, false);
  for (int k = 0; k < 100000; k++) t.set(spread_id(k, gappy), "display", "Someone");
}

// A row found by its id (every get and set does it first).
void row_by_id_100k(benchmark::State& state) {
  bool const gappy = state.range(0) != 0;
  table t(false);
  fill_100k(t, gappy);
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.row_dirty(spread_id((n * 7919) % 100000, gappy)));
    n++;
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(row_by_id_100k)->Arg(0)->Arg(1)->ArgNames({"gappy"});

// Every row in id order with next_id, then back with prev_id.
void id_walk_100k(benchmark::State& state) {
  bool const gappy = state.range(0) != 0;
  table t(false);
  fill_100k(t, gappy);
  for (auto _ : state) {
    int seen = 0;
    for (int id = t.first_id(); id != 0; id = t.next_id(id)) seen++;
    for (int id = t.last_id(); id != 0; id = t.prev_id(id)) seen++;
    if (seen != 200000) state.SkipWithError("rows missed");
  }
  state.SetItemsProcessed(state.iterations() * 200000);
}
BENCHMARK(id_walk_100k)->Arg(0)->Arg(1)->ArgNames({"gappy"})->Unit(benchmark::kMillisecond);

// A search of a column without an index: every row visited in id order.
void scan_100k(benchmark::State& state) {
  bool const gappy = state.range(0) != 0;
  table t(false);
  fill_100k(t, gappy);
  str const column("display");
  str const value("nobody");
  for (auto _ : state) benchmark::DoNotOptimize(t.find(column, value));
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(scan_100k)->Arg(0)->Arg(1)->ArgNames({"gappy"})->Unit(benchmark::kMillisecond);

}  // namespace
