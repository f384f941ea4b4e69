// Cost of the string module's one lock: copies, assignments and small
// formats at 1 to 8 threads, and the bin allocator against malloc.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "foundation/format.h"
#include "foundation/mutex.h"
#include "foundation/str.h"

namespace vantrel {
namespace {

struct threads_on {
  threads_on() {
    str_mutex_set_debug(0);
    single_threaded = 0;
  }
};
threads_on const switch_locking_on;

str const& shared_source() {
  static str const source("sip:alice@example.com;transport=tcp");
  return source;
}

void str_copy(benchmark::State& state) {
  str local(shared_source());
  for (auto _ : state) {
    str copy(local);
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(str_copy)->ThreadRange(1, 8)->UseRealTime();

void str_assign(benchmark::State& state) {
  str a("first value"), b("second value"), target;
  for (auto _ : state) {
    target = a;
    target = b;
    benchmark::DoNotOptimize(target);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(str_assign)->ThreadRange(1, 8)->UseRealTime();

void str_small_format(benchmark::State& state) {
  str user("alice");
  for (auto _ : state) {
    str s = str_format("Call port %d: %s", str::arg_int(42), str::arg_str(user));
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(str_small_format)->ThreadRange(1, 8)->UseRealTime();

void alloc_str(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = str_alloc(size);
    benchmark::DoNotOptimize(p);
    str_dealloc(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(alloc_str)->Arg(24)->Arg(200)->Arg(4000)->ThreadRange(1, 8)->UseRealTime();

void alloc_system_malloc(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(alloc_system_malloc)->Arg(24)->Arg(200)->Arg(4000)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
}  // namespace vantrel
