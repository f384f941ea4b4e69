// Dialog events per second through the control dispatcher (DialogResponse,
// DialogHangup with a voice-quality report), and ConnectCalls and SetPlayfile
// texts per second through the engine dispatcher on the call ports.
#include <benchmark/benchmark.h>

#include "call_legs/call_port.h"
#include "call_legs/port_life.h"
#include "call_legs/port_table.h"
#include "call_legs/rtp_send.h"
#include "config/run_mutex.h"
#include "config/settings.h"
#include "engine_control/dialog_events.h"
#include "engine_control/dialog_handlers.h"
#include "engine_control/dispatch.h"
#include "engine_control/engine/call_readers.h"
#include "engine_control/frame.h"
#include "engine_control/media_messages.h"
#include "engine_control/queues.h"

namespace vantrel {
namespace {

int handled = 0;

// A fresh table with one prepared port per Call-ID.
int take_port(char const* call_id) {
  int const i = allocate_call_port(call_id, "t");
  init_call_port(*get_call_port(i), call_id);
  return i;
}

void fresh_ports() {
  static bool defaults = false;
  if (!defaults) set_setting_defaults();
  defaults = true;
  reset_call_port_table();
  reset_rtp_send_state();
}

void bm_dialog_response(benchmark::State& state) {
  dialog_control_hooks h;
  h.handle_dialog_response = [](dialog_response_input const&) { ++handled; };
  dialog_control_hook.install(h);
  clear_soap_queues();
  out_dialog_response(17, 200, "OK", 102, "INVITE", "sendrecv", "<sip:200@192.0.2.20:5060>", 1);
  str const text = take_event_text();
  for (auto _ : state) handle_soap_event(text);
  state.SetItemsProcessed(state.iterations());
  dialog_control_hook.reset();
}
BENCHMARK(bm_dialog_response);

void bm_dialog_hangup(benchmark::State& state) {
  dialog_control_hooks h;
  h.handle_dialog_hangup = [](dialog_hangup_input const&) { ++handled; };
  dialog_control_hook.install(h);
  clear_soap_queues();
  out_dialog_hangup(17, "bye",
                    "VQSessionReport: CallTerm\r\nCallID: 9f1c@192.0.2.10\r\nLocalID: \"A\" "
                    "<sip:100@pbx.example>\r\nRemoteID: <sip:200@pbx.example>\r\nLocalMetrics:\r\n"
                    "Timestamps:START=2026-12-14T10:00:00Z STOP=2026-12-14T10:03:00Z\r\n"
                    "QualityEst:MOSLQ=4.2 MOSCQ=4.1\r\n");
  str const text = take_event_text();
  for (auto _ : state) handle_soap_event(text);
  state.SetItemsProcessed(state.iterations());
  dialog_control_hook.reset();
}
BENCHMARK(bm_dialog_hangup);

void bm_connect_calls(benchmark::State& state) {
  srv_run_mutex.lock("bench", __LINE__);
  fresh_ports();
  install_call_readers();
  int const a = take_port("a@h");
  int const b = take_port("b@h");
  clear_soap_queues();
  post_connect_calls(str(a, 0), str(b, 0));
  str const text = take_request_text();
  for (auto _ : state) {
    benchmark::DoNotOptimize(handle_soap_request(text));
  }
  state.SetItemsProcessed(state.iterations());
  fresh_ports();
  srv_run_mutex.unlock("bench", __LINE__);
}
BENCHMARK(bm_connect_calls);

void bm_set_playfile(benchmark::State& state) {
  srv_run_mutex.lock("bench", __LINE__);
  fresh_ports();
  install_call_readers();
  int const a = take_port("a@h");
  str const one = soap_envelope(str("<sns:SetPlayfile><CallID>") + str(a, 0) +
                                "</CallID><PlayFile>audio_en/a.wav space5</PlayFile>"
                                "<PlayAlert>true</PlayAlert></sns:SetPlayfile>");
  str const two = soap_envelope(str("<sns:SetPlayfile><CallID>") + str(a, 0) +
                                "</CallID><PlayFile>audio_en/b.wav</PlayFile>"
                                "<PlayAlert>true</PlayAlert></sns:SetPlayfile>");
  for (auto _ : state) {
    benchmark::DoNotOptimize(handle_soap_request(one));
    benchmark::DoNotOptimize(handle_soap_request(two));
  }
  state.SetItemsProcessed(2 * state.iterations());
  fresh_ports();
  srv_run_mutex.unlock("bench", __LINE__);
}
BENCHMARK(bm_set_playfile);

}  // namespace
}  // namespace vantrel
