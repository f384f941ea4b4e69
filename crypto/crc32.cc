// Table-driven CRC-32; the table is a constant computed at compile time.
#include "crypto/crc32.h"

#include <array>

namespace vantrel {

namespace {

constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

}  // namespace

uint32_t crc32(void const* data, size_t n) {
  auto const* p = static_cast<uint8_t const*>(data);
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) reg = crc_table[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
  return ~reg;
}

uint32_t crc32(str const& text) {
  return crc32(text.get_bytes(), static_cast<size_t>(text.length()));
}

}  // namespace vantrel
