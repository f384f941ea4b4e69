// Hot paths of the network layer: resolver cache hits (every SIP route
// step), answer reading, and STUN encode/verify (every ICE check).
#include <benchmark/benchmark.h>

#include "foundation/format.h"
#include "net/dns.h"
#include "net/stun.h"

namespace vantrel {
namespace {

void bm_cache_hit(benchmark::State& state) {
  for (int i = 0; i < 1000; i++)
    add_cache(dns, str_format("host%d.example.com", str::arg_int(i)), "192.0.2.1", 3600, dns_a);
  str name("host500.example.com");
  str value;
  for (auto _ : state) benchmark::DoNotOptimize(cache_lookup(dns, name, dns_a, value));
  dns_resolver_reset();
}
BENCHMARK(bm_cache_hit);

void bm_parse_answer(benchmark::State& state) {
  // Query for _sip._udp.example.com SRV turned into an answer with two records.
  str d = build_dns_query("_sip._udp.example.com", 7, dns_srv);
  d.set_char(2, 0x81);
  d.set_char(3, 0x80);
  d.set_char(7, 2);
  for (int i = 0; i < 2; i++) {
    d += str("\xC0\x0C\x00\x21\x00\x01\x00\x00\x0E\x10\x00\x17", 12);
    d += str("\x00\x0A\x00\x14\x13\xC4", 6);
    d += str("\x03sip\x07" "example\x03" "com\x00", 17);
  }
  dns_answer answer;
  for (auto _ : state) benchmark::DoNotOptimize(parse_dns_answer(d, answer));
}
BENCHMARK(bm_parse_answer);

void bm_stun_ice_check(benchmark::State& state) {
  stun_packet request(stun_binding_request, str("abcdefghijkl"), 1);
  request.username = "remote:local";
  request.set_key("0123456789abcdefghijkl");
  request.set_fingerprint();
  str wire = request.encode();
  for (auto _ : state) {
    stun_packet received(wire, 1);
    benchmark::DoNotOptimize(received.check_integrity("0123456789abcdefghijkl") && received.check_fingerprint());
  }
}
BENCHMARK(bm_stun_ice_check);

}  // namespace
}  // namespace vantrel
