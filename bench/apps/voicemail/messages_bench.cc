// list_mailbox_messages, which every message-waiting update runs, over a
// mailbox of 10, 100 and 1,000 messages, next to as many plain stat calls
// of the same files: what the listing adds to the file checks it must make.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "apps/voicemail/messages.h"
#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "foundation/file.h"
#include "foundation/format.h"

namespace vantrel {
namespace {

bench_fixtures::bench_folder& folder() {
  static bench_fixtures::bench_folder f;
  return f;
}

// A mailbox of `count` voice messages (every third heard) of its own
// account, each with a file; other rows of another account around them.
int fill_mailbox(int count, std::vector<std::string>& files) {
  (void)folder();
  tables::messages.clear();
  ::mkdir("recordings", 0755);
  int const account = 1000 + count;
  files.clear();
  for (int i = 0; i < count * 2; ++i) {
    int const row = tables::messages.create_row(false);
    bool const mine = i % 2 == 0;
    std::string const path = "recordings/msg" + std::to_string(row) + ".wav";
    tables::messages.set(row, "user", str_format("%d", str::arg_int(mine ? account : 1)));
    tables::messages.set(row, "type", "vmail");
    tables::messages.set(row, "new", i % 3 == 0 ? "false" : "true");
    tables::messages.set(row, "start", "1700000000.0");
    tables::messages.set(row, "filename", str(path.c_str()));
    if (mine) {
      (void)save_file("RIFF", str(path.c_str()));
      files.push_back(path);
    }
  }
  return account;
}

void list_mailbox(benchmark::State& state) {
  std::vector<std::string> files;
  int const account = fill_mailbox(int(state.range(0)), files);
  for (auto _ : state) {
    mailbox_counts counts;
    str list = list_mailbox_messages(account, counts);
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(list_mailbox)->Arg(10)->Arg(100)->Arg(1000);

void stat_only(benchmark::State& state) {
  std::vector<std::string> files;
  (void)fill_mailbox(int(state.range(0)), files);
  for (auto _ : state) {
    for (std::string const& f : files) {
      struct stat st;
      benchmark::DoNotOptimize(::stat(f.c_str(), &st));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(stat_only)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
}  // namespace vantrel
