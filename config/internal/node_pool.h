#pragma once
// Memory for the many small fixed-size pieces of the tables (map nodes of
// index entries, index link arrays, pages of rows): pieces of one size are cut
// from 64 KiB slabs and kept on a free list of their size when given back,
// so a piece costs its own size and no per-piece header or rounding up to
// a power of two. Slabs come from the global allocator and stay with the
// pool. Thread-safe (one leaf lock).

#include <cstddef>

namespace vantrel::node_pool {

// A piece of `bytes` bytes, 8-byte aligned; sizes above 512 come from the
// global allocator.
void* take(size_t bytes);
// Gives back a piece taken with the same size.
void give(void* piece, size_t bytes);
// The same for the pages of the row maps (config/internal/row_map.h), up
// to 2 KiB: a full page of 528 bytes in a bin of the global allocator would
// take a 1 KiB block.
void* take_page(size_t bytes);
void give_page(void* piece, size_t bytes);

// Bytes held in slabs and bytes handed out (for reports and tests).
size_t bytes_in_slabs();
size_t bytes_in_use();

// A standard allocator over the pool, for the tables' containers.
template <class T>
struct allocator {
  static_assert(alignof(T) <= 8, "pool pieces are 8-byte aligned");
  using value_type = T;
  allocator() = default;
  template <class U>
  allocator(allocator<U> const&) {}  // NOLINT: rebinding is implicit
  T* allocate(size_t n) { return static_cast<T*>(take(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { give(p, n * sizeof(T)); }
  template <class U>
  bool operator==(allocator<U> const&) const {
    return true;
  }
};

}  // namespace vantrel::node_pool
