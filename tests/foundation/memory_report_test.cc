// The memory report and the dumps.
#include "foundation/memory_report.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file.h"
#include "tests/foundation/temp_folder.h"

namespace vantrel {
namespace {

TEST(memory_report, references_and_buffer_sizes) {
  str a("some text that needs a block of its own");
  EXPECT_EQ(count_references(a), 1);
  str b = a.midstr(5, 4);
  str c = a.leftstr(3);
  int lo = -1, hi = -1;
  EXPECT_EQ(count_references(b, lo, hi), 3);
  EXPECT_EQ(lo, a.buffer_start());
  EXPECT_EQ(hi, a.buffer_end());
  EXPECT_GE(buffer_size(a), a.length());
  EXPECT_EQ(buffer_size(str()), 0);
}

TEST(memory_report, meminfo_and_bins) {
  std::string info(get_str_meminfo().view());
  // "<sum>:" then 21 groups "size/count" and the count of other blocks.
  size_t colon = info.find(':');
  ASSERT_NE(colon, std::string::npos);
  std::vector<std::string> words;
  size_t pos = colon + 1;
  while (pos < info.size()) {
    ASSERT_EQ(info[pos], ' ');
    size_t end = info.find(' ', pos + 1);
    if (end == std::string::npos) end = info.size();
    words.push_back(info.substr(pos + 1, end - pos - 1));
    pos = end;
  }
  ASSERT_EQ(words.size(), 22u);
  long long sum = 0;
  for (int k = 0; k < 21; k++) {
    int size = 0, count = 0;
    ASSERT_EQ(sscanf(words[k].c_str(), "%d/%d", &size, &count), 2) << words[k];
    EXPECT_EQ(size, str::get_bin_size(k));
    sum += static_cast<long long>(size) * count;
  }
  EXPECT_EQ(info.substr(0, colon), std::to_string(sum));

  struct {
    int k;
    int size;
  } cases[] = {{-3, 128}, {0, 128}, {1, 192}, {20, (1 << 26) + 64}, {25, (1 << 26) + 64}};
  for (auto const& c : cases) {
    int size = 0, count = -1;
    get_buffer_count(c.k, size, count);
    EXPECT_EQ(size, c.size) << c.k;
    EXPECT_GE(count, 0);
  }
  int other = -1;
  get_other_count(other);
  EXPECT_GE(other, 0);
}

class dump_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.ok());
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(temp.path.c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous), 0); }
  static std::vector<std::string> dump_files() {
    std::vector<std::string> out;
    DIR* d = opendir("dump");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') out.emplace_back(e->d_name);
    }
    closedir(d);
    return out;
  }
  static unsigned mode_of(std::string const& name) {
    struct stat info {};
    stat(("dump/" + name).c_str(), &info);
    return info.st_mode & 0777;
  }
  temp_folder temp;
  char previous[4096];
};

TEST_F(dump_fixture, quick_dumps_are_numbered_and_private) {
  quick_dump();
  quick_dump();
  std::vector<std::string> files = dump_files();
  ASSERT_EQ(files.size(), 2u);
  int first = 0, second = 0;
  for (auto const& f : files) {
    int n = 0;
    ASSERT_EQ(sscanf(f.c_str(), "quickinfo_%d.txt", &n), 1) << f;
    if (!first || n < first) {
      second = first;
      first = n;
    } else {
      second = n;
    }
    EXPECT_EQ(mode_of(f), 0600u);
  }
  EXPECT_EQ(second, first + 1);
}

TEST_F(dump_fixture, full_dump_writes_every_block_in_use) {
  str marker("MARKER-of-the-dump-test-0123456789");
  str view = marker.midstr(2, 5);
  dump_everything();
  std::vector<std::string> files = dump_files();
  bool info = false, found = false;
  for (auto const& f : files) {
    EXPECT_EQ(mode_of(f), 0600u) << f;
    if (f == "info.txt") {
      info = true;
      continue;
    }
    str content = load_file(str(("dump/" + f).c_str()));
    if (content.find(marker) == 0) {
      found = true;
      // Two members; the ring spans the whole marker.
      int lo = 0, hi = 0;
      count_references(marker, lo, hi);
      char tail[32];
      snprintf(tail, sizeof tail, "-02-%03d-%03d.bin", lo, hi);
      EXPECT_NE(f.find(tail), std::string::npos) << f;
      EXPECT_EQ(content.length(), buffer_size(marker));
    }
  }
  EXPECT_TRUE(info);
  EXPECT_TRUE(found);
}

// Threads that move their own strings about (the steps that skip the ring
// lock: a moved string takes its block's owner along) and make and drop
// views of them while the dump runs. The dump follows every block's owner,
// so it must see only live strings that hold still: every file name then
// tells a sane ring (members, lo <= hi within the block), and under the
// sanitizers no owner is read after its string moved or went.
TEST_F(dump_fixture, a_dump_while_threads_move_their_strings_reads_only_live_rings) {
  constexpr int threads_count = 4;
  std::atomic<int> ready{0};
  std::atomic<bool> finished{false};
  std::vector<std::thread> movers;
  for (int t = 0; t < threads_count; ++t) {
    movers.emplace_back([&ready, &finished, t] {
      std::vector<str> kept;
      for (int i = 0; i < 16; ++i) {
        kept.emplace_back(std::string_view(std::string(20 + 30 * i, static_cast<char>('a' + t))));
      }
      ready.fetch_add(1);
      for (unsigned round = 0; !finished.load(); ++round) {
        size_t const j = round % kept.size();
        size_t const k = (round * 7 + 3) % kept.size();
        str moved(std::move(kept[j]));
        kept[j] = std::move(kept[k]);
        kept[k] = std::move(moved);
        str view = kept[j].midstr(1, 5);
        if (view.length() != 5) std::abort();
      }
    });
  }
  while (ready.load() < threads_count) std::this_thread::yield();
  for (int dump = 0; dump < 3; ++dump) {
    dump_everything();
    for (auto const& f : dump_files()) {
      if (f == "info.txt") continue;
      void* block = nullptr;
      int members = 0, lo = 0, hi = 0;
      if (sscanf(f.c_str(), "s%p-%d-%d-%d.bin", &block, &members, &lo, &hi) != 4) {
        ADD_FAILURE() << f;
        continue;
      }
      EXPECT_GE(members, 1) << f;
      EXPECT_LE(0, lo) << f;
      EXPECT_LE(lo, hi) << f;
      EXPECT_LE(hi, load_file(str(("dump/" + f).c_str())).length()) << f;
    }
    (void)system("rm -rf dump");
  }
  finished = true;
  for (auto& th : movers) th.join();
}

}  // namespace
}  // namespace vantrel
