// Speed of the phone features that run on every routed call, over in-memory
// tables: the state of a service flag in mode "clock" (the schedule in the
// domain's zone) and a permission check over a 20-entry list, each against
// references paid on the same calls: the dial-plan evaluation of a 10-entry
// plan, and the same 20 entries scanned as a plain loop of wildcard_match
// over std::string. Then one whole tick with 1,000 clock flags and 10,000
// black-list rows, against its period of 15 s. Last the star-code lookup
// of an INVITE: the interpreter's matching for "*71200" and for a text that
// no code matches (all 41 tests), against the same comparisons as a plain
// loop over std::string codes and the routing's own check of the dialled
// text (begins_with_star_code); the dial plan above is the third reference.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "apps/features/flag_tick.h"
#include "apps/features/neighbours.h"
#include "apps/features/permissions.h"
#include "apps/features/service_flags.h"
#include "apps/features/star_code_call.h"
#include "apps/features/star_code_interpreter.h"
#include "bench/fixtures/bench_folder.h"
#include "call_control/star_codes.h"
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

// The domain's codes a new domain receives.
std::pair<char const*, char const*> const star_codes[] = {
    {"code_trace", "*63"},     {"code_white", "*91"},        {"code_black", "*92"},
    {"code_bcide", "*67"},     {"code_bcidd", "*68"},        {"code_cfr", "*70"},
    {"code_cfad", "*72"},      {"code_cfbd", "*74"},         {"code_cfnd", "*76"},
    {"code_dndd", "*79"},      {"code_dnde", "*78"},         {"code_agent_login", "*64"},
    {"code_agent_logout", "*65"}, {"code_play_recs", "*56"}, {"code_intercom", "*90"},
    {"code_clrvm", "*99"},     {"code_govm", "*97"},         {"code_readvm", "*604"},
    {"code_rec", "*98"},       {"code_banoe", "*88"},        {"code_banod", "*89"},
    {"code_vme", "*95"},       {"code_vmd", "*96"},          {"code_cfaa", "*80"},
    {"code_cfae", "*71"},      {"code_cfbe", "*73"},         {"code_cfne", "*75"},
    {"code_park", "*85"},      {"code_retrieve", "*86"},     {"code_conf", "*53"},
    {"code_transfer", "*77"},  {"code_c2", "*52"},           {"code_barge", "*81"},
    {"code_teach", "*82"},     {"code_listen", "*83"},       {"code_wakeup", "*62"},
    {"code_credit", "*61"},    {"code_cleanup", "*84"},      {"code_cm", "*54"},
    {"code_ob", "*55"},        {"code_pickup", "*87"},       {"code_c1", "*51"},
    {"code_connect", "*601"},  {"code_seize", "*602"},       {"code_unseize", "*603"},
    {"code_redial", "*66"},    {"code_return", "*69"},       {"code_callcell", "*00"},
};

// A domain with its codes and a star-code call of its extension 201; no
// account service is installed, so settings are not written and the
// engine is not asked.
int add_star_code_call() {
  int const domain = add_domain("GMT");
  for (auto const& [column, code] : star_codes) tables::domains.set(domain, column, code);
  int const account = add_account(domain, "201", "extensions", tables::extensions.create_row(false));
  return add_row(tables::cobjs, {{"type", "starcode"}, {"iu", decimal(account)}});
}

void interpret_star_code(benchmark::State& state, char const* dialled, char const* expected) {
  bench_folder folder;
  int const call = add_star_code_call();
  starcode c(call);
  str const text(dialled);
  long right = 0;
  for (auto _ : state) right += starcode_interpret(c, text, 0) == expected;
  if (right != static_cast<long>(state.iterations())) state.SkipWithError("wrong result");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(interpret_star_code, cfae_71200, "*71200", "cfae2");
BENCHMARK_CAPTURE(interpret_star_code, no_code_4711, "*4711", "unavail");

// The same 41 tests as comparisons over std::string codes: exactly equal or
// a prefix, in the interpreter's order.
void string_loop_41(benchmark::State& state) {
  struct test {
    std::string code;
    bool prefix;
  };
  // The interpreter's tests in order; 10 to 12 compare two codes each.
  std::vector<test> const tests = {
      {"*63", false},  {"*91", false}, {"*92", false},  {"*67", false}, {"*68", false},
      {"*70", false},  {"*72", false}, {"*74", false},  {"*76", false}, {"*79", false},
      {"*78", false},  {"*64", false}, {"*65", false},  {"*64", true},  {"*65", true},
      {"*56", false},  {"*56", true},  {"*90", false},  {"*90", true},  {"*99", false},
      {"*97", false},  {"*604", true}, {"*98", true},   {"*88", false}, {"*89", false},
      {"*95", false},  {"*96", false}, {"*80", true},   {"*71", true},  {"*73", true},
      {"*75", true},   {"*85", true},  {"*86", false},  {"*53", true},  {"*77", true},
      {"*52", false},  {"*81", true},  {"*82", true},   {"*83", true},  {"*62", true},
      {"*61", false},  {"*84", true},  {"*54", true},   {"*55", true},
  };
  std::string const text = "*4711";
  long none = 0;
  for (auto _ : state) {
    int found = -1;
    for (size_t i = 0; i < tests.size() && found < 0; i++) {
      std::string const& code = tests[i].code;
      bool const match = tests[i].prefix ? text.compare(0, code.size(), code) == 0 : text == code;
      if (!code.empty() && match) found = int(i);
    }
    none += found < 0;
  }
  if (none != static_cast<long>(state.iterations())) state.SkipWithError("matched");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(string_loop_41);

void routing_star_code_check(benchmark::State& state, char const* dialled) {
  bench_folder folder;
  int const call = add_star_code_call();
  int const domain = tables::users.get(tables::cobjs.get(call, "iu").to_int(), "domain").to_int();
  str const text(dialled);
  for (auto _ : state) benchmark::DoNotOptimize(begins_with_star_code(domain, text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(routing_star_code_check, cfae_71200, "*71200");
BENCHMARK_CAPTURE(routing_star_code_check, no_code_4711, "*4711");

}  // namespace
