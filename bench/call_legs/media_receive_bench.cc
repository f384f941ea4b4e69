// The receive path per RTP packet of 20 ms PCMU: relayed unchanged to a
// linked port in pass-through (its send to a loopback socket included),
// cut into frames for a linked port's buffer, and decoded for a listener;
// and one RTCP compound report built. Compare with the system-call floor of
// sip/transport's media relay benchmark.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "call_legs/call_port.h"
#include "call_legs/port_life.h"
#include "call_legs/port_table.h"
#include "call_legs/rtcp.h"
#include "call_legs/rtp_receive.h"
#include "call_legs/rtp_send.h"
#include "config/run_mutex.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "media/codecs/codec_numbers.h"
#include "net/interfaces.h"
#include "sip/transport/dialog_cseq.h"

namespace vantrel {
namespace {

struct pair_setup {
  int a = -1;
  int b = -1;
  int sink = -1;
};

// Port a receives, port b is linked to it and sends to a loopback socket
// nobody reads (the kernel drops what overflows).
pair_setup make_pair() {
  static bool defaults = false;
  if (!defaults) set_setting_defaults();
  defaults = true;
  reset_call_port_table();
  dialog_cseqs_reset();
  reset_rtp_send_state();
  ipv6_enabled = 0;
  ctrl_write_setting(setting::port_bind4, "127.0.0.1");
  legs_receive_hook.install({.push_received_frame = [](call_port&, str const&) {}});
  pair_setup s;
  s.a = allocate_call_port("bench-a", "ta");
  init_call_port(*get_call_port(s.a), "bench-a");
  s.b = allocate_call_port("bench-b", "tb");
  init_call_port(*get_call_port(s.b), "bench-b");
  call_port& a = *get_call_port(s.a);
  call_port& b = *get_call_port(s.b);
  for (call_port* p : {&a, &b}) {
    p->payload_map.add(0, codec_pcmu);
    p->send_codec = codec_pcmu;
    p->local_key.clear();
  }
  s.sink = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(0x7F000001);
  bind(s.sink, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  getsockname(s.sink, reinterpret_cast<sockaddr*>(&addr), &length);
  static_cast<void>(allocate_rtp_ports(b));
  b.sdp_dest = ip_port(str("\x7F\x00\x00\x01", 4), ntohs(addr.sin_port));
  static_cast<void>(update_rtp_destination(b));
  a.linked_ports.insert(s.b);
  clear_soap_queues();
  return s;
}

str packet(uint32_t seq) {
  str p("\x80\x00", 2);
  p += static_cast<char>((seq >> 8) & 0xFF);
  p += static_cast<char>(seq & 0xFF);
  uint32_t const ts = seq * 160;
  for (int shift = 24; shift >= 0; shift -= 8) p += static_cast<char>((ts >> shift) & 0xFF);
  p += str("\x11\x22\x33\x44", 4);
  p += str('\xFF', 160);
  return p;
}

void run(benchmark::State& state, bool pass_through, bool listener) {
  pair_setup s = make_pair();
  call_port& a = *get_call_port(s.a);
  call_port& b = *get_call_port(s.b);
  b.pass_through = pass_through ? 1 : 0;
  if (!pass_through) b.bind_outgoing_buffer(s.a, 0);
  if (listener) a.listeners.insert(9);
  ip_port const from(str("\x7F\x00\x00\x01", 4), 40000);
  mutex_guard guard(srv_run_mutex, "bench", __LINE__);
  uint32_t seq = 1;
  rtimestamp t = rtimestamp::now();
  for (auto _ : state) {
    receive_rtp(a, packet(seq++), from, t, 0);
    t += 20000000;
    if (!pass_through)
      while (b.outgoing[0].out_size() > 0) static_cast<void>(b.outgoing[0].pop_frame());
  }
  state.SetItemsProcessed(state.iterations());
  close(s.sink);
}

void receive_pass_through(benchmark::State& state) { run(state, true, false); }
BENCHMARK(receive_pass_through);
void receive_to_buffer(benchmark::State& state) { run(state, false, false); }
BENCHMARK(receive_to_buffer);
void receive_decoded_for_listener(benchmark::State& state) { run(state, false, true); }
BENCHMARK(receive_decoded_for_listener);

void rtcp_report(benchmark::State& state) {
  pair_setup s = make_pair();
  call_port& a = *get_call_port(s.a);
  a.remote_ssrc = str("\x11\x22\x33\x44", 4);
  a.cname = str("PBX", 4);
  mutex_guard guard(srv_run_mutex, "bench", __LINE__);
  for (auto _ : state) benchmark::DoNotOptimize(build_rtcp_report(a, atimestamp::now(), rtimestamp::now()));
  state.SetItemsProcessed(state.iterations());
  close(s.sink);
}
BENCHMARK(rtcp_report);

}  // namespace
}  // namespace vantrel
