#pragma once
// The compact form of a table row: one byte string holding only the row's
// non-empty values, each as (column position, length, bytes), in ascending
// column position. Positions and lengths are unsigned LEB128 numbers, so a
// value of fewer than 128 bytes in one of the first 128 columns costs two
// bytes beside its own; an empty value costs nothing. Plain functions over
// the packed bytes; no shared state.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/str.h"

namespace vantrel::row_cells {

// The packed bytes of one row in memory of their own: a piece of the
// tables' node pool of their size rounded up to 8 bytes (a str block adds a
// 32-byte header and rounds up to a power of two: with 100,000 extensions
// some 300,000 rows). 12 bytes aligned to 4, so that a row with its index
// links and flags fills 24 bytes. Moves, never copies.
class __attribute__((packed, aligned(4))) packed {
 public:
  packed() = default;
  explicit packed(std::string_view bytes);
  packed(packed const&) = delete;
  packed& operator=(packed const&) = delete;
  packed(packed&& other) noexcept : bytes(other.bytes), size(other.size) {
    other.bytes = nullptr;
    other.size = 0;
  }
  packed& operator=(packed&& other) noexcept;
  ~packed() { release(); }

  std::string_view view() const { return std::string_view(bytes, size); }
  operator std::string_view() const { return view(); }  // NOLINT: read as bytes
  bool empty() const { return size == 0; }
  int length() const { return static_cast<int>(size); }

 private:
  void release();
  char* bytes = nullptr;
  uint32_t size = 0;
};

// Walks the cells of a packed row in order.
class reader {
 public:
  explicit reader(std::string_view cells)
      : base(reinterpret_cast<unsigned char const*>(cells.data())),
        at(base),
        end(base + cells.size()) {}
  // The next cell; false after the last one.
  bool next(int& position, std::string_view& value);
  // Offset of the last value returned, from the start of the packed bytes.
  int value_offset() const { return last_offset; }

 private:
  unsigned char const* base;
  unsigned char const* at;
  unsigned char const* end;
  int last_offset = 0;
};

// The value at `position`; empty when the row has none there. `offset`
// receives the value's offset in the packed bytes (-1 when absent).
std::string_view find(std::string_view cells, int position, int* offset = nullptr);

// The packed row with the value at `position` replaced by `value` (removed
// when empty). One allocation of exactly the new size.
packed with(std::string_view cells, int position, std::string_view value);

// Packs (position, value) pairs sorted by position, one per position; empty
// values are left out.
packed pack(std::vector<std::pair<int, std::string_view>> const& sorted);

// Appends one cell to a packing buffer (positions must ascend).
void append(std::string& out, int position, std::string_view value);

// A copy of the value at `position`, or the empty text.
str value_of(std::string_view cells, int position);

}  // namespace vantrel::row_cells
