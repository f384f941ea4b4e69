#pragma once
// UDPTL framing of T.38 fax packets (ITU-T T.38 version 0, aligned PER):
// the packet with its primary IFP and redundant secondary IFPs, the length
// determinants, and the fields of a data IFP. Pure functions on bytes; no
// state, no lock.

#include <cstdint>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// Caps on outside input: more secondaries than this make a packet ignored
// whole; a field of a data IFP never carries more than 65536 bytes.
constexpr int udptl_max_secondaries = 7;

// One received packet, split. `ifps` views into the datagram.
struct udptl_packet {
  int seq = 0;               // 16-bit sequence number of the primary IFP
  str primary;               // the primary IFP
  int redundancy_mode = 1;   // 1: secondary IFPs follow; 0: forward error correction
  std::vector<str> secondaries;  // secondary 1 (seq - 1) first
  int secondary_count = 0;   // the count as sent (may exceed what is kept)
};

// Reads a PER length determinant at `pos` (X.691 10.9: one byte below 128,
// two bytes 10xxxxxx xxxxxxxx below 16384); advances `pos`. -1 for a
// fragmented length or one that runs past the data.
int read_length_determinant(str const& data, int& pos);
// Appends the determinant of `n` (0 <= n < 16384).
void write_length_determinant(str& out, int n);

// Splits a datagram. Returns 0 (and a reason in `error`) when it is
// truncated or has a fragmented length; the secondaries are not read when
// there are more than udptl_max_secondaries of them (secondary_count tells;
// the count is one byte, 0 to 255).
[[nodiscard]] int parse_udptl_packet(str const& data, udptl_packet& out, str& error);

// Builds a packet: seq, the primary, and the `previous` IFPs newest first.
str build_udptl_packet(int seq, str const& primary, std::vector<str> const& newest_first);

// One field of a data IFP.
struct ifp_field {
  int type = 0;  // 0 HDLC data ... 7 T.4 non-ECM signal end
  str data;      // empty when the field carries no data
};

// The fields of a data IFP (first byte 0xC0 or above): the count, then per
// field its type byte (field type in bits 6 to 4, bit 7 set when data
// follows), a 16-bit length minus one, and the data. Returns 0 with a
// reason when the IFP is truncated; the fields read so far stay in `out`.
[[nodiscard]] int parse_ifp_fields(str const& ifp, std::vector<ifp_field>& out, str& error);

}  // namespace vantrel
