// The account directory's lookups on the road of calls and registrations,
// over 1,000 domains with 10,000 account names (10 per domain: 100..104,
// which every domain has, and five global numbers), looking for names in
// the middle of the tables. The argument "indexed" 0 drops the index of the
// `name` columns of `domain_alias` and `user_alias` (the schema has one), to
// show what it saves.

#include <benchmark/benchmark.h>

#include <string>

#include "admin/directory/account_directory.h"
#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "foundation/format.h"

namespace {

using vantrel::str;
namespace tables = vantrel::tables;

constexpr int domain_count = 1000;
constexpr int names_per_domain = 10;

str decimal(int n) { return vantrel::str_format("%d", str::arg_int(n)); }
str domain_name(int d) { return vantrel::str_format("d%d.example.com", str::arg_int(d)); }
// Names 100..104 and +1978555dddd0..4 (d the domain's number).
str account_name(int d, int k) {
  if (k < 5) return decimal(100 + k);
  return vantrel::str_format("+1978%06d%d", str::arg_int(d), str::arg_int(k - 5));
}

// The tables, built once in memory (no files) under ctrl_run_mutex, which
// the benchmark keeps for its whole run.
struct directory_tables {
  vantrel::bench_fixtures::bench_folder folder;  // first: made before the rows
  directory_tables() {
    if (!folder.ready()) return;
    for (vantrel::table* t : {&tables::domains, &tables::domain_alias, &tables::users,
                              &tables::user_alias, &tables::extensions}) {
      t->write_to_fs(false);
    }
    add_domain("localhost");
    for (int d = 1; d <= domain_count; d++) {
      int const domain = add_domain(domain_name(d));
      tables::domains.set(domain, "country_code", "1");
      tables::domains.set(domain, "area_code", "978");
      for (int k = 0; k < names_per_domain; k++) add_account(domain, account_name(d, k));
    }
  }
  static int add_domain(str const& name) {
    int const id = tables::domains.create_row(false);
    tables::domains.set(id, "name", name);
    int const alias = tables::domain_alias.create_row(false);
    tables::domain_alias.set(alias, "domain", decimal(id));
    tables::domain_alias.set(alias, "name", name);
    return id;
  }
  static void add_account(int domain, str const& name) {
    int const user = tables::users.create_row(false);
    int const alias = tables::user_alias.create_row(false);
    tables::user_alias.set(alias, "user", decimal(user));
    tables::user_alias.set(alias, "domain", decimal(domain));
    tables::user_alias.set(alias, "name", name);
    tables::users.set(user, "alias", decimal(alias));
    tables::users.set(user, "domain", decimal(domain));
    tables::users.set(user, "type", "extensions");
    tables::users.set(user, "id", decimal(tables::extensions.create_row(false)));
  }
};

// With `indexed` the `name` columns carry an index (1) or not (0).
void use_tables(benchmark::State& state) {
  static directory_tables made;
  bool const indexed = state.range(0) != 0;
  tables::domain_alias.add_column("name", indexed, false);
  tables::user_alias.add_column("name", indexed, false);
}

constexpr int middle = domain_count / 2;

void find_domain(benchmark::State& state) {
  use_tables(state);
  str const known = domain_name(middle);
  str const unknown("nowhere.example.net");
  str const& name = state.range(1) ? unknown : known;
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::find_domain(name));
}

int middle_domain() { return vantrel::find_domain(domain_name(middle)); }

void find_account(benchmark::State& state) {
  use_tables(state);
  int const domain = middle_domain();
  str const name = account_name(middle, 7);
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::find_account(domain, name, false, false));
}

void find_account_any_domain(benchmark::State& state) {
  use_tables(state);
  str const name = account_name(middle, 7);
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::find_account_any_domain(name, false));
}

// The user part as a phone sends it: the national number of a global name.
vantrel::sip_uri middle_uri() {
  return vantrel::sip_uri(str("sip:") + account_name(middle, 7).midstr(2) + "@" +
                          domain_name(middle));
}

void find_account_by_uri(benchmark::State& state) {
  use_tables(state);
  vantrel::sip_uri const uri = middle_uri();
  int account = 0;
  int domain = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vantrel::find_account_by_uri(uri, account, domain));
  }
  if (account == 0) state.SkipWithError("not found");
}

str middle_address() { return account_name(middle, 2) + "@" + domain_name(middle); }

void find_account_by_address(benchmark::State& state) {
  use_tables(state);
  str const address = middle_address();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vantrel::find_account_by_address(address, false));
  }
}

}  // namespace

BENCHMARK(find_domain)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"indexed", "unknown"});
BENCHMARK(find_account)->Arg(0)->Arg(1)->ArgName("indexed");
BENCHMARK(find_account_any_domain)->Arg(0)->Arg(1)->ArgName("indexed");
BENCHMARK(find_account_by_uri)->Arg(0)->Arg(1)->ArgName("indexed");
BENCHMARK(find_account_by_address)->Arg(0)->Arg(1)->ArgName("indexed");
