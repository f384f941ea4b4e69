// bw_valid_source, asked for every received SIP datagram and every accepted
// connection: an empty list and a list of 10,000 entries spread over the
// prefix lengths.
#include <benchmark/benchmark.h>

#include "foundation/address.h"
#include "net/address_list.h"

namespace vantrel {
namespace {

void fill(int entries) {
  bw_clear();
  int const lengths[] = {32, 30, 24, 16, 128, 64};
  for (int i = 0; i < entries; ++i) {
    int const length = lengths[i % 6];
    str adr = parse_ip_adr(length > 32 ? "2001:db8::" : "10.0.0.0");
    adr.set_char(adr.length() == 4 ? 1 : 4, (i >> 8) & 255);
    adr.set_char(adr.length() == 4 ? 2 : 5, i & 255);
    bw_add_source(adr, length, i & 1, bw_family_sip);
  }
}

void bm_valid_source(benchmark::State& state) {
  fill(static_cast<int>(state.range(0)));
  str const v4 = parse_ip_adr("192.0.2.77");
  str const v6 = parse_ip_adr("2001:db8:5::77");
  for (auto _ : state) {
    benchmark::DoNotOptimize(bw_valid_source(v4, bw_family_sip));
    benchmark::DoNotOptimize(bw_valid_source(v6, bw_family_sip));
  }
  state.SetItemsProcessed(2 * state.iterations());
  bw_clear();
}
BENCHMARK(bm_valid_source)->Arg(0)->Arg(10000);

}  // namespace
}  // namespace vantrel
