// Address texts and address lists.
#include "foundation/address.h"

#include <sys/ioctl.h>

#include <charconv>

#include "foundation/format.h"

namespace vantrel {

namespace {

bool is_list_separator(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool all_decimal(str const& s) {
  if (s.empty()) return false;
  for (int i = 0; i < s.length(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Four dot-separated numbers 0..255 and no fifth field.
int four_numbers(str const& text) {
  for (int f = 0; f < 4; ++f) {
    str field = text.word(f, '.');
    if (!field.is_number()) return 0;
    int v = field.to_int();
    if (v < 0 || v > 255) return 0;
  }
  return text.word(4, '.').empty() ? 1 : 0;
}

str parse_ipv6(str const& text) {
  unsigned char out[64];
  int count = 0;  // bytes produced (may exceed 16 for too many groups)
  str result;
  char window[4] = {'0', '0', '0', '0'};
  int groups = 0;
  int gap = 0;
  int prev = 0;
  auto emit = [&]() {
    int v = (hex_digit_value(window[0]) << 12) | (hex_digit_value(window[1]) << 8) |
            (hex_digit_value(window[2]) << 4) | hex_digit_value(window[3]);
    if (count + 2 > static_cast<int>(sizeof out)) {
      result.append(out, count);
      count = 0;
    }
    out[count++] = static_cast<unsigned char>(v >> 8);
    out[count++] = static_cast<unsigned char>(v);
    window[0] = window[1] = window[2] = window[3] = '0';
    ++groups;
  };
  for (int i = 0; i < text.length(); ++i) {
    int c = text[i];
    if (c == ':') {
      int before = groups;
      emit();
      if (prev == ':') gap = before;
    } else {
      window[0] = window[1];
      window[1] = window[2];
      window[2] = window[3];
      window[3] = static_cast<char>(c);
    }
    prev = c;
  }
  emit();
  result.append(out, count);
  int n = result.length();
  // A "::" at either end of seven groups produced one zero group too many.
  if (n == 18 && text.leftstr(2) == "::") return result.midstr(2);
  if (n == 18 && text.rightstr(2) == "::") return result.leftstr(16);
  if (n >= 16) return result;
  // Zero bytes for the "::" go behind the groups written before it.
  int at = 2 + 2 * gap;
  if (at > n) at = n;
  return result.leftstr(at) + str(static_cast<unsigned char>(0), 16 - n) + result.midstr(at);
}

// The network prefix length of `mask_text`, or -1 when it is not a plain
// decimal number within 0..max_bits.
int prefix_length(str const& mask_text, int max_bits) {
  if (!all_decimal(mask_text) || mask_text.length() > 3) return -1;
  int n = mask_text.to_int();
  return n <= max_bits ? n : -1;
}

bool prefix_equal(str const& a, str const& b, int bits) {
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    int mask = bits >= 8 ? 0xFF : (0xFF << (8 - bits)) & 0xFF;
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

bool entry_matches(str const& adr, str const& entry) {
  int slash = entry.find(str("/"));
  if (slash >= 0) {
    str network = parse_ip_adr(entry.leftstr(slash));
    if (network.length() != adr.length()) return false;
    int bits = prefix_length(entry.midstr(slash + 1), network.length() == 16 ? 128 : 32);
    if (bits < 0 || (network.length() != 4 && network.length() != 16)) return false;
    return prefix_equal(network, adr, bits);
  }
  if (entry.equal_nocase("localhost")) return adr == str("\x7F\x00\x00\x01", 4);
  return parse_ip_adr(entry) == adr;
}

}  // namespace

int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

str parse_ip_adr(str const& text) {
  str t = text;
  int n = t.length();
  if (n >= 3 && t[0] == '[' && t[n - 1] == ']') t = t.midstr(1, n - 2);
  for (int i = 0; i < t.length(); ++i) {
    if (t[i] == ':') {
      // A zone ("fe80::1%eth0") names an interface, not address bytes.
      int zone = t.find(str("%"));
      return parse_ipv6(zone > 0 ? t.leftstr(zone) : t);
    }
    if (t[i] == '.') break;
  }
  unsigned char b[4];
  for (int f = 0; f < 4; ++f) b[f] = static_cast<unsigned char>(t.word(f, '.').to_int());
  return str(b, 4);
}

str ipv6_groups_to_str(str const& bytes) {
  str out;
  static char const hex[] = "0123456789abcdef";
  for (int i = 0; i + 1 < bytes.length(); i += 2) {
    if (i) out += ':';
    int v = (bytes[i] << 8) | bytes[i + 1];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (v >> shift) & 15;
      if (d || started || shift == 0) {
        out += hex[d];
        started = true;
      }
    }
  }
  return out;
}

str ipv6_to_str(str const& adr) {
  int best_start = -1, best_len = 0;
  for (int g = 0; g < 8;) {
    if (adr[2 * g] || adr[2 * g + 1]) {
      ++g;
      continue;
    }
    int start = g;
    while (g < 8 && !adr[2 * g] && !adr[2 * g + 1]) ++g;
    if (g - start > best_len) {
      best_start = start;
      best_len = g - start;
    }
  }
  if (best_start < 0) return ipv6_groups_to_str(adr.leftstr(16));
  str before = ipv6_groups_to_str(adr.leftstr(2 * best_start));
  str after = ipv6_groups_to_str(adr.midstr(2 * (best_start + best_len), 16));
  return str_format("%s::%s", str::arg_str(before), str::arg_str(after));
}

int write_ipv4_text(str const& adr, char* out) {
  int const valid = adr.length() == 4;
  char* p = out;
  for (int i = 0; i < 4; ++i) {
    if (i) *p++ = '.';
    p = std::to_chars(p, out + 15, valid ? adr[i] : 0).ptr;
  }
  return static_cast<int>(p - out);
}

str ip_adr_to_str(str const& adr, int brackets) {
  if (adr.length() == 4) {
    char text[16];
    return str(text, write_ipv4_text(adr, text));
  }
  if (adr.length() == 16) {
    str v6 = ipv6_to_str(adr);
    return brackets ? str_format("[%s]", str::arg_str(v6)) : v6;
  }
  return str("0.0.0.0");
}

int is_hostname(str const& host) {
  int n = host.length();
  if (n >= 3 && host[0] == '[' && host[n - 1] == ']') return 0;
  int colons = 0;
  bool hex_and_colons = n > 0;
  for (int i = 0; i < n && hex_and_colons; ++i) {
    int c = host[i];
    if (c == ':') {
      ++colons;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      hex_and_colons = false;
    }
  }
  if (hex_and_colons && colons >= 2) return 0;
  return four_numbers(host) ? 0 : 1;
}

int is_ipv4_text(str const& text) { return four_numbers(text); }

int ip_in_list(str const& adr, str const& list) {
  int n = list.length();
  int i = 0;
  while (i < n) {
    while (i < n && is_list_separator(list[i])) ++i;
    int start = i;
    while (i < n && !is_list_separator(list[i])) ++i;
    if (i > start && entry_matches(adr, list.midstr(start, i - start))) return 1;
  }
  return 0;
}

int is_private_ipv4(int a, int b, int c, int d) {
  if (a == 10) return 1;
  if (a == 192 && b == 168) return 1;
  if (a == 172 && b >= 16 && b <= 31) return 1;
  if (a == 169 && b == 254) return 1;
  if (a == 0 && b == 0 && c == 0 && d == 0) return 1;
  if (a == 255 && b == 255 && c == 255 && d == 255) return 1;
  return 0;
}

int is_routable_ipv4(int a, int b, int c, int d) {
  if (a == 10) return 0;
  if (a == 192 && b == 168) return 0;
  if (a == 172 && b >= 16 && b <= 31) return 0;
  if (a == 0 && b == 0 && c == 0 && d == 0) return 0;
  if (a == 255 && b == 255 && c == 255 && d == 255) return 0;
  if (a == 127 && b == 0 && c == 0 && d == 1) return 0;
  return 1;
}

int is_private_adr(str const& adr) { return is_private_ipv4(adr[0], adr[1], adr[2], adr[3]); }

int is_routable_adr(str const& adr) { return is_routable_ipv4(adr[0], adr[1], adr[2], adr[3]); }

int is_link_local_ipv4(int a, int b) { return a == 169 && b == 254; }

int is_dotted_number(str const& text) {
  int pos = 0, n = text.length();
  for (int f = 0; f < 4; ++f) {
    int start = pos;
    while (pos < n && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) return 0;
    if (f < 3) {
      if (pos >= n || text[pos] != '.') return 0;
      ++pos;
    } else if (pos < n && text[pos] != '.') {
      return 0;
    }
  }
  return 1;
}

str dotted_quad_text(int a, int b, int c, int d) {
  return str_format("%d.%d.%d.%d", str::arg_int(a), str::arg_int(b), str::arg_int(c),
                    str::arg_int(d));
}

int is_usable_mac(str const& mac) {
  if (mac[0] != 0) return 1;
  int b1 = mac[1], b2 = mac[2];
  if ((b1 == 0 && b2 == 0) || (b1 == 0x1A && b2 == 0x1B) || (b1 == 0x2A && b2 == 0x2B)) return 0;
  return 1;
}

int set_nonblocking(int fd) {
  int on = 1;
  return ioctl(fd, FIONBIO, &on);
}

}  // namespace vantrel
