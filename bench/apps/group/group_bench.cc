// One hunt call on the recorded engine queues: the caller's INVITE routed
// to a group whose first stage rings 3 registered members, one member's
// answer, and the caller's hang-up. Reference in the same run: one call
// from extension to extension (routed and ringing one phone), which a hunt
// call adds its stage on top of.

#include <benchmark/benchmark.h>

#include <set>
#include <string>

#include "apps/group/hunt_group.h"
#include "admin/install.h"
#include "apps/group/install.h"
#include "bench/admin/bench_folder.h"
#include "call_control/admission.h"
#include "call_control/calls.h"
#include "call_control/responses.h"
#include "config/schema.h"
#include "engine_control/queues.h"
#include "foundation/format.h"
#include "tests/fixtures/pbx_rows.h"

namespace {

using namespace vantrel;

// The domain of call control's reference: extensions 1000..1999, every
// tenth registered; and hunt group 600 ringing 1010, 1020 and 1030 for 20 s.
int seed_domain() {
  int const domain = testing_rows::make_domain("pbx.example");
  tables::domains.set(domain, "country_code", "1");
  tables::domains.set(domain, "area_code", "978", true);
  for (int i = 0; i < 1000; ++i) {
    std::string const name = std::to_string(1000 + i);
    int const account = testing_rows::make_account(domain, name.c_str());
    testing_rows::set_ext(account, "password", "secret");
    if (i % 10 != 0) continue;
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "fuser", testing_rows::decimal(account));
    tables::registrations.set(row, "tuser", testing_rows::decimal(account));
    tables::registrations.set(row, "contact",
                              str_format("sip:%s@127.0.0.1:5070", str::arg_str(str(name))));
    tables::registrations.set(row, "callid", str_format("reg-%d", str::arg_int(i)), true);
  }
  int const group = testing_rows::make_account(domain, "600", "hunts");
  int const settings = tables::users.get(group, "id").to_int();
  tables::hunts.set(settings, "st1_ext", "1010 1020 1030");
  tables::hunts.set(settings, "st1_dur", "20", true);
  return domain;
}

get_dialog_state_input invite(char const* to) {
  get_dialog_state_input in;
  in.call_id = "7";
  in.from = "\"Caller\" <sip:1001@pbx.example>;tag=1";
  in.to = str_format("<sip:%S@pbx.example>", str::arg_cstr(to));
  in.uri = str_format("sip:%S@pbx.example", str::arg_cstr(to));
  in.transport = "udp:127.0.0.1:5062";
  return in;
}

void clear_calls() {
  tables::cobjs.clear();
  tables::legs.clear();
  clear_soap_queues();
}

void BM_hunt_call(benchmark::State& state) {
  bench_admin::bench_folder folder;
  declare_cdr_tables();
  install_admin_hooks();
  install_apps_group_hooks();
  seed_domain();
  get_dialog_state_input in = invite("600");
  int n = 0;
  int members = 0;
  for (auto _ : state) {
    in.sip_id = str_format("bench-%d@host", str::arg_int(++n));
    handle_dialog_state(in);
    std::set<int> const calls = tables::cobjs.search("type", "hunt", 1, 0, false);
    int const call = calls.empty() ? 0 : *calls.begin();
    int const primary = primary_leg(call);
    int answering = 0;
    members = 0;
    for (int leg : tables::legs.search("ref", testing_rows::decimal(call), table_max_row_id, 0,
                                       false)) {
      if (leg == primary) continue;
      members++;
      answering = leg;
    }
    tables::legs.set(answering, "id", "answer");
    dialog_response_input answer;
    answer.call_id = "answer";
    answer.code = 200;
    answer.method = "INVITE";
    handle_dialog_response(answer);
    hunt_event_hangup(call, primary, primary);
    state.PauseTiming();
    clear_calls();
    state.ResumeTiming();
  }
  state.counters["members"] = members;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_hunt_call)->Unit(benchmark::kMicrosecond);

void BM_extension_to_extension(benchmark::State& state) {
  bench_admin::bench_folder folder;
  declare_cdr_tables();
  seed_domain();
  install_admin_hooks();
  get_dialog_state_input in = invite("1500");
  int n = 0;
  for (auto _ : state) {
    in.sip_id = str_format("bench-%d@host", str::arg_int(++n));
    handle_dialog_state(in);
    state.PauseTiming();
    clear_calls();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_extension_to_extension)->Unit(benchmark::kMicrosecond);

}  // namespace
