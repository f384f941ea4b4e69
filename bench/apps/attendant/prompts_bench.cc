// What saying a number or a date costs, next to formatting the same number
// as text once: say_number reads the word-order setting on every call and
// builds one str; say_date_time formats two dates in a time zone.

#include <benchmark/benchmark.h>

#include "apps/attendant/prompts.h"
#include "bench/fixtures/bench_folder.h"
#include "config/setting_ids.h"
#include "foundation/format.h"
#include "server/timezone.h"

namespace vantrel {
namespace {

bench_fixtures::bench_folder& folder() {
  static bench_fixtures::bench_folder f;
  return f;
}

constexpr int numbers[] = {7, 45, 342, 2009, 2099, 21021, 999999, -17};

void say_number_words(benchmark::State& state) {
  (void)folder();
  ctrl_write_setting(setting::language_audio, str(state.range(0) ? "de" : "en"));
  size_t i = 0;
  for (auto _ : state) {
    str words = say_number(numbers[i++ % std::size(numbers)]);
    benchmark::DoNotOptimize(words);
  }
  state.SetLabel(state.range(0) ? "German order" : "usual order");
}
BENCHMARK(say_number_words)->Arg(0)->Arg(1);

void str_format_number(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    str text = str_format("%d", str::arg_int(numbers[i++ % std::size(numbers)]));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(str_format_number);

void say_date_time_words(benchmark::State& state) {
  (void)folder();
  read_timezones();
  ctrl_write_setting(setting::language_audio, str("en"));
  str const zone(state.range(0) ? "Europe/Berlin" : "GMT");
  atimestamp const now(uint32_t(1718445600));  // 2024-06-15 10:00 UTC
  uint32_t const back[] = {3600, 86400, 86400 * 20, 86400 * 400};
  size_t i = 0;
  for (auto _ : state) {
    atimestamp const when(uint32_t(1718445600 - back[i++ % std::size(back)]));
    str words = say_date_time(when, now, str("en"), zone);
    benchmark::DoNotOptimize(words);
  }
  state.SetLabel(state.range(0) ? "Europe/Berlin" : "GMT");
}
BENCHMARK(say_date_time_words)->Arg(0)->Arg(1);

}  // namespace
}  // namespace vantrel
