// Digest nonces: see nonce.h.
#include "sip/registrar/nonce.h"

#include <string_view>

#include "foundation/random.h"

namespace vantrel {

namespace {

char const hex_digits[] = "0123456789abcdef";

// `count` hex digits, 4 random bits each.
str random_hex_digits(int count) {
  str const bytes = random_bytes(count);
  str out;
  for (int i = 0; i < count; i++) out += hex_digits[static_cast<unsigned char>(bytes[i]) & 0x0f];
  return out;
}

}  // namespace

str make_nonce() { return random_hex_digits(32); }
str make_cnonce() { return random_hex_digits(8); }

uint64_t counted_nonce_number(str const& nonce) {
  if (nonce.length() != 32) return 0;
  uint64_t number = 0;
  for (int i = 0; i < 16; i++) {
    char const c = nonce[i];
    int const digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return 0;
    number = (number << 4) | static_cast<uint64_t>(digit);
  }
  return number;
}

str make_counted_nonce(uint64_t number) {
  char out[32];
  for (int i = 0; i < 16; i++) out[i] = hex_digits[(number >> (60 - 4 * i)) & 15];
  str const bytes = random_bytes(8);
  for (int i = 0; i < 8; i++) {
    unsigned const b = static_cast<unsigned char>(bytes[i]);
    out[16 + 2 * i] = hex_digits[b >> 4];
    out[17 + 2 * i] = hex_digits[b & 15];
  }
  return str(std::string_view(out, sizeof out));
}

}  // namespace vantrel
