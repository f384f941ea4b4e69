#pragma once
// Layout of the string allocator's blocks and the functions of the string
// module that other string files share. Private to foundation/.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

class mutex;

// Header of a buffer block; the payload follows it. 32 bytes keep every
// payload 16-byte aligned, as operator new must return.
struct str_block {
  str_block* bin_next;   // next block of the bin's all-blocks list
  str_block* free_next;  // next block of the bin's free list while free
  str* owner;            // one member of the ring using the block
  int32_t capacity;      // payload bytes
  uint32_t flags;        // str_flag_exposed, …

  unsigned char* payload() { return reinterpret_cast<unsigned char*>(this) + sizeof(str_block); }
  static str_block* of_payload(void* p) {
    return reinterpret_cast<str_block*>(static_cast<unsigned char*>(p) - sizeof(str_block));
  }
};
static_assert(sizeof(str_block) == 32, "block header must keep payloads 16-byte aligned");

constexpr int str_block_header = 32;
constexpr int str_bin_count = 21;
constexpr int64_t str_large_step = 32768;
// A raw pointer into the payload was handed out: the block never moves.
constexpr uint32_t str_flag_exposed = 1;

constexpr int str_bin_size(int k) { return (1 << (k + 6)) - str_block_header; }

// The allocator's lock: the bins' shared lists, the list of thread caches
// and the statistics. Taken under a ring lock, never the other way round.
mutex& str_lock();

// A block of at least `size` payload bytes for a string (owner null, no
// flags), and giving one back. Either may take str_lock() briefly.
str_block* new_string_block(int64_t size);
void free_string_block(str_block* block);

// Holds the ring locks of one or two blocks (null for none), taken in the
// order of their lock index; strings on two blocks may share one lock.
class str_ring_guard {
 public:
  explicit str_ring_guard(str_block const* a, str_block const* b = nullptr);
  ~str_ring_guard();
  str_ring_guard(str_ring_guard const&) = delete;
  str_ring_guard& operator=(str_ring_guard const&) = delete;

 private:
  int first_;
  int second_;
};

// Which ring lock guards the rings on `block` (0 to 127).
int str_ring_lock_index(str_block const* block);

// Holds every ring lock and then the allocator lock: no ring and no bin
// changes meanwhile (the memory dump). It first closes the unlocked steps of
// strings alone in their ring and waits for those under way.
class str_every_lock {
 public:
  str_every_lock();
  ~str_every_lock();
  str_every_lock(str_every_lock const&) = delete;
  str_every_lock& operator=(str_every_lock const&) = delete;
};

// Caller holds str_every_lock. The newest block on bin k's list of every block it
// made (the list continues through bin_next); null when none.
str_block* str_bin_all_blocks_nolock(int k);

struct str_internal {
  static void walk_limits(str* s, int lo, int hi, int limit);
  // Caller holds the ring lock of s's block. Members of the ring of `s` (1 when alone), with
  // the lowest start and highest end over the ring.
  static int ring_limits_nolock(str const& s, int& lo, int& hi);
  // The bytes of a string for reading inside the string module (does not
  // mark the block as exposed); null for a string without a block.
  static unsigned char const* bytes(str const& s) { return s.data(); }
  static str_block const* block_of(str const& s) { return s.block; }
};

}  // namespace vantrel
