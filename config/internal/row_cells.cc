// Packing, finding and replacing the values of a compact table row.

#include "config/internal/row_cells.h"

namespace vantrel::row_cells {

namespace {

// Reads one LEB128 number; false when it runs past the end.
bool read_number(unsigned char const*& at, unsigned char const* end, uint32_t& out) {
  uint32_t v = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (at == end) return false;
    unsigned b = *at++;
    v |= static_cast<uint32_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) {
      out = v;
      return true;
    }
  }
  return false;
}

void put_number(std::string& out, uint32_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// The scratch buffer rows are packed in before their one allocation.
std::string& scratch() {
  thread_local std::string buffer;
  buffer.clear();
  return buffer;
}

}  // namespace

bool reader::next(int& position, std::string_view& value) {
  uint32_t pos = 0;
  uint32_t len = 0;
  if (!read_number(at, end, pos) || !read_number(at, end, len)) return false;
  if (static_cast<uint32_t>(end - at) < len) return false;
  position = static_cast<int>(pos);
  last_offset = static_cast<int>(at - base);
  value = std::string_view(reinterpret_cast<char const*>(at), len);
  at += len;
  return true;
}

std::string_view find(str const& cells, int position, int* offset) {
  reader r(cells);
  int p;
  std::string_view v;
  while (r.next(p, v)) {
    if (p < position) continue;
    if (p > position) break;
    if (offset) *offset = r.value_offset();
    return v;
  }
  if (offset) *offset = -1;
  return {};
}

void append(std::string& out, int position, std::string_view value) {
  if (value.empty()) return;
  put_number(out, static_cast<uint32_t>(position));
  put_number(out, static_cast<uint32_t>(value.size()));
  out.append(value);
}

str with(str const& cells, int position, std::string_view value) {
  std::string& out = scratch();
  out.reserve(static_cast<size_t>(cells.length()) + value.size() + 10);
  reader r(cells);
  int p;
  std::string_view v;
  bool placed = false;
  while (r.next(p, v)) {
    if (!placed && p >= position) {
      append(out, position, value);
      placed = true;
    }
    if (p != position) append(out, p, v);
  }
  if (!placed) append(out, position, value);
  return str(out.data(), static_cast<int>(out.size()));
}

str pack(std::vector<std::pair<int, std::string_view>> const& sorted) {
  std::string& out = scratch();
  for (auto const& [p, v] : sorted) append(out, p, v);
  return str(out.data(), static_cast<int>(out.size()));
}

str view_of(str const& cells, int position) {
  int offset = -1;
  std::string_view v = find(cells, position, &offset);
  if (offset < 0) return str();
  return cells.midstr(offset, static_cast<int>(v.size()));
}

}  // namespace vantrel::row_cells
