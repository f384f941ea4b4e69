// Cutting and checking one received fax page of 1100 MH lines (1728 pixels,
// a mix of text-like runs, white and black lines), the work of the fax
// receiver per page, next to spandsp's T.4 decoder on the same bits.
#include <benchmark/benchmark.h>
#include <spandsp.h>
#include <unistd.h>

#include <string>

#include "media/fax/fax_pages.h"
#include "tests/media/fax/fax_test_util.h"

namespace vantrel {
namespace {

std::string const& page_bits() {
  static std::string const coded = [] {
    std::string const path = "/tmp/vantrel_fax_bench_" + std::to_string(getpid()) + ".tif";
    std::string bits = fax_test::libtiff_g3(fax_test::test_page(1100, 3), false, path);
    unlink(path.c_str());
    return bits + std::string("\x00\x10\x01\x00", 4);  // the EOL after the last line
  }();
  return coded;
}

void bm_fax_page_1100_lines(benchmark::State& state) {
  str const data(page_bits().data(), static_cast<int>(page_bits().size()));
  for (auto _ : state) {
    fax_pages p;
    p.on_dcs(str("\x00\x00\x00", 3));
    p.feed(data);
    if (p.page_lines() != 1100) state.SkipWithError("lines lost");
    benchmark::DoNotOptimize(p.page_data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page_bits().size()));
}
BENCHMARK(bm_fax_page_1100_lines)->Unit(benchmark::kMicrosecond);

int count_row(void* user, uint8_t const*, size_t len) {
  if (len > 0) ++*static_cast<int*>(user);
  return 0;
}

// spandsp takes the bits least significant first, as a modem delivers them.
void bm_spandsp_t4_page_1100_lines(benchmark::State& state) {
  std::string reversed = page_bits();
  for (char& c : reversed) c = static_cast<char>(fax_test::reverse_bits(static_cast<unsigned char>(c)));
  std::string const path = "/tmp/vantrel_fax_bench_rx_" + std::to_string(getpid()) + ".tif";
  for (auto _ : state) {
    t4_rx_state_t* s = t4_rx_init(nullptr, path.c_str(), T4_COMPRESSION_ITU_T4_1D);
    int rows = 0;
    t4_rx_set_rx_encoding(s, T4_COMPRESSION_ITU_T4_1D);
    t4_rx_set_image_width(s, 1728);
    t4_rx_set_row_write_handler(s, count_row, &rows);
    t4_rx_start_page(s);
    t4_rx_put_chunk(s, reinterpret_cast<uint8_t const*>(reversed.data()), static_cast<int>(reversed.size()));
    t4_rx_end_page(s);
    t4_rx_free(s);
    benchmark::DoNotOptimize(rows);
  }
  unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reversed.size()));
}
BENCHMARK(bm_spandsp_t4_page_1100_lines)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel
