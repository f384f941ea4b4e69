// Page producers of the address books and key profiles: "adrbook_list"
// with limit 10 over 10,000 entries of one domain, without a filter and
// with one that a tenth of the entries match; and the editing rows of a
// 100-key profile, whose every view re-links each key and writes the rows
// that changed. The counter row_writes is the row files written per view
// (measured by their inodes, since a row file is replaced as a whole):
// "changed" 1 points every key to another account before each view, 0
// shows the profile again unchanged.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "admin/install.h"
#include "admin/pages/address_books.h"
#include "admin/pages/key_profiles.h"
#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "foundation/format.h"

namespace {

using vantrel::str;
namespace tables = vantrel::tables;

constexpr int entry_count = 10000;
constexpr int key_count = 100;

str decimal(int n) { return vantrel::str_format("%d", str::arg_int(n)); }

struct page_tables {
  vantrel::bench_fixtures::bench_folder folder;  // first: made before the rows
  page_tables() {
    if (!folder.ready()) return;
    vantrel::install_admin_hooks();
    tables::adrbook.write_to_fs(false);
    domain = add_domain("pbx.example");
    for (int i = 0; i < entry_count; i++) {
      int const row = tables::adrbook.create_row(false);
      // Shown numbers in no order; every tenth first name holds "ann".
      str const number = decimal(1000000 + (i * 7919) % entry_count);
      tables::adrbook.set(row, "domain", decimal(domain));
      tables::adrbook.set(row, "number", number);
      tables::adrbook.set(row, "display_number", number);
      tables::adrbook.set(row, "first", i % 10 == 0 ? str("Joanne") : str("Peter"));
      tables::adrbook.set(row, "name", decimal(i));
    }
    profile = tables::button_lists.create_row(false);
    tables::button_lists.set(profile, "name", "desk");
    tables::button_lists.set(profile, "domain", decimal(domain), true);
    for (int k = 1; k <= key_count; k++) {
      add_account(decimal(100 + k));
      add_account(decimal(300 + k));
      int const key = tables::buttons.create_row(false);
      tables::buttons.set(key, "profile", decimal(profile));
      tables::buttons.set(key, "number", decimal(k));
      tables::buttons.set(key, "type", "blf");
      tables::buttons.set(key, "parameter", decimal(100 + k), true);
      keys.push_back(key);
    }
  }
  static int add_domain(str const& name) {
    int const id = tables::domains.create_row(false);
    tables::domains.set(id, "name", name);
    int const alias = tables::domain_alias.create_row(false);
    tables::domain_alias.set(alias, "domain", decimal(id));
    tables::domain_alias.set(alias, "name", name, true);
    return id;
  }
  void add_account(str const& name) {
    int const user = tables::users.create_row(false);
    int const alias = tables::user_alias.create_row(false);
    tables::user_alias.set(alias, "user", decimal(user));
    tables::user_alias.set(alias, "domain", decimal(domain));
    tables::user_alias.set(alias, "name", name, true);
    tables::users.set(user, "alias", decimal(alias));
    tables::users.set(user, "domain", decimal(domain));
    tables::users.set(user, "type", "extensions", true);
  }
  // The inodes of the key rows' files.
  std::vector<ino_t> key_files() const {
    std::vector<ino_t> out;
    for (int key : keys) {
      struct stat st {};
      std::string const path = "buttons/" + std::to_string(key) + ".xml";
      out.push_back(::stat(path.c_str(), &st) == 0 ? st.st_ino : 0);
    }
    return out;
  }
  int domain = 0;
  int profile = 0;
  std::vector<int> keys;
};

page_tables& made() {
  static page_tables t;
  return t;
}

void adrbook_list(benchmark::State& state) {
  page_tables const& t = made();
  str const filter = state.range(0) ? str("ANN") : str();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vantrel::adrbook_rows(t.domain, 0, filter, 10, true, "a.htm"));
  }
}

void button_table_rows(benchmark::State& state) {
  page_tables& t = made();
  bool const changed = state.range(0) != 0;
  std::vector<str> const options = {"blf Busy lamp", "speed Speed dial", "dnd Do not disturb"};
  str const profile = decimal(t.profile);
  static int parity = 0;  // where the keys point, across runs
  // Each key's parameter names one of two accounts; a changed view moves
  // every key to the other one first.
  auto move_keys = [&t] {
    parity ^= 1;
    for (size_t k = 0; k < t.keys.size(); k++) {
      tables::buttons.set(t.keys[k], "parameter", decimal((parity ? 300 : 100) + 1 + int(k)));
    }
  };
  vantrel::button_table_rows(profile, options);
  int64_t writes = 0;
  int64_t views = 0;
  for (auto _ : state) {
    if (changed) {
      state.PauseTiming();
      move_keys();
      state.ResumeTiming();
    }
    std::vector<ino_t> before;
    if (views < 20) {
      state.PauseTiming();
      before = t.key_files();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(vantrel::button_table_rows(profile, options));
    if (views < 20) {
      state.PauseTiming();
      std::vector<ino_t> const after = t.key_files();
      for (size_t k = 0; k < after.size(); k++) writes += after[k] != before[k] ? 1 : 0;
      views++;
      state.ResumeTiming();
    }
  }
  state.counters["row_writes"] = views ? double(writes) / double(views) : 0;
}

}  // namespace

BENCHMARK(adrbook_list)->Arg(0)->Arg(1)->ArgName("filter")->Unit(benchmark::kMicrosecond);
BENCHMARK(button_table_rows)->Arg(0)->Arg(1)->ArgName("changed")->Unit(benchmark::kMicrosecond);
