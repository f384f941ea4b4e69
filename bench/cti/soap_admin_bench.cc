// One SOAP envelope with one CountRegistrations through the administration
// dispatcher, over 10,000 registration rows (100 domains of 100 rows, a
// tenth of them event subscriptions), in the three modes of the request:
// every domain, one domain, one account. Main thread, ctrl_run_mutex held
// for the whole run as the web server holds it.

#include <benchmark/benchmark.h>

#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "cti/soap_admin.h"
#include "foundation/format.h"

namespace {

using vantrel::str;
namespace tables = vantrel::tables;

constexpr int domain_count = 100;
constexpr int rows_per_domain = 100;

str decimal(int n) { return vantrel::str_format("%d", str::arg_int(n)); }
str domain_name(int d) { return vantrel::str_format("d%d.example.com", str::arg_int(d)); }

struct registration_tables {
  vantrel::bench_fixtures::bench_folder folder;  // first: made before the rows
  registration_tables() {
    if (!folder.ready()) return;
    for (int d = 1; d <= domain_count; d++) {
      int const domain = tables::domains.create_row(false);
      tables::domains.set(domain, "name", domain_name(d));
      int const alias = tables::domain_alias.create_row(false);
      tables::domain_alias.set(alias, "domain", decimal(domain));
      tables::domain_alias.set(alias, "name", domain_name(d));
      int const user = tables::users.create_row(false);
      int const user_alias = tables::user_alias.create_row(false);
      tables::user_alias.set(user_alias, "user", decimal(user));
      tables::user_alias.set(user_alias, "domain", decimal(domain));
      tables::user_alias.set(user_alias, "name", "100");
      tables::users.set(user, "alias", decimal(user_alias));
      tables::users.set(user, "domain", decimal(domain));
      tables::users.set(user, "type", "extensions");
      tables::users.set(user, "id", decimal(tables::extensions.create_row(false)));
      for (int r = 0; r < rows_per_domain; r++) {
        int const row = tables::registrations.create_row(false);
        tables::registrations.set(row, "domain", decimal(domain));
        tables::registrations.set(row, "fuser", decimal(r % 10 == 0 ? user : user + 100000));
        tables::registrations.set(row, "event", r % 10 == 9 ? "dialog" : "");
      }
    }
  }
};

void count_registrations(benchmark::State& state) {
  static registration_tables made;
  if (!made.folder.ready()) {
    state.SkipWithError("no working folder");
    return;
  }
  char const* const parameters[] = {"<User>100</User>", "<Domain>d50.example.com</Domain>",
                                    "<User>100</User><Domain>d50.example.com</Domain>"};
  str const body = str("<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                       "<env:Body><CountRegistrations>") +
                   parameters[state.range(0)] + "</CountRegistrations></env:Body></env:Envelope>";
  vantrel::session admin;
  admin.type = vantrel::session::administrator;
  for (auto _ : state) {
    int status = 200;
    str reason;
    str reply;
    vantrel::soap_admin_request(admin, body, status, reason, reply);
    benchmark::DoNotOptimize(reply);
  }
}

}  // namespace

// 0: every domain, 1: one domain, 2: one account.
BENCHMARK(count_registrations)->DenseRange(0, 2)->ArgName("mode")->Unit(benchmark::kMicrosecond);
