// Building one RTCP-XR report with every block switched on: a 5-second
// interval of 250 packets with a few losses, duplicates and reordering,
// and an interval whose sequence numbers jump by two billion.
#include <benchmark/benchmark.h>

#include "media/codecs/codec_numbers.h"
#include "media/quality/rtcp_xr.h"

namespace vantrel {
namespace {

str const peer("\xa1\xa2\xa3\xa4", 4);
str const own("\xb1\xb2\xb3\xb4", 4);

void report(rtcp_xr& xr) {
  xr.build_voip_metrics(peer, codec_pcmu, 20);
  xr.build_stat_summary(peer);
  benchmark::DoNotOptimize(xr.build_packet(peer, own, rtimestamp()));
}

void bm_xr_report_250_packets(benchmark::State& state) {
  rtcp_xr xr;
  xr.parse_sdp_attribute("pkt-loss-rle pkt-dup-rle pkt-rcpt-times stat-summary voip-metrics");
  uint32_t seq = 1000;
  uint32_t arrival = 0;
  for (auto _ : state) {
    for (int i = 0; i < 250; ++i) {
      seq += i % 50 == 7 ? 2 : 1;                 // one loss in 50
      uint32_t s = i % 60 == 30 ? seq - 1 : seq;  // a late or duplicate packet now and then
      arrival += 160 + (i & 7);
      xr.update_jitter(s * 160, arrival);
      xr.add_packet(s, s * 160, arrival);
    }
    report(xr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_xr_report_250_packets);

void bm_xr_report_worst_jump(benchmark::State& state) {
  rtcp_xr xr;
  xr.parse_sdp_attribute("pkt-loss-rle pkt-dup-rle pkt-rcpt-times stat-summary voip-metrics");
  uint32_t seq = 1000;
  for (auto _ : state) {
    xr.add_packet(seq, 0, seq);
    seq += 0x7FFFFFFFu;
    xr.add_packet(seq, 0, seq);
    ++seq;
    report(xr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_xr_report_worst_jump);

}  // namespace
}  // namespace vantrel
