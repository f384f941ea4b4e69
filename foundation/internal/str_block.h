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

// The lock of the string module (rings, shared views and the allocator).
mutex& str_lock();

// Caller holds str_lock(). A block of at least `size` payload bytes.
str_block* get_cstring_static(int64_t size, str* owner);
// Caller holds str_lock(). Gives a block back.
void release_cstring(str_block* block);

// Caller holds str_lock(). The newest block on bin k's list of every block it
// made (the list continues through bin_next); null when none.
str_block* str_bin_all_blocks_nolock(int k);

struct str_internal {
  static void walk_limits(str* s, int lo, int hi, int limit);
  // Caller holds str_lock(). Members of the ring of `s` (1 when alone), with
  // the lowest start and highest end over the ring.
  static int ring_limits_nolock(str const& s, int& lo, int& hi);
  // The bytes of a string for reading inside the string module (does not
  // mark the block as exposed); null for a string without a block.
  static unsigned char const* bytes(str const& s) { return s.data(); }
};

}  // namespace vantrel
