// The string memory report and the dumps.
#include "foundation/memory_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/internal/str_block.h"
#include "foundation/mutex.h"

namespace vantrel {

namespace {

std::atomic<int> quick_dump_counter{1};

// Writes a block's payload; no string, no log line: every string lock is held.
void dump_block(str_block* block) {
  int lo = 0, hi = 0;
  int members = str_internal::ring_limits_nolock(*block->owner, lo, hi);
  char name[96];
  std::snprintf(name, sizeof name, "dump/s%p-%02d-%03d-%03d.bin", static_cast<void*>(block), members,
                lo, hi);
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  size_t left = static_cast<size_t>(block->capacity);
  unsigned char const* p = block->payload();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

int count_references_nolock(str const& s) {
  int lo, hi;
  return count_references_nolock(s, lo, hi);
}

int count_references_nolock(str const& s, int& lo, int& hi) {
  return str_internal::ring_limits_nolock(s, lo, hi);
}

int count_references(str const& s) {
  int lo, hi;
  return count_references(s, lo, hi);
}

int count_references(str const& s, int& lo, int& hi) {
  str_ring_guard guard(str_internal::block_of(s));
  return str_internal::ring_limits_nolock(s, lo, hi);
}

int buffer_size(str const& s) {
  // A block's size is fixed while strings use it.
  return s.capacity();
}

str get_str_meminfo() {
  str_allocator_stats stats = str_get_stats();
  int64_t sum = 0;
  for (int k = 0; k < str_bin_count; k++) sum += int64_t{str_bin_size(k)} * stats.made_count[k];
  char text[64];
  std::snprintf(text, sizeof text, "%lld:", static_cast<long long>(sum));
  str info(text);
  for (int k = 0; k < str_bin_count; k++) {
    std::snprintf(text, sizeof text, " %d/%d", str_bin_size(k), stats.made_count[k]);
    info += text;
  }
  std::snprintf(text, sizeof text, " %d", stats.other_count);
  info += text;
  return info;
}

void dump_everything() {
  (void)save_file(get_str_meminfo(), str("dump/info.txt"));
  str_every_lock hold;
  for (int k = 0; k < str_bin_count; k++) {
    for (str_block* b = str_bin_all_blocks_nolock(k); b; b = b->bin_next) {
      if (b->owner) dump_block(b);
    }
  }
}

void quick_dump() {
  str name = str_format("dump/quickinfo_%d.txt", str::arg_int(quick_dump_counter++));
  (void)save_file(get_str_meminfo(), name);
}

void get_buffer_count(int k, int& size, int& count) {
  if (k < 0) k = 0;
  if (k >= str_bin_count) k = str_bin_count - 1;
  str_allocator_stats stats = str_get_stats();
  size = (1 << (k + 6)) + 64;
  count = stats.made_count[k];
}

void get_other_count(int& count) { count = str_get_stats().other_count; }

}  // namespace vantrel
