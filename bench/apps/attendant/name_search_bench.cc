// Dial by name against the point look-up of a dialled number: the name
// search scans every extension of the domain on each digit, while a number
// is one look-up. Both run on the same tables of 1,000 and 10,000
// extensions (names from a fixed list of first and last names), each
// iteration one key's work as the control half does it with
// ctrl_run_mutex held. Argument: the extensions; the digits typed are
// "5", "56" and "562" (common prefixes of the list) and a number "1500".

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "admin/install.h"
#include "apps/attendant/attendant_call.h"
#include "apps/attendant/digit_matching.h"
#include "apps/attendant/install.h"
#include "apps/attendant/name_search.h"
#include "bench/fixtures/bench_folder.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "tests/fixtures/pbx_rows.h"

namespace {

using namespace vantrel;

char const* const first_names[] = {"John", "Joan", "Mary", "Karl", "Lena", "Omar",
                                   "Jonas", "Kim", "Anna", "Paul", "Nora", "Luis"};
char const* const last_names[] = {"Baker", "Baxter", "Jones", "Miller", "Knox", "Lopez",
                                  "Smith", "Olsen", "Meyer", "Novak", "Kerr", "Moss"};

// A domain of `count` extensions 1000.., an auto attendant and one call.
struct name_tables {
  explicit name_tables(int count) {
    install_admin_hooks();
    install_apps_attendant_hooks();
    domain = testing_rows::make_domain("bench.example");
    for (int i = 0; i < count; ++i) {
      str const name = str_format("%d", str::arg_int(1000 + i));
      int const account = testing_rows::make_account(domain, name.c_str());
      testing_rows::set_ext(account, "first_name", first_names[i % 12]);
      testing_rows::set_ext(account, "display_name", last_names[(i / 12) % 12]);
    }
    int const aa = testing_rows::make_account(domain, "800", "attendants");
    attendant_row = tables::users.get(aa, "id").to_int();
    call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "type", "attendant");
    tables::cobjs.set(call, "iu", testing_rows::decimal(aa), true);
  }
  int domain = 0;
  int attendant_row = 0;
  int call = 0;
};

// One folder; the tables are made anew when the size changes.
name_tables& tables_of(int count) {
  static bench_fixtures::bench_folder folder;
  static std::unique_ptr<name_tables> made;
  static int made_count = 0;
  if (!made || made_count != count) {
    tables::users.clear();
    tables::user_alias.clear();
    tables::extensions.clear();
    tables::attendants.clear();
    tables::cobjs.clear();
    tables::domains.clear();
    tables::domain_alias.clear();
    made = std::make_unique<name_tables>(count);
    made_count = count;
  }
  return *made;
}

void by_name(benchmark::State& state, char const* digits) {
  name_tables& t = tables_of(static_cast<int>(state.range(0)));
  std::map<int, str> matches;
  for (auto _ : state) {
    find_names_by_digits(t.attendant_row, t.domain, str(digits), matches);
    benchmark::DoNotOptimize(matches.size());
  }
  state.counters["matches"] = static_cast<double>(matches.size());
}

void BM_find_names_5(benchmark::State& state) { by_name(state, "5"); }
void BM_find_names_56(benchmark::State& state) { by_name(state, "56"); }
void BM_find_names_562(benchmark::State& state) { by_name(state, "562"); }

void BM_match_digits_point_lookup(benchmark::State& state) {
  name_tables& t = tables_of(static_cast<int>(state.range(0)));
  int found = 0;
  for (auto _ : state) {
    attendant a(t.call, 0);
    a.target_text = str("1500");
    benchmark::DoNotOptimize(attendant_match_digits(a, str("1")));
    found = a.target_account;
    a.cobj = 0;
  }
  state.counters["found"] = found != 0 ? 1 : 0;
}

// In order of size, so that each set of tables is made once.
BENCHMARK(BM_find_names_5)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_find_names_56)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_find_names_562)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_match_digits_point_lookup)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_find_names_5)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_find_names_56)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_find_names_562)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_match_digits_point_lookup)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
