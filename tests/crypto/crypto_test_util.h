#pragma once
// Hex helpers for the cryptography tests: known answers are written in hex.

#include <string>

#include "foundation/str.h"

namespace vantrel::crypto_test {

// Bytes from hex text; blanks are skipped.
inline str from_hex(char const* hex) {
  str out;
  int nibble = -1;
  for (char const* p = hex; *p; ++p) {
    char c = *p;
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      continue;
    }
    if (nibble < 0) {
      nibble = v;
    } else {
      out += static_cast<char>(nibble * 16 + v);
      nibble = -1;
    }
  }
  return out;
}

inline std::string to_hex(str const& bytes) {
  static char const digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < bytes.length(); ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace vantrel::crypto_test
