// Digest and HMAC throughput over 8 KiB buffers (compare with the 8192-byte
// column of `openssl speed md5 sha1 hmac`).
#include <benchmark/benchmark.h>

#include "crypto/digest.h"
#include "crypto/hmac.h"

namespace vantrel {
namespace {

constexpr int buffer_size = 8192;

str buffer() { return str('x', buffer_size); }

void bm_md5(benchmark::State& state) {
  str data = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(md5_raw(data));
  state.SetBytesProcessed(state.iterations() * buffer_size);
}
BENCHMARK(bm_md5);

void bm_sha1(benchmark::State& state) {
  str data = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(sha1_raw(data));
  state.SetBytesProcessed(state.iterations() * buffer_size);
}
BENCHMARK(bm_sha1);

void bm_hmac_sha1(benchmark::State& state) {
  str data = buffer();
  str key('k', 20);
  for (auto _ : state) benchmark::DoNotOptimize(hmac_sha1(key, data));
  state.SetBytesProcessed(state.iterations() * buffer_size);
}
BENCHMARK(bm_hmac_sha1);

}  // namespace
}  // namespace vantrel
