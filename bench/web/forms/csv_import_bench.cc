// Accounts from CSV (the import form's path: one row batch, every account
// with its alias, users and extensions rows written) beside the domain
// archive import of the same accounts. Each run starts in a fresh working
// folder; the figures are the seconds of one import and the row files
// written.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "admin/install.h"
#include "config/domain_archive.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "config/table.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "web/forms/accounts.h"

namespace {

using vantrel::str;

str decimal(int n) { return vantrel::str_format("%d", str::arg_int(n)); }

int count_files(char const* folder) {
  int n = 0;
  std::error_code error;
  for (auto const& e : std::filesystem::directory_iterator(folder, error)) n += e.is_regular_file();
  return n;
}

// A fresh working folder with the tables and one domain; its id.
int fresh_folder() {
  char buf[] = "/tmp/vantrel-csv-bench-XXXXXX";
  if (!::mkdtemp(buf) || ::chdir(buf) != 0) return 0;
  vantrel::set_setting_defaults();
  vantrel::declare_tables();
  vantrel::install_admin_hooks();
  int const domain = vantrel::tables::domains.create_row(false);
  vantrel::tables::domains.set(domain, "name", "bench.example", true);
  int const alias = vantrel::tables::domain_alias.create_row(false);
  vantrel::tables::domain_alias.set(alias, "domain", decimal(domain));
  vantrel::tables::domain_alias.set(alias, "name", "bench.example", true);
  return domain;
}

std::string csv_text(int count) {
  std::string text = "alias,type,first_name,display_name,email_address\r\n";
  for (int i = 0; i < count; i++) {
    std::string const n = std::to_string(10000 + i);
    text += n + " user" + n + ",extensions,F" + n + ",\"Last, " + n + "\",u" + n + "@bench.example\r\n";
  }
  return text;
}

// The same accounts as a domain archive (domain.xml in a tar file).
str archive(int count) {
  std::string xml = "<domain>";
  for (int i = 0; i < count; i++) {
    std::string const n = std::to_string(10000 + i);
    xml += "<users><primary>" + n + "</primary><alias>user" + n +
           "</alias><type>extensions</type><body><first_name>F" + n +
           "</first_name><display_name>Last, " + n + "</display_name><email_address>u" + n +
           "@bench.example</email_address></body></users>";
  }
  xml += "</domain>";
  char buf[] = "/tmp/vantrel-csv-archive-XXXXXX";
  if (!::mkdtemp(buf)) return str();
  std::string const folder = buf;
  std::ofstream(folder + "/domain.xml") << xml;
  std::string const tar = folder + "/archive.tar";
  if (system(("tar -cf " + tar + " -C " + folder + " domain.xml").c_str()) != 0) return str();
  return vantrel::load_file(str(tar.c_str()));
}

void report(benchmark::State& state, double seconds) {
  state.counters["seconds"] = seconds;
  state.counters["users_files"] = count_files("users");
  state.counters["alias_files"] = count_files("user_alias");
  state.counters["extension_files"] = count_files("extensions");
}

// Times `import(domain)` alone, in a fresh folder each round, under the
// control lock and in one row batch as the form handler runs it.
template <typename import_fn>
void timed_import(benchmark::State& state, import_fn const& import) {
  for (auto _ : state) {
    state.PauseTiming();
    int const domain = fresh_folder();
    vantrel::ctrl_run_mutex.lock("bench", __LINE__);
    state.ResumeTiming();
    auto const start = std::chrono::steady_clock::now();
    {
      vantrel::row_batch batch;
      import(domain);
    }
    double const seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    vantrel::ctrl_run_mutex.unlock("bench", __LINE__);
    report(state, seconds);
    state.ResumeTiming();
  }
}

void csv_import(benchmark::State& state) {
  str const text(csv_text(static_cast<int>(state.range(0))));
  timed_import(state, [&](int domain) {
    vantrel::session s;
    s.type = vantrel::session::domain;
    s.variables[str("domain")] = decimal(domain);
    vantrel::create_accounts_from_csv(text, s);
  });
}

void domain_import(benchmark::State& state) {
  str const tar = archive(static_cast<int>(state.range(0)));
  timed_import(state, [&](int domain) { vantrel::import_domain(domain, tar); });
}

}  // namespace

BENCHMARK(csv_import)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(domain_import)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);
