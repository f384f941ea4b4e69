// Packing, finding and replacing the values of a compact table row.

#include "config/internal/row_cells.h"

#include <cstring>

#include "config/internal/node_pool.h"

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

packed::packed(std::string_view from) {
  if (from.empty()) return;
  bytes = static_cast<char*>(node_pool::take(from.size()));
  std::memcpy(bytes, from.data(), from.size());
  size = static_cast<uint32_t>(from.size());
}

packed& packed::operator=(packed&& other) noexcept {
  if (this != &other) {
    release();
    bytes = other.bytes;
    size = other.size;
    other.bytes = nullptr;
    other.size = 0;
  }
  return *this;
}

void packed::release() {
  if (bytes) node_pool::give(bytes, size);
  bytes = nullptr;
  size = 0;
}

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

std::string_view find(std::string_view cells, int position, int* offset) {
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

packed with(std::string_view cells, int position, std::string_view value) {
  std::string& out = scratch();
  out.reserve(cells.size() + value.size() + 10);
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
  return packed(out);
}

packed pack(std::vector<std::pair<int, std::string_view>> const& sorted) {
  std::string& out = scratch();
  for (auto const& [p, v] : sorted) append(out, p, v);
  return packed(out);
}

str value_of(std::string_view cells, int position) {
  std::string_view const v = find(cells, position);
  return v.empty() ? str() : str(v);
}

}  // namespace vantrel::row_cells
