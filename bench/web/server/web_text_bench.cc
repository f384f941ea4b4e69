// The escapes that every page runs its data through, on 64 KB of page text,
// and the session lookup of every request with 10,000 sessions stored.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "web/server/sessions.h"

namespace vantrel {
namespace {

// 64 KB of what pages show: names, numbers, log lines with markup
// characters, line breaks and indented lines.
str page_text() {
  static str const line(
      "  Alice O'Brien <alice@example.com> called +1 (978) 555-0100 & left 2 messages\r\n"
      "Trunk \"main\": 486 Busy Here; retry in 30 s.\n");
  str text;
  while (text.length() < 65536) text += line;
  return text.leftstr(65536);
}

template <str (*escape)(str const&)>
void bm_escape(benchmark::State& state) {
  str const text = page_text();
  for (auto _ : state) benchmark::DoNotOptimize(escape(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.length());
}
BENCHMARK(bm_escape<html_escape>)->Name("html_escape_64k");
BENCHMARK(bm_escape<html_attr_escape>)->Name("html_attr_escape_64k");
BENCHMARK(bm_escape<url_encode>)->Name("url_encode_64k");

void bm_get_session(benchmark::State& state) {
  std::vector<str> ids;
  for (int i = 0; i < 10000; i++) {
    ids.push_back(new_session_id());
    sessions[ids.back()].type = session::user;
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&get_session(ids[i]));
    i = (i + 7919) % ids.size();
  }
  sessions.clear();
}
BENCHMARK(bm_get_session)->Name("get_session_10000");

}  // namespace
}  // namespace vantrel
