#pragma once
// The compact form of a table row: one byte string holding only the row's
// non-empty values, each as (column position, length, bytes), in ascending
// column position. Positions and lengths are unsigned LEB128 numbers, so a
// value of fewer than 128 bytes in one of the first 128 columns costs two
// bytes beside its own; an empty value costs nothing. Plain functions over
// `str`; no shared state.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/str.h"

namespace vantrel::row_cells {

// Walks the cells of a packed row in order.
class reader {
 public:
  explicit reader(str const& cells)
      : base(cells.get_bytes()), at(base), end(base + cells.length()) {}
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
std::string_view find(str const& cells, int position, int* offset = nullptr);

// The packed row with the value at `position` replaced by `value` (removed
// when empty). One allocation of exactly the new size.
str with(str const& cells, int position, std::string_view value);

// Packs (position, value) pairs sorted by position, one per position; empty
// values are left out.
str pack(std::vector<std::pair<int, std::string_view>> const& sorted);

// Appends one cell to a packing buffer (positions must ascend).
void append(std::string& out, int position, std::string_view value);

// A view of the value at `position` that shares the packed row's buffer, or
// the empty text.
str view_of(str const& cells, int position);

}  // namespace vantrel::row_cells
