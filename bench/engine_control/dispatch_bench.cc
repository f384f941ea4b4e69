// Texts per second through each dispatcher, from the writer's text to the
// reader's decoded record: a RegisterRequest event (the largest message of a
// registration) and a SetRegisterPolicy request; and the writers alone.
#include <benchmark/benchmark.h>

#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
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

void bm_write_register_request(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(register_request_text());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_write_register_request);

}  // namespace
}  // namespace vantrel
