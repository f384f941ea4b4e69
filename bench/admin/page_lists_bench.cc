// The list pages over large configurations: "domain_list" over 1,000
// domains with 10,000 registrations (ten extensions per domain, one live
// registration each), "reg_list" over the same 10,000 registrations,
// "json_user_list" of a domain of 10,000 extensions (the extensions' list,
// every account's list kept between requests and built after a change), and
// "call_history" (the 30 newest) over 1,000,000 trunk call records, for the
// system and for one domain whose records are spread evenly.

#include <benchmark/benchmark.h>

#include <string>

#include "admin/pages/call_lists.h"
#include "admin/pages/domain_lists.h"
#include "bench/fixtures/bench_folder.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/timestamp.h"

namespace {

using vantrel::str;
namespace tables = vantrel::tables;

constexpr int domain_count = 1000;
constexpr int extensions_per_domain = 10;
constexpr int big_domain_extensions = 10000;
constexpr int trunk_records = 1000000;

str decimal(int n) { return vantrel::str_format("%d", str::arg_int(n)); }

struct list_tables {
  list_tables() {
    if (!folder.ready()) return;
    vantrel::declare_cdr_tables();
    for (vantrel::table* t :
         {&tables::domains, &tables::domain_alias, &tables::users, &tables::user_alias,
          &tables::extensions, &tables::registrations, &tables::cdrt}) {
      t->write_to_fs(false);
    }
    str const expires =
        vantrel::rtimestamp(vantrel::rtimestamp::now().ns() + vantrel::sec_to_ns(86400)).to_hex();
    for (int d = 1; d <= domain_count; d++) {
      int const domain = add_domain(vantrel::str_format("d%d.example.com", str::arg_int(d)));
      for (int k = 0; k < extensions_per_domain; k++) {
        int const account = add_account(domain, decimal(100 + k));
        int const r = tables::registrations.create_row(false);
        tables::registrations.set(r, "domain", decimal(domain));
        tables::registrations.set(r, "fuser", decimal(account));
        tables::registrations.set(r, "tuser", decimal(account));
        tables::registrations.set(r, "date", expires);
        tables::registrations.set(r, "adr", "192.0.2.10:5060");
        tables::registrations.set(r, "user_agent", "Phone/1.0");
        tables::registrations.set(r, "callid", vantrel::str_format("r%d", str::arg_int(r)));
      }
    }
    big_domain = add_domain("big.example.com");
    for (int k = 0; k < big_domain_extensions; k++) {
      int const account = add_account(big_domain, decimal(1000 + k));
      int const ext = tables::users.get(account, "id").to_int();
      tables::extensions.set(ext, "password", "Xk9#mQ2$vL7!pR4&");
      tables::extensions.set(ext, "mac", "0004f2aabbcc");
    }
    for (int i = 0; i < trunk_records; i++) {
      int const r = tables::cdrt.create_row(false);
      tables::cdrt.set(r, "cid", vantrel::str_format("c%d", str::arg_int(i)));
      tables::cdrt.set(r, "f", "\"Bob\" <sip:+15550100@carrier.example>");
      tables::cdrt.set(r, "t", "<sip:100@d1.example.com>");
      tables::cdrt.set(r, "o", "in");
      tables::cdrt.set(r, "d", decimal(1 + i % domain_count));
      tables::cdrt.set(r, "s", "1772913900");
      tables::cdrt.set(r, "c", "1772913905");
      tables::cdrt.set(r, "e", "1772913980");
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
  static int add_account(int domain, str const& name) {
    int const user = tables::users.create_row(false);
    int const alias = tables::user_alias.create_row(false);
    tables::user_alias.set(alias, "user", decimal(user));
    tables::user_alias.set(alias, "domain", decimal(domain));
    tables::user_alias.set(alias, "name", name);
    tables::users.set(user, "alias", decimal(alias));
    tables::users.set(user, "domain", decimal(domain));
    tables::users.set(user, "type", "extensions");
    tables::users.set(user, "id", decimal(tables::extensions.create_row(false)));
    return user;
  }
  vantrel::bench_fixtures::bench_folder folder;
  int big_domain = 0;
};

list_tables& made() {
  static list_tables t;
  return t;
}

void domain_list(benchmark::State& state) {
  made();
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::domain_list_rows("d.htm", "e.htm"));
}

void reg_list(benchmark::State& state) {
  made();
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::registration_rows());
}

// Arg 0: the extensions' list (built each time); 1: every account's list,
// kept between requests; 2: every account's list after a change of one
// extension's name each time (built each time).
void json_user_list(benchmark::State& state) {
  int const domain = made().big_domain;
  int const ext = tables::users.get(tables::users.find("domain", decimal(domain)), "id").to_int();
  int n = 0;
  for (auto _ : state) {
    if (state.range(0) == 2) tables::extensions.set(ext, "first_name", decimal(++n));
    benchmark::DoNotOptimize(
        vantrel::account_list_json(domain, state.range(0) == 0 ? "extensions" : "all"));
  }
}

void call_history(benchmark::State& state) {
  made();
  vantrel::session admin;
  admin.type = vantrel::session::administrator;
  bool const domain_mode = state.range(0) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vantrel::trunk_call_history_rows(admin, domain_mode, 500, 30));
  }
}

BENCHMARK(domain_list)->Unit(benchmark::kMillisecond);
BENCHMARK(reg_list)->Unit(benchmark::kMillisecond);
BENCHMARK(json_user_list)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(call_history)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
