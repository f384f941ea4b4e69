// The key updates of one call event: 50 phones share one profile of 40
// busy-lamp keys, one of which watches the extension whose call changes.
// Counts the MESSAGE texts each event hands to the message service. The
// reference (one call from extension to extension) is
// BM_extension_to_extension of the presence benchmark.

#include <benchmark/benchmark.h>

#include "admin/install.h"
#include "apps/features/button_profiles.h"
#include "apps/features/install.h"
#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "engine_control/instant_messages.h"
#include "foundation/format.h"
#include "tests/fixtures/pbx_rows.h"

namespace {

using namespace vantrel;
using testing_rows::decimal;

int64_t texts = 0;

void count_text(int, int, int, str const&, str const&, str const&) { ++texts; }

void BM_send_button_update(benchmark::State& state) {
  bench_fixtures::bench_folder folder(bench_fixtures::bench_folder::tables_wanted::with_call_records);
  int const domain = testing_rows::make_domain("pbx.example");
  install_admin_hooks();
  install_apps_features_hooks();
  install_entry(message_control_hook, &message_control_hooks::send_instant_message, &count_text);
  int const profile = tables::button_lists.create_row(false);
  tables::button_lists.set(profile, "domain", decimal(domain), true);
  int changing_key = 0;
  int changing = 0;
  for (int i = 0; i < 40; i++) {
    str const name = str_format("%d", str::arg_int(1500 + i));
    int const watched = testing_rows::make_account(domain, name.c_str());
    int const key = tables::buttons.create_row(false);
    tables::buttons.set(key, "profile", decimal(profile));
    tables::buttons.set(key, "number", decimal(i + 1));
    tables::buttons.set(key, "type", "blf");
    tables::buttons.set(key, "parameter", name);
    tables::buttons.set(key, "user", decimal(watched), true);
    if (i == 0) {
      changing_key = key;
      changing = watched;
    }
  }
  for (int i = 0; i < 50; i++) {
    str const name = str_format("%d", str::arg_int(1100 + i));
    int const account = testing_rows::make_account(domain, name.c_str());
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", decimal(account));
    tables::registrations.set(row, "fuser", decimal(account));
    tables::registrations.set(row, "domain", decimal(domain));
    tables::registrations.set(row, "buttons", decimal(profile));
    tables::registrations.set(row, "contact", "sip:phone@127.0.0.1:5070", true);
  }
  // The changing extension's call rings and is answered in turn.
  int const call = tables::cobjs.create_row(false);
  tables::cobjs.set(call, "domain", decimal(domain));
  tables::cobjs.set(call, "from", "<sip:1001@pbx.example>", true);
  int const leg = tables::legs.create_row(false);
  tables::legs.set(leg, "ref", decimal(call));
  tables::legs.set(leg, "ext", decimal(changing));
  tables::legs.set(leg, "to", "<sip:1001@pbx.example>", true);
  tables::cobjs.set(call, "leg", decimal(leg), true);
  texts = 0;
  int events = 0;
  for (auto _ : state) {
    tables::legs.set(leg, "state", ++events % 2 ? "alerting" : "connected");
    send_button_update(changing_key, 0);
  }
  state.counters["texts_per_event"] = double(texts) / double(state.iterations());
  state.SetItemsProcessed(state.iterations());
  message_control_hook.reset();
}
BENCHMARK(BM_send_button_update)->Unit(benchmark::kMicrosecond);

}  // namespace
