// Digest nonces: see nonce.h.
#include "sip/registrar/nonce.h"

#include "foundation/random.h"

namespace vantrel {

namespace {

// `count` hex digits, 4 random bits each.
str random_hex_digits(int count) {
  static char const digits[] = "0123456789abcdef";
  str const bytes = random_bytes(count);
  str out;
  for (int i = 0; i < count; i++) out += digits[static_cast<unsigned char>(bytes[i]) & 0x0f];
  return out;
}

}  // namespace

str make_nonce() { return random_hex_digits(32); }
str make_cnonce() { return random_hex_digits(8); }

}  // namespace vantrel
