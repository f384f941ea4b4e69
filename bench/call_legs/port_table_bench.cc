// The port table with 511 ports in use: the lookup of a message's port by
// Call-ID and tag, one allocation with preparation and release (the timers
// a preparation inserts and the release cancels included), and the timer
// insert and cancel of one preparation alone.
#include <benchmark/benchmark.h>

#include "call_legs/call_port.h"
#include "call_legs/port_life.h"
#include "call_legs/port_table.h"
#include "call_legs/supervision.h"
#include "config/run_mutex.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "foundation/format.h"
#include "sip/transport/dialog_cseq.h"

namespace vantrel {
namespace {

// 511 prepared ports, Call-IDs "c0".."c510", local tags "t0".."t510".
void fill_511() {
  static bool defaults = false;
  if (!defaults) set_setting_defaults();
  defaults = true;
  reset_call_port_table();
  dialog_cseqs_reset();
  for (int i = 0; i < call_port_count - 1; i++) {
    str id = str_format("c%d", str::arg_int(i));
    str tag = str_format("t%d", str::arg_int(i));
    int p = allocate_call_port(id, tag);
    get_call_port(p)->local_party.set_tag(tag);
    init_call_port(*get_call_port(p), id);
  }
  clear_soap_queues();
}

void find_port_511(benchmark::State& state) {
  fill_511();
  int n = 0;
  for (auto _ : state) {
    str id = str_format("c%d", str::arg_int(n));
    str tag = str_format("t%d", str::arg_int(n));
    benchmark::DoNotOptimize(find_port(id, tag, str()));
    n = (n + 1) % (call_port_count - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(find_port_511);

void allocate_prepare_erase_511(benchmark::State& state) {
  fill_511();
  for (auto _ : state) {
    int p = allocate_call_port("extra", "tx");
    init_call_port(*get_call_port(p), "extra");
    erase_call_port(p);
    clear_soap_queues();  // the DialogEND texts
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(allocate_prepare_erase_511);

// What one preparation costs the SIP timer queue: RTP time-out and maximum
// duration inserted, both cancelled at release.
void timers_of_one_preparation(benchmark::State& state) {
  fill_511();
  call_port& port = *get_call_port(0);
  mutex_guard guard(srv_run_mutex, "bench", __LINE__);
  for (auto _ : state) {
    arm_duration_timer(port, 7200, "Maximum call duration");
    set_rtp_timeout(port, 120);
    port.duration_timer.clear();
    port.rtp_timer.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(timers_of_one_preparation);

}  // namespace
}  // namespace vantrel
