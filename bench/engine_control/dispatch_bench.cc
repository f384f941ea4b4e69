// Texts per second through each dispatcher, from the writer's text to the
// reader's decoded record: a RegisterRequest event (the largest message of a
// registration) and a SetRegisterPolicy request; a call leg's request and
// event with and without the generation of the port's call (argument 1:
// with); and the writers alone.
#include <benchmark/benchmark.h>

#include "engine_control/dispatch.h"
#include "config/run_mutex.h"
#include "engine_control/frame.h"
#include "engine_control/lookup_index.h"
#include "engine_control/queues.h"
#include "engine_control/registration.h"

namespace vantrel {
namespace {

int handled = 0;
void on_request(registration_request_input const&) { ++handled; }
int on_policy(set_register_policy_input const&) { return ++handled; }

str register_request_text() {
  clear_soap_queues();
  out_register_request("udp:192.0.2.10:5060", "\"Alice\" <sip:100@pbx.example>;tag=8823",
                       "<sip:100@pbx.example>", "9f1c7e2a-33@192.0.2.10", 1203, "3600",
                       "<sip:100@192.0.2.10:5060;transport=udp>", "", "",
                       "<urn:uuid:00000000-0000-1000-8000-000000000001>", "",
                       "Desk Phone 4.2.1", "path, outbound", "", "");
  return take_event_text();
}

void bm_event_dispatch(benchmark::State& state) {
  registration_control_hook.install({.registration_request = on_request});
  str const text = register_request_text();
  for (auto _ : state) handle_soap_event(text);
  state.SetItemsProcessed(state.iterations());
  registration_control_hook.reset();
}
BENCHMARK(bm_event_dispatch);

void bm_request_dispatch(benchmark::State& state) {
  registration_engine_hook.install({.set_register_policy = on_policy});
  clear_soap_queues();
  get_register_policy_input in;
  in.call_id = "9f1c7e2a-33@192.0.2.10";
  post_set_register_policy(1, 1, in, "", "pbx.example", "100", "s3cret!pw");
  str const text = take_request_text();
  for (auto _ : state) benchmark::DoNotOptimize(handle_soap_request(text));
  state.SetItemsProcessed(state.iterations());
  registration_engine_hook.reset();
}
BENCHMARK(bm_request_dispatch);

void count_leg_message(str const&) { ++handled; }
uint64_t generation_seven(int) { return 7; }

void bm_leg_request_dispatch(benchmark::State& state) {
  call_id_hook.install({.port_generation = generation_seven});
  soap_reader const saved = get_request_reader(request_set_dialog_state);
  set_request_reader(request_set_dialog_state, count_leg_message);
  str const gen = state.range(0) ? str("<Gen>17:7</Gen>") : str();
  str const text = soap_envelope(str("<sns:SetDialogState><CallID>17</CallID>") + gen +
                                 "<PlayFile></PlayFile><PlayLoop>false</PlayLoop>"
                                 "<StateCode>486</StateCode><StateReason>Busy Here</StateReason>"
                                 "</sns:SetDialogState>");
  mutex_guard guard(srv_run_mutex, "bench", __LINE__);
  for (auto _ : state) benchmark::DoNotOptimize(handle_soap_request(text));
  state.SetItemsProcessed(state.iterations());
  set_request_reader(request_set_dialog_state, saved);
  call_id_hook.reset();
}
BENCHMARK(bm_leg_request_dispatch)->Arg(0)->Arg(1);

void bm_leg_event_dispatch(benchmark::State& state) {
  soap_reader const saved = get_event_reader(event_dialog_dtmf);
  set_event_reader(event_dialog_dtmf, count_leg_message);
  str const gen = state.range(0) ? str("<Gen>17:7</Gen>") : str();
  str const text = soap_envelope(str("<sns:DialogDTMF><Call-ID>17</Call-ID>") + gen +
                                 "<DTMF>5</DTMF></sns:DialogDTMF>");
  for (auto _ : state) handle_soap_event(text);
  state.SetItemsProcessed(state.iterations());
  set_event_reader(event_dialog_dtmf, saved);
  forget_control_port_generations();
}
BENCHMARK(bm_leg_event_dispatch)->Arg(0)->Arg(1);

void bm_write_register_request(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(register_request_text());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_write_register_request);

}  // namespace
}  // namespace vantrel
