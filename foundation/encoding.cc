// Hexadecimal, big-endian integer and Base64 (RFC 4648 §4) encodings.
#include "foundation/encoding.h"

#include <ctime>

namespace vantrel {

namespace {

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char const base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

str bytes_to_hex(str const& bytes, int upper) {
  int n = bytes.length();
  if (n == 0) return empty_str;
  char const* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  unsigned char const* p = bytes.get_bytes();
  str out(' ', 2 * n);
  char* q = out.get_buffer();
  for (int i = 0; i < n; ++i) {
    q[2 * i] = digits[p[i] >> 4];
    q[2 * i + 1] = digits[p[i] & 15];
  }
  return out;
}

str hex_to_bytes(str const& text) {
  int n = text.length();
  str out;
  for (int i = 0; i < n; i += 2) {
    int hi = text[i];
    if (hi == 0) break;
    int h = hex_value(hi);
    if (h < 0) return empty_str;
    if (i + 1 >= n || text[i + 1] == 0) break;
    int l = hex_value(text[i + 1]);
    if (l < 0) return empty_str;
    out += static_cast<char>(h * 16 + l);
  }
  return out;
}

int hex_to_int(str const& text) {
  uint32_t v = 0;
  if (text.empty()) return 0;
  for (int i = 0; i < text.length(); ++i) {
    int d = hex_value(text[i]);
    if (d < 0) return 0;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return static_cast<int>(v);
}

str int64_to_hex(uint32_t high, uint32_t low, int width) {
  uint64_t v = (static_cast<uint64_t>(high) << 32) | low;
  char digits[16];
  int n = 0;
  do {
    digits[15 - n++] = "0123456789ABCDEF"[v & 15];
    v >>= 4;
  } while (v);
  str text(digits + 16 - n, n);
  if (width <= 0) return text;
  str padded = str('0', 16) + text;
  return padded.rightstr(width);
}

str unix_time_hex() {
  uint32_t t = static_cast<uint32_t>(time(nullptr));
  return bytes_to_hex(int_to_bytes(t, 4), 0);
}

int bytes_to_int(str const& bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes.length(); ++i) v = (v << 8) | static_cast<uint32_t>(bytes[i]);
  return static_cast<int>(v);
}

str int_to_bytes(uint32_t value, int n) {
  if (n <= 0) return empty_str;
  if (n > 4) n = 4;
  unsigned char b[4];
  for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(value >> (8 * (n - 1 - i)));
  return str(b, n);
}

str long_to_bytes(uint32_t high, uint32_t low, int digits) {
  int n = digits / 2;
  if (n <= 0) return empty_str;
  if (n > 8) n = 8;
  uint64_t v = (static_cast<uint64_t>(high) << 32) | low;
  unsigned char b[8];
  for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
  return str(b, n);
}

str base64_encode(str const& bytes, int groups_per_line) {
  int n = bytes.length();
  if (n == 0) return empty_str;
  unsigned char const* p = bytes.get_bytes();
  str out;
  int counter = 0;
  for (int i = 0; i < n; i += 3) {
    if (groups_per_line > 0 && counter == groups_per_line) {
      out += "\r\n";
      counter = 0;
    }
    uint32_t v = static_cast<uint32_t>(p[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint32_t>(p[i + 1]) << 8;
    if (i + 2 < n) v |= p[i + 2];
    char group[4] = {base64_alphabet[(v >> 18) & 63], base64_alphabet[(v >> 12) & 63],
                     i + 1 < n ? base64_alphabet[(v >> 6) & 63] : '=',
                     i + 2 < n ? base64_alphabet[v & 63] : '='};
    out.append(group, 4);
    ++counter;
  }
  return out;
}

str base64_decode(str const& text) {
  str out;
  uint32_t bits = 0;
  int count = 0;
  for (int i = 0; i < text.length(); ++i) {
    int c = text[i];
    if (c == '=') break;
    int v = base64_value(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

str strip_trailing_slash(str const& text) {
  int n = text.length();
  if (n > 0 && (text[n - 1] == '/' || text[n - 1] == '\\')) return text.leftstr(n - 1);
  return text;
}

namespace utils {
void srand() {}
}  // namespace utils

}  // namespace vantrel
