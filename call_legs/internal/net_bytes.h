#pragma once
// Big-endian fields of RTP and RTCP packets, written and read with shifts
// (never by copying memory). Reads expect the caller to have checked that
// the bytes lie inside the text. No state, no lock.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel::net_bytes {

inline void put16(str& out, uint32_t v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

inline void put32(str& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v);
}

inline uint32_t get16(str const& s, int at) {
  auto const* p = reinterpret_cast<unsigned char const*>(s.get_bytes()) + at;
  return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

inline uint32_t get32(str const& s, int at) { return get16(s, at) << 16 | get16(s, at + 2); }

}  // namespace vantrel::net_bytes
