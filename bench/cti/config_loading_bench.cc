// Applying a saved configuration of 100 domains with 100 extensions each
// (every setting, every administrable table) to an emptied system, as a
// first start from a configuration document does. The counter
// "settings_file_writes" is how often the run rewrites pbx.xml: once per
// SetSetting of the document.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/fixtures/bench_folder.h"
#include "config/config_document.h"
#include "config/schema.h"
#include "cti/config_loading.h"
#include "foundation/format.h"

namespace {

using vantrel::str;
namespace tables = vantrel::tables;

constexpr int domain_count = 100;
constexpr int extensions_per_domain = 100;

str decimal(int n) { return vantrel::str_format("%d", str::arg_int(n)); }

// The saved configuration of the system described above.
str saved_configuration() {
  for (int d = 1; d <= domain_count; d++) {
    str const name = vantrel::str_format("d%d.example.com", str::arg_int(d));
    int const domain = tables::domains.create_row(false);
    tables::domains.set(domain, "name", name);
    int const alias = tables::domain_alias.create_row(false);
    tables::domain_alias.set(alias, "domain", decimal(domain));
    tables::domain_alias.set(alias, "name", name);
    for (int e = 0; e < extensions_per_domain; e++) {
      int const user = tables::users.create_row(false);
      int const user_alias = tables::user_alias.create_row(false);
      int const row = tables::extensions.create_row(false);
      tables::user_alias.set(user_alias, "user", decimal(user));
      tables::user_alias.set(user_alias, "domain", decimal(domain));
      tables::user_alias.set(user_alias, "name", decimal(100 + e));
      tables::users.set(user, "alias", decimal(user_alias));
      tables::users.set(user, "domain", decimal(domain));
      tables::users.set(user, "type", "extensions");
      tables::users.set(user, "id", decimal(row));
      tables::extensions.set(row, "first_name", "Ann");
      tables::extensions.set(row, "password", "secret-pass");
    }
  }
  return vantrel::serialize_config();
}

void apply_saved_configuration(benchmark::State& state) {
  vantrel::bench_fixtures::bench_folder folder;
  if (!folder.ready()) {
    state.SkipWithError("no working folder");
    return;
  }
  str const document = saved_configuration();
  std::string const text(document.view());
  int writes = 0;
  for (size_t at = text.find("<SetSetting"); at != std::string::npos;
       at = text.find("<SetSetting", at + 1)) {
    writes++;
  }
  for (auto _ : state) {
    state.PauseTiming();
    vantrel::clear_config_tables();
    state.ResumeTiming();
    vantrel::on_config_available(str(), 200, document);
  }
  state.counters["settings_file_writes"] = writes;
  state.counters["users_rows"] = tables::users.size();
}

}  // namespace

BENCHMARK(apply_saved_configuration)->Unit(benchmark::kSecond)->Iterations(1);
