// The questions the pages ask most often, at the sizes the pages meet:
// the accounts search over 10,000 accounts (1-, 2- and 4-character
// prefixes), one page of the call-record list over 100,000 records (each
// with two account parts and one trunk part) at the newest end and at the
// oldest, and 200 pollers of one queue's live views for 10 simulated
// minutes (views built, time per answer served). Beside the first two,
// SQLite answers the same queries over the same rows.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "admin/install.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/json.h"
#include "web/server/sessions.h"
#include "web/templates/acd_views.h"
#include "web/templates/ajax_queries.h"
#include "web/templates/json_lists.h"

#if VANTREL_BENCH_SQLITE
#include <sqlite3.h>
#endif

namespace {

using vantrel::str;
namespace tables = vantrel::tables;

str decimal(int n) { return vantrel::str_format("%d", str::arg_int(n)); }

constexpr int account_count = 10000;
constexpr int record_count = 100000;

struct fixture {
  int domain = 0;
  str admin_session;
#if VANTREL_BENCH_SQLITE
  sqlite3* db = nullptr;
#endif

  fixture() {
    char folder[] = "/tmp/vantrel-ajax-bench-XXXXXX";
    if (!::mkdtemp(folder) || ::chdir(folder) != 0) ::abort();
    vantrel::ctrl_run_mutex.lock("ajax_bench", __LINE__);
    vantrel::set_setting_defaults();
    vantrel::declare_tables();
    vantrel::declare_cdr_tables();
    vantrel::install_admin_hooks();
    for (vantrel::table* t : {&tables::users, &tables::user_alias, &tables::extensions,
                              &tables::cdr, &tables::cdre, &tables::cdrt})
      t->write_to_fs(false);
    domain = tables::domains.create_row(false);
    tables::domains.set(domain, "name", "bench.example", true);
#if VANTREL_BENCH_SQLITE
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE accounts(id INTEGER PRIMARY KEY, name TEXT, first TEXT, display TEXT,"
                 " lname TEXT, lfirst TEXT, ldisplay TEXT);"
                 "CREATE INDEX an ON accounts(lname); CREATE INDEX af ON accounts(lfirst);"
                 "CREATE INDEX ad ON accounts(ldisplay);"
                 "CREATE TABLE cdr(id INTEGER PRIMARY KEY, i TEXT, d INTEGER, f TEXT, t TEXT);"
                 "CREATE TABLE cdre(id INTEGER PRIMARY KEY, cid TEXT, u INTEGER);"
                 "CREATE INDEX ec ON cdre(cid);"
                 "CREATE TABLE cdrt(id INTEGER PRIMARY KEY, cid TEXT, i INTEGER);"
                 "CREATE INDEX tc ON cdrt(cid); BEGIN;",
                 nullptr, nullptr, nullptr);
#endif
    for (int n = 0; n < account_count; n++) {
      std::string const name = std::to_string(1000 + n);
      std::string const first = "First" + std::to_string(n % 977);
      std::string const display = "Name " + std::to_string(n);
      int const user = tables::users.create_row(false);
      int const alias = tables::user_alias.create_row(false);
      int const row = tables::extensions.create_row(false);
      tables::user_alias.set(alias, "user", decimal(user));
      tables::user_alias.set(alias, "domain", decimal(domain));
      tables::user_alias.set(alias, "name", str(name.c_str()), true);
      tables::extensions.set(row, "first_name", str(first.c_str()));
      tables::extensions.set(row, "display_name", str(display.c_str()), true);
      tables::users.set(user, "alias", decimal(alias));
      tables::users.set(user, "domain", decimal(domain));
      tables::users.set(user, "type", "extensions");
      tables::users.set(user, "id", decimal(row), true);
#if VANTREL_BENCH_SQLITE
      std::string const sql = "INSERT INTO accounts VALUES(" + std::to_string(user) + ",'" + name +
                              "','" + first + "','" + display + "',lower('" + name +
                              "'),lower('" + first + "'),lower('" + display + "'))";
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
#endif
    }
    for (int n = 0; n < record_count; n++) {
      std::string const call = "call" + std::to_string(n);
      int const id = tables::cdr.create_row(false);
      tables::cdr.set(id, "i", str(call.c_str()));
      tables::cdr.set(id, "d", decimal(domain));
      tables::cdr.set(id, "f", "\"Caller\" <sip:100@bench.example>");
      tables::cdr.set(id, "t", "sip:200@bench.example", true);
      for (int part = 0; part < 2; part++) {
        int const e = tables::cdre.create_row(false);
        tables::cdre.set(e, "cid", str(call.c_str()));
        tables::cdre.set(e, "u", decimal(1 + (n + part) % account_count), true);
      }
      int const t = tables::cdrt.create_row(false);
      tables::cdrt.set(t, "cid", str(call.c_str()));
      tables::cdrt.set(t, "i", "1", true);
#if VANTREL_BENCH_SQLITE
      std::string const sql =
          "INSERT INTO cdr(i,d,f,t) VALUES('" + call + "'," + std::to_string(domain) +
          ",'\"Caller\" <sip:100@bench.example>','sip:200@bench.example');"
          "INSERT INTO cdre(cid,u) VALUES('" + call + "'," + std::to_string(1 + n % account_count) +
          "),('" + call + "'," + std::to_string(1 + (n + 1) % account_count) + ");" +
          "INSERT INTO cdrt(cid,i) VALUES('" + call + "',1)";
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
#endif
    }
#if VANTREL_BENCH_SQLITE
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
#endif
    admin_session = str("benchadminsession000");
    vantrel::session& s = vantrel::sessions[admin_session];
    s.type = vantrel::session::administrator;
    s.variables[str("domain")] = decimal(domain);
  }
};

fixture& tables_once() {
  static fixture f;
  return f;
}

// The accounts search: prefixes "1", "10", "1000" of the names 1000 ..
// 10999 (first names and display texts start with letters), answered from
// the lower-cased index (made by the first question).
void BM_search_accounts(benchmark::State& state) {
  fixture& f = tables_once();
  std::string const prefix = std::string("1000").substr(0, static_cast<size_t>(state.range(0)));
  str answer;
  for (auto _ : state) {
    vantrel::ajax_accounts(answer, str(prefix.c_str()), decimal(f.domain), str());
    benchmark::DoNotOptimize(answer);
  }
  state.counters["bytes"] = answer.length();
}
BENCHMARK(BM_search_accounts)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// The same with one account's display name changed before each question:
// the index is made again every time (what the first question after an
// edit pays).
void BM_search_accounts_after_a_change(benchmark::State& state) {
  fixture& f = tables_once();
  std::string const prefix = std::string("1000").substr(0, static_cast<size_t>(state.range(0)));
  int const first = tables::extensions.first_id();
  int const builds = vantrel::ajax_accounts_index_builds();
  str answer;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    tables::extensions.set(first, "display_name", flip ? "Changed" : "Changed again");
    vantrel::ajax_accounts(answer, str(prefix.c_str()), decimal(f.domain), str());
    benchmark::DoNotOptimize(answer);
  }
  state.counters["index_builds"] =
      double(vantrel::ajax_accounts_index_builds() - builds) / double(state.iterations());
}
BENCHMARK(BM_search_accounts_after_a_change)->Arg(4)->Unit(benchmark::kMicrosecond);

// One page of the call-record list from the newest end (start 0) and from
// the oldest (start 99,950), 50 records.
void BM_cdr_summary_page(benchmark::State& state) {
  fixture& f = tables_once();
  std::string const body =
      "{\"action\":\"load-cdr-summary\",\"start\":" + std::to_string(state.range(0)) +
      ",\"length\":50}";
  vantrel::json const request{str(body.c_str())};
  str reply;
  for (auto _ : state) {
    int code = 200;
    str text("Ok");
    vantrel::json_cdr_summary(f.admin_session, request, code, text, reply, 0);
    benchmark::DoNotOptimize(reply);
  }
  state.counters["bytes"] = reply.length();
}
BENCHMARK(BM_cdr_summary_page)->Arg(0)->Arg(99950)->Unit(benchmark::kMicrosecond);

#if VANTREL_BENCH_SQLITE
int count_rows(sqlite3* db, std::string const& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return -1;
  int rows = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    rows++;
    for (int c = 0; c < sqlite3_column_count(statement); c++)
      benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
  }
  sqlite3_finalize(statement);
  return rows;
}

void BM_sqlite_search_accounts(benchmark::State& state) {
  fixture& f = tables_once();
  std::string const prefix = std::string("1000").substr(0, static_cast<size_t>(state.range(0)));
  std::string const sql =
      "SELECT name, first, display FROM accounts WHERE lfirst >= '" + prefix + "' AND lfirst < '" +
      prefix + "\x7f' UNION SELECT name, first, display FROM accounts WHERE ldisplay >= '" + prefix +
      "' AND ldisplay < '" + prefix + "\x7f' UNION SELECT name, first, display FROM accounts WHERE "
      "lname >= '" + prefix + "' AND lname < '" + prefix + "\x7f'";
  int rows = 0;
  for (auto _ : state) rows = count_rows(f.db, sql);
  state.counters["rows"] = rows;
}
BENCHMARK(BM_sqlite_search_accounts)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_sqlite_cdr_page(benchmark::State& state) {
  fixture& f = tables_once();
  std::string const sql =
      "SELECT c.id, c.i, c.f, c.t, (SELECT group_concat(u) FROM cdre WHERE cdre.cid = c.i), "
      "(SELECT group_concat(i) FROM cdrt WHERE cdrt.cid = c.i) FROM cdr c ORDER BY c.id DESC "
      "LIMIT 50 OFFSET " + std::to_string(state.range(0));
  int rows = 0;
  for (auto _ : state) rows = count_rows(f.db, sql);
  state.counters["rows"] = rows;
}
BENCHMARK(BM_sqlite_cdr_page)->Arg(0)->Arg(99950)->Unit(benchmark::kMicrosecond);
#endif

// 200 pollers of one queue, each asking for both views every 2 s of a
// frozen clock, for 10 simulated minutes; the counters are the views built
// and the figure is the time per answer.
void BM_queue_pollers(benchmark::State& state) {
  tables_once();
  vantrel::freeze_monotonic_clock_for_tests(true);
  std::vector<vantrel::session> pollers(200);
  for (vantrel::session& s : pollers) {
    s.type = vantrel::session::domain;
    s.variables[str("domain")] = "1";
    s.variables[str("queue")] = "77";
  }
  long long answers = 0;
  long long const calls_before = vantrel::acd_calls_builds();
  long long const agents_before = vantrel::acd_agents_builds();
  str answer;
  for (auto _ : state) {
    for (int tick = 0; tick < 300; tick++) {  // 10 minutes in 2 s steps
      vantrel::advance_monotonic_clock_for_tests(2000000000LL);
      for (vantrel::session& s : pollers) {
        vantrel::ajax_acd_calls(answer, 77, s, str(), str("c"), str("r"), str("w"));
        vantrel::ajax_acd_agents(answer, 77, s);
        answers += 2;
      }
    }
  }
  state.counters["calls_views_built"] =
      benchmark::Counter(static_cast<double>(vantrel::acd_calls_builds() - calls_before),
                         benchmark::Counter::kAvgIterations);
  state.counters["agents_views_built"] =
      benchmark::Counter(static_cast<double>(vantrel::acd_agents_builds() - agents_before),
                         benchmark::Counter::kAvgIterations);
  state.counters["seconds_per_answer"] = benchmark::Counter(
      static_cast<double>(answers), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  vantrel::freeze_monotonic_clock_for_tests(false);
}
BENCHMARK(BM_queue_pollers)->Unit(benchmark::kMillisecond);

}  // namespace
