#pragma once
// Temporary stand-in for the foundation's Base64 until it lands.
#include "foundation/str.h"
namespace vantrel {
inline str base64_encode(str const& in, int groups) {
  static char const a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  str out;
  unsigned char const* b = in.get_bytes();
  int n = in.length(), g = 0;
  for (int i = 0; i < n; i += 3) {
    if (g == groups) { out += "\r\n"; g = 0; }
    unsigned v = b[i] << 16 | (i + 1 < n ? b[i + 1] << 8 : 0) | (i + 2 < n ? b[i + 2] : 0);
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += i + 1 < n ? a[(v >> 6) & 63] : '=';
    out += i + 2 < n ? a[v & 63] : '=';
    g++;
  }
  return out;
}
inline str base64_decode(str const& in) {
  str out;
  unsigned acc = 0;
  int bits = 0;
  for (int i = 0; i < in.length(); i++) {
    int c = in[i], v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') break;
    else continue;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) { bits -= 8; out += static_cast<char>((acc >> bits) & 0xff); }
  }
  return out;
}
}  // namespace vantrel
