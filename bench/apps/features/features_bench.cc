// Speed of the phone features that run on every routed call, over in-memory
// tables: the state of a service flag in mode "clock" (the schedule in the
// domain's zone) and a permission check over a 20-entry list, each against
// references paid on the same calls: the dial-plan evaluation of a 10-entry
// plan, and the same 20 entries scanned as a plain loop of wildcard_match
// over std::string. Then one whole tick with 1,000 clock flags and 10,000
// black-list rows, against its period of 15 s.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "apps/features/flag_tick.h"
#include "apps/features/neighbours.h"
#include "apps/features/permissions.h"
#include "apps/features/service_flags.h"
#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/timestamp.h"
#include "foundation/wildcard.h"
#include "net/address_list.h"
#include "routing/outbound/dial_plan.h"
#include "server/timezone.h"

namespace {

using namespace vantrel;
using bench_fixtures::bench_folder;

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

int add_row(table& t, std::initializer_list<std::pair<char const*, str>> values) {
  int const id = t.create_row(false);
  for (auto const& v : values) t.set(id, v.first, v.second);
  return id;
}

int add_domain(char const* zone) {
  return add_row(tables::domains, {{"name", "pbx.example"},
                                   {"country_code", "49"},
                                   {"area_code", "30"},
                                   {"tz", zone}});
}

int add_account(int domain, str const& name, char const* type, int id) {
  int const account = tables::users.create_row(false);
  int const alias = add_row(tables::user_alias, {{"user", decimal(account)},
                                                 {"domain", decimal(domain)},
                                                 {"name", name}});
  tables::users.set(account, "alias", decimal(alias));
  tables::users.set(account, "domain", decimal(domain));
  tables::users.set(account, "type", type);
  tables::users.set(account, "id", decimal(id));
  return account;
}

// A clock flag of a Berlin office: two ranges a day, two holidays.
int add_clock_flag(int domain, int n) {
  int const row = add_row(tables::srvflags, {{"mode", "clock"}, {"holiday", "12/25 1/1"}});
  for (char const* day : {"mon", "tue", "wed", "thu", "fri"}) {
    tables::srvflags.set(row, day, "8:00-12:00 1:00PM-5:30PM");
  }
  return add_account(domain, str("flag") + decimal(n), "srvflags", row);
}

void srvflag_state_clock(benchmark::State& state) {
  bench_folder folder;
  read_timezones();
  int const flag = add_clock_flag(add_domain("Europe/Berlin"), 0);
  for (auto _ : state) benchmark::DoNotOptimize(srvflag_state(flag));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(srvflag_state_clock);

// Twenty entries: patterns and names (a numeric range would end the scan
// for a numeric name, so none comes before the match); the
// candidate 7105 matches only the last entry.
char const* const permission_entries[20] = {
    "90[0-9][0-9]", "8%",   "6$$$", "alice", "bob",  "5100",  "5101",  "5102",  "5103",  "5104",
    "5105",      "5106", "5107", "5108",  "5109", "51?0",  "[34]*", "carol", "dave",  "71*"};

std::string permission_list() {
  std::string list;
  for (char const* e : permission_entries) list += std::string(list.empty() ? "" : " ") + e;
  return list;
}

str extension_column(int account, str const& column) {
  return tables::extensions.get(tables::users.get(account, "id").to_int(), column);
}

void has_permission_20(benchmark::State& state) {
  bench_folder folder;
  int const domain = add_domain("GMT");
  int const holder =
      add_account(domain, "100", "extensions", add_row(tables::extensions, {{"barge", ""}}));
  tables::extensions.set(tables::users.get(holder, "id").to_int(), "barge",
                         str(permission_list().c_str()));
  int const target = add_account(domain, "7105", "extensions", tables::extensions.create_row(false));
  features_admin_hook.install({.get_extension_value = extension_column});
  long allowed = 0;
  for (auto _ : state) allowed += has_permission(holder, target, "barge", false);
  if (allowed != static_cast<long>(state.iterations())) state.SkipWithError("not allowed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(has_permission_20);

void wildcard_loop_20(benchmark::State& state) {
  std::vector<std::string> const entries(std::begin(permission_entries), std::end(permission_entries));
  std::string const name = "7105";
  long allowed = 0;
  for (auto _ : state) {
    bool found = false;
    for (std::string const& e : entries) {
      if (wildcard_match(str(std::string_view(name)), str(std::string_view(e)))) {
        found = true;
        break;
      }
    }
    allowed += found;
  }
  if (allowed != static_cast<long>(state.iterations())) state.SkipWithError("no match");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(wildcard_loop_20);

void evaluate_plan_10(benchmark::State& state) {
  bench_folder folder;
  int const domain = add_domain("GMT");
  int const account = add_account(domain, "201", "extensions", tables::extensions.create_row(false));
  int const trunk = add_row(
      tables::trunks,
      {{"name", "carrier"}, {"domain", decimal(domain)}, {"reg_registrar", "sip.carrier.example"}});
  int const plan = add_row(tables::dial_plan, {{"name", "Office"}});
  for (int i = 0; i < 10; ++i) {
    add_row(tables::dial_plan_entry, {{"id", decimal(plan)},
                                      {"preference", decimal(i)},
                                      {"trunk", decimal(trunk)},
                                      {"pattern", decimal(i == 9 ? 7000 : 1000 + i) + "*"},
                                      {"replacement", "*"}});
  }
  sip_uri const destination("sip:70001234@pbx.example");
  for (auto _ : state) {
    int out_trunk = 0, preference = 0, loopback = 0;
    str routed;
    evaluate_dial_plan(plan, domain, account, destination, 0, -2147483647 - 1, out_trunk, routed,
                       preference, loopback);
    benchmark::DoNotOptimize(routed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(evaluate_plan_10);

// One tick: every flag's schedule is read (none changes after the first
// tick), and every black-list row is looked at (none has expired).
void tick_1000_flags_10000_rows(benchmark::State& state) {
  bench_folder folder;
  read_timezones();
  int const domain = add_domain("Europe/Berlin");
  for (int i = 0; i < 1000; ++i) add_clock_flag(domain, i);
  str const now = atimestamp::now().to_str();
  for (int i = 0; i < 10000; ++i) {
    str const address = str_format("10.%d.%d.%d", str::arg_int(i >> 16), str::arg_int((i >> 8) & 255),
                                   str::arg_int(i & 255));
    add_row(tables::accesslist, {{"adr", address},
                                 {"mask", "32"},
                                 {"type", "false"},
                                 {"reason", "sip"},
                                 {"expires", now}});
  }
  srvflag_tick();
  for (auto _ : state) benchmark::DoNotOptimize(srvflag_tick());
  state.counters["share_of_period"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 15.0, benchmark::Counter::kIsRate |
                                                          benchmark::Counter::kInvert);
  bw_clear();
}
BENCHMARK(tick_1000_flags_10000_rows)->Unit(benchmark::kMillisecond);

}  // namespace
