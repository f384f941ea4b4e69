// Control-side registrations at hosting size: 10,000 extensions in 100
// domains with one REGISTER row each. Measures the decision of a
// RegisterRequest (a refresh of a known binding, and a new binding together
// with its removal) and the live-row query call control makes for every
// call to an extension.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "foundation/format.h"
#include "sip/registrar/control/registration_requests.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {
namespace {

constexpr int domain_count = 100;
constexpr int extensions_per_domain = 100;

struct fixture {
  std::vector<int> accounts;
  std::vector<registration_request_input> refreshes;
};

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

// Builds the tables once, in a fresh working folder.
fixture& tables_at_size() {
  static fixture f = [] {
    fixture made;
    char folder[] = "/tmp/vantrel_bench_XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) abort();
    ctrl_run_mutex.lock("bench", __LINE__);
    set_setting_defaults();
    declare_tables();
    for (int d = 0; d < domain_count; d++) {
      str const name = str_format("d%d.example", str::arg_int(d));
      int const domain = tables::domains.create_row(false);
      tables::domains.set(domain, "name", name);
      for (int e = 0; e < extensions_per_domain; e++) {
        str const user = decimal(100 + e);
        int const account = tables::users.create_row(false);
        int const alias = tables::user_alias.create_row(false);
        int const ext = tables::extensions.create_row(false);
        tables::user_alias.set(alias, "user", decimal(account));
        tables::user_alias.set(alias, "domain", decimal(domain));
        tables::user_alias.set(alias, "name", user);
        tables::users.set(account, "alias", decimal(alias));
        tables::users.set(account, "domain", decimal(domain));
        tables::users.set(account, "type", "extensions");
        tables::users.set(account, "id", decimal(ext));
        tables::extensions.set(ext, "password", "pw");
        made.accounts.push_back(account);
        registration_request_input in;
        in.call_id = user + "-" + name;
        in.cseq = 1;
        in.from = str("<sip:") + user + "@" + name + ">;tag=1";
        in.to = str("<sip:") + user + "@" + name + ">";
        in.transport = "udp:192.0.2.10:5060";
        in.expires = "3600";
        in.contact = str("<sip:") + user + "@192.0.2.10:5060>";
        in.user_agent = "Desk Phone 4.2.1";
        registration_request(in);
        made.refreshes.push_back(in);
      }
    }
    clear_soap_queues();
    ctrl_run_mutex.unlock("bench", __LINE__);
    return made;
  }();
  return f;
}

void bm_registration_request_refresh(benchmark::State& state) {
  fixture& f = tables_at_size();
  mutex_guard guard(ctrl_run_mutex, "bench", __LINE__);
  size_t i = 0;
  for (auto _ : state) {
    registration_request(f.refreshes[i++ % f.refreshes.size()]);
    benchmark::DoNotOptimize(take_request_text());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_registration_request_refresh);

// A second phone of the extension registers and leaves again: two requests.
void bm_registration_request_new_and_removed(benchmark::State& state) {
  fixture& f = tables_at_size();
  mutex_guard guard(ctrl_run_mutex, "bench", __LINE__);
  size_t i = 0;
  for (auto _ : state) {
    registration_request_input in = f.refreshes[i++ % f.refreshes.size()];
    in.call_id = in.call_id + "-second";
    in.contact = "<sip:second@192.0.2.11:5060>";
    registration_request(in);
    in.expires = "0";
    registration_request(in);
    benchmark::DoNotOptimize(take_request_text());
    benchmark::DoNotOptimize(take_request_text());
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(bm_registration_request_new_and_removed);

void bm_get_user_registrations(benchmark::State& state) {
  fixture& f = tables_at_size();
  mutex_guard guard(ctrl_run_mutex, "bench", __LINE__);
  size_t i = 0;
  size_t found = 0;
  for (auto _ : state)
    found += get_user_registrations(f.accounts[i++ % f.accounts.size()], "").size();
  if (found != static_cast<size_t>(state.iterations())) state.SkipWithError("rows missing");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_get_user_registrations);

}  // namespace
}  // namespace vantrel
