// The 10 ms pull of one port: a relayed frame in the port's own codec (the
// direct path, no coding), a relayed PCMA frame sent as PCMU (decode and
// encode), and two sources mixed with a listener fed (decode, mix, copy,
// encode). One iteration queues one frame per source and pulls 10 ms.
#include <benchmark/benchmark.h>

#include "call_legs/call_port.h"
#include "call_legs/port_life.h"
#include "call_legs/port_table.h"
#include "config/run_mutex.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "media/codecs/codec_numbers.h"
#include "sip/transport/dialog_cseq.h"

namespace vantrel {
namespace {

call_port& fresh_port(str const& call_id) {
  static bool defaults = false;
  if (!defaults) set_setting_defaults();
  defaults = true;
  reset_call_port_table();
  dialog_cseqs_reset();
  int const p = allocate_call_port(call_id, "t");
  init_call_port(*get_call_port(p), call_id);
  clear_soap_queues();
  return *get_call_port(p);
}

void pull_direct_pcmu(benchmark::State& state) {
  call_port& port = fresh_port("direct");
  mutex_guard guard(srv_run_mutex, "bench", __LINE__);
  port.bind_outgoing_buffer(5, 0);
  str const frame('\x55', 80);
  for (auto _ : state) {
    static_cast<void>(port.push_frame(5, 0, codec_pcmu, frame));
    benchmark::DoNotOptimize(port.get_10ms(codec_pcmu));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(pull_direct_pcmu);

void pull_pcma_to_pcmu(benchmark::State& state) {
  call_port& port = fresh_port("transcode");
  mutex_guard guard(srv_run_mutex, "bench", __LINE__);
  port.bind_outgoing_buffer(5, 0);
  str const frame('\x55', 80);
  for (auto _ : state) {
    static_cast<void>(port.push_frame(5, 0, codec_pcma, frame));
    benchmark::DoNotOptimize(port.get_10ms(codec_pcmu));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(pull_pcma_to_pcmu);

void pull_two_sources_with_listener(benchmark::State& state) {
  call_port& port = fresh_port("mix");
  mutex_guard guard(srv_run_mutex, "bench", __LINE__);
  int const listener = allocate_call_port("listener", "l");
  init_call_port(*get_call_port(listener), "listener");
  call_port& heard = *get_call_port(listener);
  heard.bind_outgoing_buffer(port.index, 1);
  port.listeners.insert(listener);
  port.bind_outgoing_buffer(5, 0);
  port.bind_outgoing_buffer(port.index, 2);
  str const frame('\x55', 80);
  str const linear('\x10', 160);
  for (auto _ : state) {
    static_cast<void>(port.push_frame(5, 0, codec_pcmu, frame));
    static_cast<void>(port.push_frame(port.index, 2, codec_linear, linear));
    benchmark::DoNotOptimize(port.get_10ms(codec_pcmu));
    heard.outgoing[0].read = heard.outgoing[0].write;  // the listener's clock takes it
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(pull_two_sources_with_listener);

}  // namespace
}  // namespace vantrel
