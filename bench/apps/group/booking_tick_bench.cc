// The status tick of booked conferences over 10,000 bookings: a third
// before their window, a third inside it and a third past it, on a fixed
// clock, so that every tick finds nothing to change
// (the steady state of the keep-alive run, every 15 s): the bookings hold
// the status an earlier run gave them. µs per tick.
// Reference in the same run: the same walk as a plain loop over the
// bookings' start, end and status held in a vector.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "apps/group/booked_conference.h"
#include "bench/fixtures/bench_folder.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "tests/fixtures/pbx_rows.h"

namespace {

using namespace vantrel;

constexpr int booking_count = 10000;
constexpr uint64_t now_seconds = 1700000000;

atimestamp fixed_now() { return atimestamp::from_ms(now_seconds * 1000); }

struct booking_record {
  uint32_t start;
  uint32_t end;
  std::string status;
};

class booking_pbx {
 public:
  booking_pbx() {
    set_call_clock({.wall = fixed_now});
    int const domain = testing_rows::make_domain("book.example");
    int const room = testing_rows::make_account(domain, "800", "conferences");
    // Written once in one batch, as rows read at start-up are clean.
    row_batch batch;
    for (int i = 0; i < booking_count; ++i) {
      // Past, inside and before the window by turns.
      int64_t const offset = (i % 3 - 1) * 7200;
      uint32_t const start = static_cast<uint32_t>(now_seconds + offset - 1800);
      uint32_t const end = start + 3600;
      int const row = tables::schedules.create_row(false);
      tables::schedules.set(row, "id", testing_rows::decimal(room));
      tables::schedules.set(row, "name", ("Booking " + std::to_string(i)).c_str());
      tables::schedules.set(row, "start", std::to_string(start).c_str());
      tables::schedules.set(row, "end", std::to_string(end).c_str());
      // The status the first run gave them (the rows stay in memory).
      char const* status = i % 3 == 0 ? "expired" : i % 3 == 1 ? "underway" : "pending";
      tables::schedules.set(row, "status", status);
      tables::schedules.write_row(row, false);
      records.push_back({start, end, status});
    }
  }

  std::vector<booking_record> records;

 private:
  bench_fixtures::bench_folder folder_;
};

booking_pbx& shared_pbx() {
  static booking_pbx pbx;
  return pbx;
}

void BM_conference_schedule_tick(benchmark::State& state) {
  shared_pbx();
  for (auto _ : state) conference_schedule_tick();
  state.SetItemsProcessed(state.iterations() * booking_count);
}
BENCHMARK(BM_conference_schedule_tick)->Unit(benchmark::kMicrosecond);

void BM_plain_vector_tick(benchmark::State& state) {
  booking_pbx& pbx = shared_pbx();
  uint32_t const now = static_cast<uint32_t>(now_seconds);
  for (auto _ : state) {
    for (booking_record& r : pbx.records) {
      if (now > r.start && now < r.end) {
        if (r.status != "underway") r.status = "underway";
      } else if (now >= r.start && now > r.end) {
        if (r.status != "expired") r.status = "expired";
      }
    }
    benchmark::DoNotOptimize(pbx.records.data());
  }
  state.SetItemsProcessed(state.iterations() * booking_count);
}
BENCHMARK(BM_plain_vector_tick)->Unit(benchmark::kMicrosecond);

}  // namespace
