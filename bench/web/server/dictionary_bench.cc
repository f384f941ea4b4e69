// The web dictionary with about one megabyte of texts (the size of a full
// built-in dictionary): lookups that hit at once, that fall back to English,
// that miss every step, and the load of the whole file at start-up.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "server/startup.h"
#include "web/server/dictionary.h"

namespace vantrel {
namespace {

constexpr int bench_files = 250;
constexpr int bench_items = 80;

str file_name(int f) { return str_format("page_%d.htm", str::arg_int(f)); }
str item_name(int i) { return str_format("item_number_%d", str::arg_int(i)); }

// The dictionary file: English and German texts for every item, nothing in
// French.
str dictionary_text() {
  str text("\t\ten\tde\tfr\tsp\r\n");
  for (int f = 0; f < bench_files; f++) {
    for (int i = 0; i < bench_items; i++) {
      text += str_format("%s\t%s\tThe English text of item %d\tDer deutsche Text %d\t\t\r\n",
                         str::arg_str(i == 0 ? file_name(f) : str()), str::arg_str(item_name(i)),
                         str::arg_int(i), str::arg_int(i));
    }
  }
  return text;
}

// A working folder with the dictionary file in its web folder, loaded once.
struct bench_setup {
  bench_setup() {
    char made[] = "/tmp/vantrel-dict-bench-XXXXXX";
    if (!mkdtemp(made) || chdir(made) != 0) abort();
    folder = made;
    ctrl_run_mutex.lock("bench_setup", __LINE__);
    set_setting_defaults();
    declare_tables();
    text = dictionary_text();
    if (!save_file(text, web_directory + dictionary_file_name())) abort();
    load_dictionary(str("dict.txt"));
  }
  ~bench_setup() { std::filesystem::remove_all(folder); }
  std::string folder;
  str text;
};

bench_setup& setup() {
  static bench_setup s;
  return s;
}

struct keys {
  std::vector<str> files;
  std::vector<str> items;
  keys() {
    for (int f = 0; f < bench_files; f++) files.push_back(file_name(f));
    for (int i = 0; i < bench_items; i++) items.push_back(item_name(i));
  }
};

void bm_translate(benchmark::State& state, char const* language, char const* item_prefix) {
  setup();
  keys const k;
  std::vector<str> items = k.items;
  if (*item_prefix) {
    for (str& item : items) item = str(item_prefix) + item;
  }
  str const lang(language);
  size_t f = 0;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(translate(k.files[f], items[i], lang));
    f = (f + 97) % k.files.size();
    i = (i + 31) % items.size();
  }
}
// A text in the asked language: the first step.
BENCHMARK_CAPTURE(bm_translate, hit, "de", "")->Name("translate_hit_1mb");
// No French text: three steps miss, the fourth (English) hits.
BENCHMARK_CAPTURE(bm_translate, english_fallback, "fr", "")->Name("translate_english_1mb");
// No such item: all six steps miss (the log line is off here).
BENCHMARK_CAPTURE(bm_translate, miss, "de", "x#")->Name("translate_miss_1mb");

void bm_load(benchmark::State& state) {
  bench_setup& s = setup();
  for (auto _ : state) load_dictionary(str("dict.txt"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.text.length());
}
BENCHMARK(bm_load)->Name("load_dictionary_1mb")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
