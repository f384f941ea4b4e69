// copy_message_to_account to a hunt group of 30 extensions (30 file copies,
// each with its row and message-waiting count, under ctrl_run_mutex), next
// to `cp` of the same file to 30 names in one shell: what a copy to a group
// holds the control half for, against the file copying alone. The message
// is one minute of 16-bit audio at 8 kHz (960 kB).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>

#include <climits>
#include <map>
#include <string>

#include "apps/voicemail/message_copies.h"
#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "server/hooks.h"

namespace vantrel {
namespace {

bench_fixtures::bench_folder& folder() {
  static bench_fixtures::bench_folder f;
  return f;
}

// The accounts of the benchmark's domain by name; all extensions.
std::map<str, int>& accounts() {
  static std::map<str, int> names;
  return names;
}
int find_named(int, str const& name) {
  auto const it = accounts().find(name);
  return it == accounts().end() ? 0 : it->second;
}
int any_extension(int account) { return account > 1 ? 1 : 0; }
str no_value(int, str const&) { return str(); }
void no_write(int, str const&, str const&) {}

constexpr int group_size = 30;

// The hunt group of 30 extensions (`group`) and one message of account 2.
int prepare(int& group) {
  (void)folder();
  ::mkdir("recordings", 0755);
  accounts_hook.install({.set_account_setting = no_write,
                         .find_account = find_named,
                         .get_extension_value = no_value,
                         .is_extension = any_extension});
  std::string names;
  for (int i = 0; i < group_size; ++i) {
    std::string const name = std::to_string(200 + i);
    accounts()[str(name.c_str())] = 2 + i;
    names += (i ? " " : "") + name;
  }
  int const hunt = tables::hunts.create_row(false);
  tables::hunts.set(hunt, "st1_ext", str(names.c_str()), true);
  group = tables::users.create_row(false);
  tables::users.set(group, "type", "hunts");
  tables::users.set(group, "id", str_format("%d", str::arg_int(hunt)), true);
  int const source = tables::messages.create_row(false);
  tables::messages.set(source, "user", "2");
  tables::messages.set(source, "type", "vmail");
  tables::messages.set(source, "filename", "recordings/source.wav", true);
  (void)save_file(str(std::string(960000, '\x11').c_str()), "recordings/source.wav");
  return source;
}

// Removes the copies of the last round (rows and files), keeping the source.
void drop_copies(int source) {
  for (int row : tables::messages.search(str("type"), str("vmail"), INT_MAX, 0, false)) {
    if (row == source) continue;
    ::unlink(tables::messages.get(row, "filename").c_str());
    tables::messages.delete_row(row);
  }
}

void copy_to_hunt_group(benchmark::State& state) {
  int group = 0;
  int const source = prepare(group);
  for (auto _ : state) {
    benchmark::DoNotOptimize(copy_message_to_account(group, 2, source, "hunt"));
    state.PauseTiming();
    drop_copies(source);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * group_size);
}
BENCHMARK(copy_to_hunt_group)->Unit(benchmark::kMillisecond);

void cp_of_the_same_files(benchmark::State& state) {
  int group = 0;
  (void)prepare(group);
  std::string command = "cd " + folder().path + "/recordings &&";
  for (int i = 0; i < group_size; ++i) command += " cp source.wav cp" + std::to_string(i) + ".wav &&";
  command += " true";
  for (auto _ : state) {
    benchmark::DoNotOptimize(system(command.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * group_size);
}
BENCHMARK(cp_of_the_same_files)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
