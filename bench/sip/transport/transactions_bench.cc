// The pending-packet table at the size a busy registrar keeps: each
// REGISTER is answered twice (401, then 200) and each answer stays pending
// for 32 s, so 6,000 REGISTER/s leave 384,000 packets. Reports send_packet,
// message_repetition and timer insert/cancel per second, bytes per pending
// packet, and the two whole-table scans (a refused destination, the CANCEL
// search) at that size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>

#include "config/run_mutex.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/timeout.h"
#include "sip/message/sip_message.h"
#include "sip/transport/hooks.h"
#include "sip/transport/matching.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {
namespace {

constexpr int table_size = 384000;  // 6,000 REGISTER/s x 2 answers x 32 s

str const register_text(
    "REGISTER sip:pbx.example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.50:5060;branch=z9hG4bK-1;rport=5060;received=192.0.2.50\r\n"
    "Contact: <sip:41@192.0.2.50:5060>;expires=3600\r\n"
    "To: <sip:41@pbx.example.com>\r\n"
    "From: <sip:41@pbx.example.com>;tag=5e0f2b7a\r\n"
    "Call-ID: reg-0\r\n"
    "CSeq: 2 REGISTER\r\n"
    "Content-Length: 0\r\n\r\n");

sip_message registration(int n) {
  sip_message m(register_text);
  m.call_id = str_format("reg-%d", str::arg_int(n));
  return m;
}

void no_send(pending_packet&, str const&) {}

// Resident bytes of the process (texts come from the string allocator's own
// slabs, which malloc's statistics do not see).
size_t resident_bytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Fills the table with 200s to REGISTERs (Call-IDs reg-0 .. reg-N-1).
size_t fill(int n) {
  size_t const before = resident_bytes();
  for (int i = 0; i < n; i++) send_packet(sip_message(200, str("OK"), registration(i)));
  size_t const after = resident_bytes();
  return after > before ? after - before : 0;
}

class table_fixture {
 public:
  table_fixture() {
    transport_hooks t;
    t.send_a_packet = no_send;
    transport_hook.install(t);
    srv_run_mutex.lock("bench", __LINE__);
    pending_packets_reset();
    // Only the first fill grows the process; later ones reuse its pages.
    static size_t const first_fill = fill(table_size);
    if (pending_packets().empty()) fill(table_size);
    bytes = first_fill;
  }
  ~table_fixture() {
    pending_packets_reset();
    srv_run_mutex.unlock("bench", __LINE__);
    transport_hook.reset();
  }
  size_t bytes = 0;
};

void send_packet_into_full_table(benchmark::State& state) {
  table_fixture table;
  int n = table_size;
  for (auto _ : state) {
    // A 401 and its superseding 200, as for every REGISTER.
    sip_message const request = registration(n++);
    send_packet(sip_message(401, str("Unauthorized"), request));
    send_packet(sip_message(200, str("OK"), request));
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["pending"] = static_cast<double>(pending_packets().size());
  state.counters["bytes_per_packet"] =
      static_cast<double>(table.bytes) / static_cast<double>(table_size);
}
BENCHMARK(send_packet_into_full_table)->Unit(benchmark::kMicrosecond);

void repetition_check_in_full_table(benchmark::State& state) {
  table_fixture table;
  int n = 0;
  for (auto _ : state) {
    sip_message m = registration(n++ % (2 * table_size));  // half known, half not
    benchmark::DoNotOptimize(message_repetition(m, str("udp")));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(repetition_check_in_full_table)->Unit(benchmark::kMicrosecond);

void timer_insert_and_cancel(benchmark::State& state) {
  table_fixture table;
  timeout t;
  for (auto _ : state) {
    t.callback(sip_timeout_queue, 32000 * 1000000LL, callback_argument(resend_packet, -1));
    t.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(timer_insert_and_cancel)->Unit(benchmark::kMicrosecond);

void refused_destination_scan(benchmark::State& state) {
  table_fixture table;
  ip_port const nobody(parse_ip_adr("198.51.100.1"), 5060);
  for (auto _ : state) on_connection_refused(str("tcp"), nobody);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(refused_destination_scan)->Unit(benchmark::kMillisecond);

void cancel_search(benchmark::State& state) {
  table_fixture table;
  sip_message cancel = registration(table_size + 1);
  cancel.method = "CANCEL";
  cancel.is_request = 1;
  for (auto _ : state) {
    pending_packet packet;
    initial_route_steps(cancel, packet);
    benchmark::DoNotOptimize(packet.route_steps.size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(cancel_search)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
