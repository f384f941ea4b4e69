// Writing the record of an ended call leg into full record tables (25,000
// trunk rows and 25,000 extension rows, the size limit): the steady state
// where each record pushes one old row out of each table, a pass where the
// age limit removes 250 rows of each table, and one plain row write of the
// same table for reference. Row files go to a temporary folder on disk, so
// each written row includes its file write.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "routing/records/call_records.h"
#include "routing/records/delivery.h"
#include "routing/records/mos_graph.h"
#include "server/timezone.h"

namespace vantrel {
namespace {

constexpr int full_table = 25000;
constexpr int64_t base_s = 1718000000;
int64_t clock_s = base_s;
atimestamp bench_clock() { return atimestamp::from_ms(uint64_t(clock_s) * 1000); }

str seconds_text(int64_t s) { return atimestamp::from_ms(uint64_t(s) * 1000).to_str(); }

struct bench_folder {
  bench_folder() {
    char name[] = "/tmp/vantrel-records-bench-XXXXXX";
    if (mkdtemp(name) && chdir(name) == 0) path = name;
  }
  ~bench_folder() {
    if (!path.empty() && chdir("/") == 0) (void)system(("rm -rf " + path).c_str());
  }
  std::string path;
};

// Fresh tables: 25,000 rows each of `cdrt` and `cdre` (in memory), row i
// started `i` seconds after base_s, spread over 200 extensions.
void fill_tables(int domain) {
  for (table* t : {&tables::cdrt, &tables::cdre, &tables::recs}) t->clear();
  for (int i = 0; i < full_table; ++i) {
    str const start = seconds_text(base_s + i);
    str const call = str_format("old-%d@host", str::arg_int(i));
    int const t = tables::cdrt.create_row(false);
    tables::cdrt.set(t, "cid", call);
    tables::cdrt.set(t, "s", start);
    tables::cdrt.set(t, "d", str_format("%d", str::arg_int(domain)));
    int const e = tables::cdre.create_row(false);
    tables::cdre.set(e, "cid", call);
    tables::cdre.set(e, "i", call);
    tables::cdre.set(e, "s", start);
    tables::cdre.set(e, "u", str_format("%d", str::arg_int(1000 + i % 200)));
  }
}

struct bench_setup {
  bench_setup() {
    ctrl_run_mutex.lock("records_bench", __LINE__);
    set_setting_defaults();
    declare_tables();
    declare_cdr_tables();
    load_timezone_list(str(builtin_timezones_xml));
    records_clock = &bench_clock;
    domain = tables::domains.create_row(false);
    tables::domains.set(domain, "name", "pbx.example");
    extension = tables::users.create_row(false);
    tables::users.set(extension, "type", "extensions");
    tables::users.set(extension, "domain", str_format("%d", str::arg_int(domain)));
    trunk = tables::trunks.create_row(false);
    tables::trunks.set(trunk, "name", "carrier");
  }
  ~bench_setup() {
    records_clock = &atimestamp::now;
    ctrl_run_mutex.unlock("records_bench", __LINE__);
  }
  // One answered leg of a trunk call to the extension, then its record.
  void record_one(int n) {
    int const call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "id", str_format("new-%d@host", str::arg_int(n)));
    tables::cobjs.set(call, "domain", str_format("%d", str::arg_int(domain)));
    tables::cobjs.set(call, "from", "\"Ann\" <sip:200@pbx.example>");
    tables::cobjs.set(call, "to", "<sip:100@pbx.example>");
    int const leg = tables::legs.create_row(false);
    tables::legs.set(leg, "start", seconds_text(clock_s - 60));
    tables::legs.set(leg, "connect", seconds_text(clock_s - 50));
    tables::legs.set(leg, "trunk", str_format("%d", str::arg_int(trunk)));
    tables::legs.set(leg, "ext", str_format("%d", str::arg_int(extension)));
    tables::legs.set(leg, "stat", "LocalMetrics:\r\nQualityEst:MOSCQ=4.1\r\n");
    write_call_record(call, leg);
    tables::legs.delete_row(leg);
    tables::cobjs.delete_row(call);
  }
  bench_folder folder;
  int domain = 0;
  int extension = 0;
  int trunk = 0;
};

// Full tables, rows younger than the age limit: each record writes two rows
// and the size limit removes the oldest row of each table.
void bm_write_call_record(benchmark::State& state) {
  bench_setup b;
  fill_tables(b.domain);
  ctrl_write_setting(setting::cdr_keep, "30d");
  clock_s = base_s + full_table + 100;
  int n = 0;
  for (auto _ : state) b.record_one(++n);
  state.counters["cdrt_rows"] = tables::cdrt.size();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_write_call_record)->Unit(benchmark::kMicrosecond);

// Each record finds 250 rows of each table past the age limit (the clock
// moves 250 s per record): the purge removes them, with a lookup of their
// recordings each.
void bm_write_call_record_purging_250(benchmark::State& state) {
  bench_setup b;
  fill_tables(b.domain);
  ctrl_write_setting(setting::cdr_keep, "1d");
  clock_s = base_s + 86400;
  int n = 0;
  int removed = 0;
  for (auto _ : state) {
    clock_s += 250;
    int const before = tables::cdre.size();
    b.record_one(++n);
    removed += before + 1 - tables::cdre.size();
  }
  state.counters["cdre_removed_per_record"] = double(removed) / double(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_write_call_record_purging_250)->Unit(benchmark::kMicrosecond)->Iterations(80);

// The reference: one `cdre` row set and written, nothing else.
void bm_plain_row_write(benchmark::State& state) {
  bench_setup b;
  fill_tables(b.domain);
  for (auto _ : state) {
    int const row = tables::cdre.create_row(false);
    for (char const* column : {"cid", "i", "f", "t", "o", "u", "r", "d", "s", "c", "e", "p", "vq",
                               "ct", "cmc", "y", "xc"}) {
      tables::cdre.set(row, column, "value");
    }
    tables::cdre.write_row(row, false);
    tables::cdre.delete_row(tables::cdre.first_id());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_plain_row_write)->Unit(benchmark::kMicrosecond);

// The delivery forms of one answered trunk record.
call_record sample_record(bench_setup const& b) {
  call_record r;
  r.primary_call = "primary@host";
  r.call_id = "leg@host";
  r.leg_direction = "in";
  r.direction = "I";
  r.start = seconds_text(base_s);
  r.connect = seconds_text(base_s + 10);
  r.end = seconds_text(base_s + 130);
  r.call_object = "call-1@host";
  r.from = "\"Smith, Ann\" <sip:+4930123@pbx.example>";
  r.to = "<sip:100@pbx.example>";
  r.remote = "+4930123";
  r.local = "100";
  r.trunk = str_format("%d", str::arg_int(b.trunk));
  r.trunk_name = "carrier";
  r.domain = b.domain;
  r.extension = b.extension;
  r.phase_start = str_format("%d", str::arg_int(int(base_s)));
  r.talk = 120;
  r.quality_report = "LocalMetrics:\r\nQualityEst:MOSCQ=4.1\r\n";
  return r;
}

void bm_delivery_form(benchmark::State& state) {
  bench_setup b;
  call_record const r = sample_record(b);
  str const format = ctrl_read_registry(setting::cdr_format);
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: benchmark::DoNotOptimize(soap_cdr_envelope(r)); break;
      case 1: benchmark::DoNotOptimize(json_cdr_text(r)); break;
      case 2: benchmark::DoNotOptimize(format_cdr_csv_line(r)); break;
      default: benchmark::DoNotOptimize(expand_cdr_format(format, r)); break;
    }
  }
  static char const* const names[] = {"soap", "json", "csv", "tcp"};
  state.SetLabel(names[state.range(0)]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_delivery_form)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel
