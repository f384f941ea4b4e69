// A new call as the control half handles it, with the attendant installed
// as in the program: GetDialogState of a call to an auto attendant (entry
// and welcome), and of a call between two extensions in the same run for
// comparison. 1,000 extensions, 100 registrations. The counter "row_writes"
// is the attendant's write-backs of the call object per call. Ringing an
// extension with two registrations runs twice: through direct dial with
// all its rules, and through a plain ringing of the registrations (what
// calls did before the rules existed), so the difference is their cost.

#include <benchmark/benchmark.h>

#include <string>

#include "admin/install.h"
#include "apps/attendant/attendant_call.h"
#include "apps/attendant/install.h"
#include "bench/fixtures/bench_folder.h"
#include "bench/fixtures/reference_domain.h"
#include "call_control/admission.h"
#include "call_control/applications.h"
#include "call_control/calls.h"
#include "call_control/event_handlers.h"
#include "call_control/neighbours.h"
#include "call_control/ringing.h"
#include "config/schema.h"
#include "engine_control/queues.h"
#include "foundation/format.h"
#include "server/hooks.h"
#include "sip/registrar/control/registration_store.h"
#include "tests/fixtures/pbx_rows.h"

namespace {

using namespace vantrel;

// The reference domain with the attendant installed as in the program, and
// auto attendant 800 (prompt "sales" on key 1, hang-up after 60 s).
class bench_pbx {
 public:
  bench_pbx() {
    install_admin_hooks();
    install_apps_attendant_hooks();
    // Every account holds the rights that default to granted (the program's
    // feature permissions answer so for lists left empty).
    call_features_hooks features = call_features_hook.installed();
    features.has_permission = [](int, int, str const&, int fallback) { return fallback; };
    call_features_hook.install(features);
    int const domain = bench_fixtures::seed_reference_domain();
    // Extension 1010 has a second phone.
    int const two = call_hook(accounts_hook, &accounts_hooks::find_account, domain, str("1010"));
    int const second = tables::registrations.create_row(false);
    tables::registrations.set(second, "fuser", testing_rows::decimal(two));
    tables::registrations.set(second, "tuser", testing_rows::decimal(two));
    tables::registrations.set(second, "contact", "sip:1010@127.0.0.1:5071");
    tables::registrations.set(second, "callid", "reg-second", true);
    int const aa = testing_rows::make_account(domain, "800", "attendants");
    int const row = tables::users.get(aa, "id").to_int();
    tables::attendants.set(row, "prompt_1", "sales");
    tables::attendants.set(row, "input_1", "1");
    tables::attendants.set(row, "hangup", "60", true);
  }

 private:
  bench_fixtures::bench_folder folder_{
      bench_fixtures::bench_folder::tables_wanted::with_call_records};
};

// One set of tables for both benchmarks, made at the first use.
bench_pbx& shared_pbx() {
  static bench_pbx pbx;
  return pbx;
}

void new_call(benchmark::State& state, char const* called) {
  (void)shared_pbx();
  get_dialog_state_input in = bench_fixtures::reference_invite(called);
  int n = 0;
  long const writes = attendant_row_writes();
  long legs = 0;
  for (auto _ : state) {
    in.sip_id = str_format("bench-%d@host", str::arg_int(++n));
    handle_dialog_state(in);
    state.PauseTiming();
    legs += tables::legs.size();
    tables::cobjs.clear();
    tables::legs.clear();
    clear_soap_queues();
    state.ResumeTiming();
  }
  state.counters["row_writes"] = double(attendant_row_writes() - writes) / double(n ? n : 1);
  state.counters["legs"] = double(legs) / double(n ? n : 1);
  state.SetItemsProcessed(state.iterations());
}

void BM_call_to_auto_attendant(benchmark::State& state) { new_call(state, "800"); }
BENCHMARK(BM_call_to_auto_attendant)->Unit(benchmark::kMicrosecond);

void BM_extension_to_extension_with_attendant(benchmark::State& state) {
  new_call(state, "1500");
}
BENCHMARK(BM_extension_to_extension_with_attendant)->Unit(benchmark::kMicrosecond);

// Rings the extension's live registrations and nothing else.
void plain_ringing(int call, int extension, int) {
  int const leg = primary_leg(call);
  (void)call_registrations(get_user_registrations(extension, str()), call, leg,
                           tables::cobjs.get(call, "from"), tables::cobjs.get(call, "to"),
                           extension, 0, str(), str());
}

void BM_direct_dial_two_registrations(benchmark::State& state) {
  (void)shared_pbx();
  install_apps_attendant_hooks();
  new_call(state, "1010");
}
BENCHMARK(BM_direct_dial_two_registrations)->Unit(benchmark::kMicrosecond);

void BM_plain_ringing_two_registrations(benchmark::State& state) {
  (void)shared_pbx();
  register_call_applications({.attendant_new_call = plain_ringing});
  new_call(state, "1010");
  install_apps_attendant_hooks();
}
BENCHMARK(BM_plain_ringing_two_registrations)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// A caller at auto attendant 800, answered and hearing the extension prompt.
int answered_attendant_call() {
  (void)shared_pbx();
  install_apps_attendant_hooks();
  get_dialog_state_input in = bench_fixtures::reference_invite("800");
  in.sip_id = str("bench-keys@host");
  handle_dialog_state(in);
  int const call = tables::cobjs.find(str("type"), str("attendant"));
  tables::cobjs.set(call, "is", "ask_extension", true);
  return call;
}

// One key at the attendant: "2" starts a number (timer requests, no prompt),
// "*" goes back to the extension prompt (timer requests and the state's
// prompt); both per iteration, so the state comes round again.
void BM_attendant_key(benchmark::State& state) {
  int const call = answered_attendant_call();
  for (auto _ : state) {
    call_hook(call_event_hook, &call_event_hooks::attendant_on_dtmf, call, str("2"));
    call_hook(call_event_hook, &call_event_hooks::attendant_on_dtmf, call, str("*"));
    state.PauseTiming();
    clear_soap_queues();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 2);
  tables::cobjs.clear();
  tables::legs.clear();
}
BENCHMARK(BM_attendant_key)->Unit(benchmark::kMicrosecond);

// One key at an IVR node that decides nothing: the rules tried, the greeting
// stopped at the first key, the time-out re-armed, one row write.
void BM_ivr_node_key(benchmark::State& state) {
  int const call = answered_attendant_call();
  int const domain = tables::users.get(tables::cobjs.get(call, "iu").to_int(), "domain").to_int();
  static int node = 0;
  if (node == 0) node = testing_rows::make_account(domain, "700", "ivrnodes");
  int const row = tables::users.get(node, "id").to_int();
  tables::ivrnodes.set(row, "match", "/^9999$/100/ /^8888$/101/");
  tables::ivrnodes.set(row, "timeout", "10", true);
  tables::cobjs.set(call, "type", "ivrnode");
  tables::cobjs.set(call, "iu", testing_rows::decimal(node), true);
  for (auto _ : state) {
    call_hook(call_event_hook, &call_event_hooks::ivrnode_on_dtmf, call, str("1"));
    state.PauseTiming();
    tables::cobjs.set(call, "i1", str(), true);
    clear_soap_queues();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
  tables::cobjs.clear();
  tables::legs.clear();
}
BENCHMARK(BM_ivr_node_key)->Unit(benchmark::kMicrosecond);

}  // namespace
