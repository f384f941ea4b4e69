// RSA private operations per second with keys made by openssl (compare with
// `openssl speed rsa1024 rsa2048`, sign column), and public operations. The
// second argument chooses the arithmetic: 1 the multiply-add instructions
// where the processor has them, 0 the 64-bit limb form.
#include <benchmark/benchmark.h>

#include "crypto/internal/montgomery.h"
#include "crypto/rsa.h"
#include "tests/crypto/openssl_key.h"

namespace vantrel {
namespace {

void bm_rsa_private(benchmark::State& state) {
  crypto_test::openssl_key k(static_cast<int>(state.range(0)));
  if (!k.ok()) {
    state.SkipWithError("openssl could not make a key");
    return;
  }
  montgomery::set_instructions_allowed(state.range(1) != 0);
  rsa_keypair key = k.keypair();
  str hash('h', 36);
  for (auto _ : state) benchmark::DoNotOptimize(rsa_sign(key, hash));
  state.SetItemsProcessed(state.iterations());
  montgomery::set_instructions_allowed(true);
}
BENCHMARK(bm_rsa_private)
    ->Args({1024, 1})
    ->Args({2048, 1})
    ->Args({1024, 0})
    ->Args({2048, 0})
    ->Unit(benchmark::kMicrosecond);

void bm_rsa_public(benchmark::State& state) {
  crypto_test::openssl_key k(static_cast<int>(state.range(0)));
  if (!k.ok()) {
    state.SkipWithError("openssl could not make a key");
    return;
  }
  montgomery::set_instructions_allowed(state.range(1) != 0);
  rsa_keypair key = k.keypair();
  str block = str('\0', 1) + str('b', static_cast<int>(state.range(0)) / 8 - 1);
  for (auto _ : state) benchmark::DoNotOptimize(rsa_public(key, block));
  state.SetItemsProcessed(state.iterations());
  montgomery::set_instructions_allowed(true);
}
BENCHMARK(bm_rsa_public)
    ->Args({1024, 1})
    ->Args({2048, 1})
    ->Args({1024, 0})
    ->Args({2048, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel
