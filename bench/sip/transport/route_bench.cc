// Route-and-transmit speed: requests to a name whose NAPTR, SRV and A
// answers are cached (the usual state of a busy trunk), each taken through
// url, naptr, the four SRV steps, the address step and a real UDP send on
// loopback. Reports requests per second on one core.
#include <benchmark/benchmark.h>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "net/dns.h"
#include "net/udp.h"
#include "sip/message/sip_message.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/sip_ports.h"

namespace vantrel {
namespace {

void route_and_transmit_cached_srv(benchmark::State& state) {
  set_setting_defaults();
  ctrl_write_setting(setting::ip_sip_udp_port, "127.0.0.1:15060");
  ctrl_write_setting(setting::ip_sip_tcp_port, "");
  ctrl_write_setting(setting::ip_sip_tls_port, "");
  udp sink;
  (void)sink.open_port(15099, parse_ip_adr("127.0.0.1"), 1);
  srv_run_mutex.lock("bench", __LINE__);
  sip_set_port();
  dns_resolver_reset();
  add_cache(dns, str("bench.test"), str(), 86400, dns_naptr);
  add_cache(dns, str("_sip._tls.bench.test"), str(), 86400, dns_srv);
  add_cache(dns, str("_sips._tcp.bench.test"), str(), 86400, dns_srv);
  add_cache(dns, str("_sip._tcp.bench.test"), str(), 86400, dns_srv);
  add_cache(dns, str("_sip._udp.bench.test"), str("10 0 sink.bench.test 15099\r\n"), 86400,
            dns_srv);
  add_cache(dns, str("sink.bench.test"), str("127.0.0.1"), 86400, dns_a);
  add_cache(dns, str("sink.bench.test"), str(), 86400, dns_aaaa);
  from_to_spec from(str("<sip:alice@pbx.test>"));
  from.set_tag(str("ft"));
  sip_message message(str("MESSAGE"), from, from_to_spec(str("<sip:bob@bench.test>")),
                      str("bench-1"), str());
  message.uri = sip_uri(str("sip:bob@bench.test"));
  int sent = 0;
  for (auto _ : state) {
    send_packet(message);
    if (++sent % 1000 == 0) pending_packets_reset();
    for (;;) {
      str datagram;
      ip_port source;
      sink.receive(datagram, source);
      if (datagram.empty()) break;
    }
  }
  pending_packets_reset();
  sip_ports_reset();
  dns_resolver_reset();
  srv_run_mutex.unlock("bench", __LINE__);
  state.counters["requests_per_s"] =
      benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}
BENCHMARK(route_and_transmit_cached_srv)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel
