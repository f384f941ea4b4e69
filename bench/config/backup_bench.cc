// The configuration backup and its restore for 10,000 extensions in 100
// domains (a domain row, and per extension its account, alias and
// extension rows: about 30,000 row files), next to GNU tar archiving and
// extracting the same folders. The restore writes every member flushed to
// disk, as the table store does; tar does not flush, so its extract time is
// a lower bound, not a like-for-like figure. Peak memory is the process's
// resident peak after each step (the rows themselves are in it too).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "config/backup.h"
#include "config/hooks.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"

namespace {

using vantrel::str;
using vantrel::table;

long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

str decimal(int n) { return vantrel::str_format("%d", str::arg_int(n)); }

// Writes a row's file as the table store would, without flushing it (the
// set-up only; the benchmarks measure the backup and the restore).
void write_plain(table& t, char const* folder, int id) {
  str const content = t.row_file_content(id);
  ::mkdir(folder, 0700);
  std::ofstream(std::string(folder) + "/" + std::to_string(id) + ".xml", std::ios::binary)
      .write(reinterpret_cast<char const*>(content.get_bytes()), content.length());
}

// The working folder with the configuration, made once for all benchmarks.
struct configuration {
  std::string folder;
  configuration(int domain_count, int per_domain) {
    char buf[] = "/tmp/vantrel-bench-XXXXXX";
    folder = ::mkdtemp(buf) ? buf : "";
    if (folder.empty() || ::chdir(folder.c_str()) != 0) return;
    vantrel::set_setting_defaults();
    vantrel::declare_tables();
    vantrel::server_core_hook.install({.restart_pbx = [] {}});
    vantrel::ctrl_run_mutex.lock("bench", __LINE__);
    vantrel::ctrl_write_registry(vantrel::setting::max_tar, "0", true);
    using namespace vantrel::tables;
    for (int d = 0; d < domain_count; d++) {
      int const domain = domains.create_row(false);
      domains.set(domain, "name", vantrel::str_format("d%d.example", str::arg_int(d)));
      write_plain(domains, "domains", domain);
      for (int e = 0; e < per_domain; e++) {
        int const user = users.create_row(false);
        int const alias = user_alias.create_row(false);
        int const ext = extensions.create_row(false);
        user_alias.set(alias, "user", decimal(user));
        user_alias.set(alias, "domain", decimal(domain));
        user_alias.set(alias, "name", decimal(100 + e));
        users.set(user, "alias", decimal(alias));
        users.set(user, "domain", decimal(domain));
        users.set(user, "type", "extensions");
        users.set(user, "id", decimal(ext));
        users.set(user, "password", vantrel::str_format("secret-%d", str::arg_int(user)));
        extensions.set(ext, "dnd", "false");
        write_plain(users, "users", user);
        write_plain(user_alias, "user_alias", alias);
        write_plain(extensions, "extensions", ext);
      }
    }
    vantrel::ctrl_run_mutex.unlock("bench", __LINE__);
  }
  ~configuration() {
    if (!folder.empty() && ::chdir("/") == 0) (void)::system(("rm -rf " + folder).c_str());
  }
};

configuration& the_configuration() {
  static configuration c(100, 100);
  return c;
}

str archive;

void backup_10k_extensions(benchmark::State& state) {
  (void)the_configuration();
  vantrel::ctrl_run_mutex.lock("bench", __LINE__);
  long const before = peak_kib();
  for (auto _ : state) {
    std::vector<str> pieces;
    if (!vantrel::backup_config_tar(pieces)) {
      state.SkipWithError("backup failed");
      break;
    }
    archive = str();
    for (str const& p : pieces) archive += p;
  }
  vantrel::ctrl_run_mutex.unlock("bench", __LINE__);
  state.counters["archive_mib"] = archive.length() / 1048576.0;
  state.counters["peak_mib"] = peak_kib() / 1024.0;
  state.counters["peak_growth_mib"] = (peak_kib() - before) / 1024.0;
}
BENCHMARK(backup_10k_extensions)->Unit(benchmark::kMillisecond)->Iterations(3);

void restore_10k_extensions(benchmark::State& state) {
  (void)the_configuration();
  if (archive.empty()) {
    state.SkipWithError("no backup made");
    return;
  }
  vantrel::ctrl_run_mutex.lock("bench", __LINE__);
  long const before = peak_kib();
  for (auto _ : state) {
    if (!vantrel::restore_config_tar(archive)) state.SkipWithError("restore failed");
  }
  vantrel::ctrl_run_mutex.unlock("bench", __LINE__);
  state.counters["peak_mib"] = peak_kib() / 1024.0;
  state.counters["peak_growth_mib"] = (peak_kib() - before) / 1024.0;
}
BENCHMARK(restore_10k_extensions)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// GNU tar over the same folders: archive, then extract into a fresh folder.
void gnu_tar_same_folders(benchmark::State& state) {
  (void)the_configuration();
  bool const extract = state.range(0) != 0;
  if (::system("tar cf ../vantrel-bench.tar pbx.xml domains users user_alias extensions") != 0) {
    state.SkipWithError("tar failed");
    return;
  }
  for (auto _ : state) {
    int status = extract ? ::system("rm -rf ../vantrel-bench-x && mkdir ../vantrel-bench-x && "
                                    "tar xf ../vantrel-bench.tar -C ../vantrel-bench-x")
                         : ::system("tar cf ../vantrel-bench.tar pbx.xml domains users user_alias extensions");
    if (status != 0) state.SkipWithError("tar failed");
  }
  (void)::system("rm -rf ../vantrel-bench-x ../vantrel-bench.tar");
}
BENCHMARK(gnu_tar_same_folders)->Arg(0)->Arg(1)->ArgNames({"extract"})->Unit(benchmark::kMillisecond)
    ->Iterations(3)->UseRealTime();

}  // namespace
