#pragma once
// Packets and keys for the SRTP tests.

#include <cstdint>
#include <string>

#include "foundation/str.h"
#include "tests/crypto/crypto_test_util.h"

namespace vantrel::srtp_test {

using crypto_test::from_hex;
using crypto_test::to_hex;

inline str be32(uint32_t v) {
  str out;
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(v >> s & 0xFF);
  return out;
}

// A 12-byte RTP header (payload type 0) and a payload that depends on the
// sequence number, so that every packet differs.
inline str rtp_packet(uint16_t seq, uint32_t ssrc, int payload_bytes = 160) {
  str p;
  p += static_cast<char>(0x80);
  p += static_cast<char>(0);
  p += static_cast<char>(seq >> 8);
  p += static_cast<char>(seq & 0xFF);
  p += be32(static_cast<uint32_t>(seq) * 160u);
  p += be32(ssrc);
  for (int i = 0; i < payload_bytes; ++i) p += static_cast<char>((seq * 7 + i) & 0xFF);
  return p;
}

// A receiver report with one report block and an SDES chunk: 8-byte header
// of the first packet plus a body that SRTCP encrypts.
inline str rtcp_packet(uint32_t ssrc, int salt) {
  str p;
  p += static_cast<char>(0x81);
  p += static_cast<char>(201);
  p += static_cast<char>(0);
  p += static_cast<char>(7);
  p += be32(ssrc);
  for (int i = 0; i < 24; ++i) p += static_cast<char>((salt + i) & 0xFF);
  // SDES with a CNAME of 6 bytes: header, SSRC, item, end, padding.
  p += static_cast<char>(0x81);
  p += static_cast<char>(202);
  p += static_cast<char>(0);
  p += static_cast<char>(3);
  p += be32(ssrc);
  p += static_cast<char>(1);
  p += static_cast<char>(6);
  p += "vantre";
  return p;
}

inline str test_key(int seed) {
  str k;
  for (int i = 0; i < 30; ++i) k += static_cast<char>((seed * 31 + i * 17 + 3) & 0xFF);
  return k;
}

}  // namespace vantrel::srtp_test
