#pragma once
// Byte and text encodings: hexadecimal, big-endian integers and Base64
// (RFC 4648) on `str` byte strings. Pure functions without state or locks;
// only unix_time_hex reads the clock.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

// Two hex digits per byte, upper case when `upper` is non-zero.
str bytes_to_hex(str const& bytes, int upper);
// One byte per pair of hex digits; a NUL or the end stops the conversion (an
// odd last digit is dropped); any other non-hex character gives "".
str hex_to_bytes(str const& text);
// The value of a text of hex digits (low 32 bits); 0 for "" or any other
// character.
int hex_to_int(str const& text);
// Upper-case hex digits of the 64-bit value high:low, without leading zeros;
// a positive width pads with zeros or keeps only the last `width` digits.
str int64_to_hex(uint32_t high, uint32_t low, int width);
// The current Unix time as eight lower-case hex digits.
str unix_time_hex();
// The bytes as a big-endian number (only the last four bytes count).
int bytes_to_int(str const& bytes);
// The low n bytes (1..4) of the value, most significant first; n <= 0: "".
str int_to_bytes(uint32_t value, int n);
// The low d/2 bytes of the 64-bit value high:low, most significant first.
str long_to_bytes(uint32_t high, uint32_t low, int digits);
// Base64 with "\r\n" after every `groups_per_line` groups of four characters
// (never at the end); groups_per_line <= 0 means no line breaks.
str base64_encode(str const& bytes, int groups_per_line);
// Decodes Base64, skipping every character outside the alphabet and stopping
// at the first '='.
str base64_decode(str const& text);
// The text without one final '/' or '\'.
str strip_trailing_slash(str const& text);

namespace utils {
// Kept for the connection threads that call it at start; the random helpers
// need no seeding.
void srand();
}  // namespace utils

}  // namespace vantrel
