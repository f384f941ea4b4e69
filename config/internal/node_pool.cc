// Fixed-size pieces cut from slabs, with one free list per size.

#include "config/internal/node_pool.h"

#include <mutex>
#include <new>

namespace vantrel::node_pool {

namespace {

// Sanitizer builds take every piece from the global allocator, so that the
// sanitizer sees each one on its own.
#if defined(VANTREL_STR_ALLOC_NEW) && VANTREL_STR_ALLOC_NEW
constexpr bool pooled = true;
#else
constexpr bool pooled = false;
#endif

// Just under 64 KiB, so that a slab fills one block of the string
// allocator's 64 KiB bin (its blocks carry a 32-byte header).
constexpr size_t slab_bytes = 65536 - 32;
// Pieces above `largest` come from the global allocator, pages up to
// `largest_page`.
constexpr size_t largest = 512;
constexpr size_t largest_page = 2048;

struct free_piece {
  free_piece* next;
};

struct size_class {
  free_piece* free = nullptr;
  char* cut = nullptr;
  size_t left = 0;
};

std::mutex pool_lock;
size_class classes[largest_page / 8 + 1];  // guarded by pool_lock
size_t slab_total = 0;                     // guarded by pool_lock
size_t in_use = 0;                         // guarded by pool_lock

size_t rounded(size_t bytes) { return bytes == 0 ? 8 : (bytes + 7) & ~size_t{7}; }

void* take_below(size_t bytes, size_t limit) {
  bytes = rounded(bytes);
  if (!pooled || bytes > limit) return ::operator new(bytes);
  std::lock_guard<std::mutex> guard(pool_lock);
  size_class& c = classes[bytes / 8];
  in_use += bytes;
  if (c.free) {
    free_piece* p = c.free;
    c.free = p->next;
    return p;
  }
  if (c.left < bytes) {
    c.cut = static_cast<char*>(::operator new(slab_bytes));
    c.left = slab_bytes;
    slab_total += slab_bytes;
  }
  void* p = c.cut;
  c.cut += bytes;
  c.left -= bytes;
  return p;
}

void give_below(void* piece, size_t bytes, size_t limit) {
  if (!piece) return;
  bytes = rounded(bytes);
  if (!pooled || bytes > limit) {
    ::operator delete(piece);
    return;
  }
  std::lock_guard<std::mutex> guard(pool_lock);
  size_class& c = classes[bytes / 8];
  in_use -= bytes;
  auto* p = static_cast<free_piece*>(piece);
  p->next = c.free;
  c.free = p;
}

}  // namespace

void* take(size_t bytes) { return take_below(bytes, largest); }
void give(void* piece, size_t bytes) { give_below(piece, bytes, largest); }
void* take_page(size_t bytes) { return take_below(bytes, largest_page); }
void give_page(void* piece, size_t bytes) { give_below(piece, bytes, largest_page); }

size_t bytes_in_slabs() {
  std::lock_guard<std::mutex> guard(pool_lock);
  return slab_total;
}

size_t bytes_in_use() {
  std::lock_guard<std::mutex> guard(pool_lock);
  return in_use;
}

}  // namespace vantrel::node_pool
