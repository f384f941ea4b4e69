// Ringing 1, 10 and 100 phones: the time the engine's request pump takes
// from the first StartDialog text to the last INVITE handed to the
// transaction layer, with the 5 ms pause after each StartDialog (the last
// pause is included, so subtract 5 ms for the last INVITE). Beside it the
// same texts handled without the pump, which is the cost of the readers
// and the ports alone. INVITEs name 127.0.0.1 and no SIP socket is open.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "call_legs/port_table.h"
#include "call_legs/rtp_send.h"
#include "config/run_mutex.h"
#include "config/settings.h"
#include "engine_control/dispatch.h"
#include "engine_control/engine/install.h"
#include "engine_control/engine/port_control.h"
#include "engine_control/queues.h"
#include "engine_control/start_dialog.h"
#include "media/codecs/codec_numbers.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {
namespace {

void prepare() {
  static bool once = false;
  if (!once) {
    set_setting_defaults();
    init_codec_table();
    install_engine_control_engine_hooks();
  }
  once = true;
  reset_call_port_table();
  reset_rtp_send_state();
  reset_reader_states();
  pending_packets_reset();
  clear_soap_queues();
}

// One StartDialog per phone, as call control rings an extension's
// registrations.
void post_ring(int phones, int round) {
  for (int n = 0; n < phones; ++n) {
    std::string const id = "ring" + std::to_string(round) + "-" + std::to_string(n) + "@pbx";
    std::string const uri = "<sip:40" + std::to_string(n % 10) + "@127.0.0.1:" +
                            std::to_string(5900 + n) + ">";
    post_start_dialog({.call_id = str(id.c_str()),
                       .domain = 1,
                       .uri = str(uri.c_str()),
                       .from = "\"A\" <sip:100@pbx.example>",
                       .to = "<sip:400@pbx.example>"});
  }
}

void bm_ring_through_pump(benchmark::State& state) {
  int const phones = static_cast<int>(state.range(0));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    post_ring(phones, round++);
    state.ResumeTiming();
    srv_run_mutex.lock("bench", __LINE__);
    pbxsrv_soap();
    srv_run_mutex.unlock("bench", __LINE__);
  }
  state.counters["invites"] = static_cast<double>(pending_packets().size());
  prepare();
}
BENCHMARK(bm_ring_through_pump)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void bm_ring_readers_only(benchmark::State& state) {
  int const phones = static_cast<int>(state.range(0));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    post_ring(phones, round++);
    std::vector<str> texts;
    for (str t = take_request_text(); !t.empty(); t = take_request_text()) texts.push_back(t);
    state.ResumeTiming();
    srv_run_mutex.lock("bench", __LINE__);
    for (str const& t : texts) benchmark::DoNotOptimize(handle_soap_request(t));
    srv_run_mutex.unlock("bench", __LINE__);
  }
  prepare();
}
BENCHMARK(bm_ring_readers_only)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel
