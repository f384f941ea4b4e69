// List, host-port, number-text and character-encoding helpers.
#include "foundation/text_helpers.h"

#include <cstdint>
#include <string_view>

#include "foundation/format.h"

namespace vantrel {

std::string_view trim_blank_view(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool equal_nocase_view(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

template <class add_fn>
void for_each_field(str const& text, char separator, add_fn add) {
  int n = text.length();
  int i = 0;
  while (i < n) {
    while (i < n && text[i] == static_cast<unsigned char>(separator)) ++i;
    int start = i;
    while (i < n && text[i] != static_cast<unsigned char>(separator)) ++i;
    if (i > start) add(text.midstr(start, i - start));
  }
}

str trimmed(str const& s) { return s.trim(str_whitespace); }

}  // namespace

std::vector<str> split_list(str const& text, char separator) {
  std::vector<str> out;
  for_each_field(text, separator, [&](str const& f) { out.push_back(f); });
  return out;
}

std::set<str> split_set(str const& text, char separator) {
  std::set<str> out;
  for_each_field(text, separator, [&](str const& f) { out.insert(f); });
  return out;
}

str join_list(std::vector<str> const& list, char separator) {
  str out;
  for (str const& s : list) {
    if (!out.empty()) out += separator;
    out += s;
  }
  return out;
}

str join_words(std::vector<str> const& list) { return join_list(list, ' '); }

str join_set(std::set<str> const& set) {
  str out;
  for (str const& s : set) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

int text_list_contains(str const& list_text, str const& item, char separator) {
  int found = 0;
  for_each_field(list_text, separator, [&](str const& f) { found |= f == item; });
  return found;
}

int word_in_list(str const& item, str const& list_text) {
  if (list_text.empty()) return 1;
  return text_list_contains(list_text, item, ' ');
}

str host_of_hostport(str const& text) {
  int n = text.length();
  for (int i = 0; i < n; ++i) {
    if (text[i] == '[') {
      int start = i + 1;
      int end = start;
      while (end < n && text[end] != ']') ++end;
      return trimmed(text.midstr(start, end - start));
    }
    if (text[i] == ':') return trimmed(text.leftstr(i));
  }
  return text;
}

str port_of_hostport(str const& text) {
  int depth = 0;
  for (int i = 0; i < text.length(); ++i) {
    int c = text[i];
    if (c == '[') depth = 1;
    if (c == ']') depth = 0;
    if (c == ':' && depth == 0) return trimmed(text.midstr(i + 1));
  }
  return empty_str;
}

str address_host_part(str const& text) {
  int n = text.length();
  for (int i = 0; i < n; ++i) {
    if (text[i] == '[') {
      int end = i + 1;
      while (end < n && text[end] != ']') ++end;
      return trimmed(text.midstr(i + 1, end - i - 1));
    }
    if (text[i] == ':') return trimmed(text.leftstr(i));
  }
  return trimmed(text);
}

str address_port_part(str const& text) { return port_of_hostport(text); }

str increment_number_text(str const& text) {
  int n = text.length();
  str out = text;
  for (int i = n - 1; i >= 0; --i) {
    int c = text[i];
    if (c == '9') {
      out.set_char(i, '0');
      continue;
    }
    if (c >= '0' && c <= '8') {
      out.set_char(i, c + 1);
      return out;
    }
    return text;
  }
  return str("1") + out;
}

int ms_text_to_seconds(str const& text) {
  int64_t v = text.to_int();
  return static_cast<int>((v + 500) / 1000);
}

int64_t parse_duration_text(str const& text) {
  str const blanks(" \t\r\n");
  str const t = text.trim(blanks);
  if (t.empty()) return 0;
  int64_t unit = 0;
  switch (t[t.length() - 1]) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    case 'w': unit = 604800; break;
    default: return t.to_int();
  }
  return static_cast<int64_t>(t.leftstr(t.length() - 1).trim(blanks).to_int()) * unit;
}

str utf16_unit_to_utf8(unsigned unit) {
  if (unit > 0xFFFF) {
    // A code point beyond the 16-bit range: four bytes up to U+10FFFF,
    // U+FFFD (the replacement character) above it. Never three bytes of the
    // low half, which would be an overlong form of another character.
    if (unit > 0x10FFFF) return str("\xEF\xBF\xBD");
    char const bytes[4] = {static_cast<char>(0xF0 | (unit >> 18)), static_cast<char>(0x80 | ((unit >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((unit >> 6) & 0x3F)), static_cast<char>(0x80 | (unit & 0x3F))};
    return str(bytes, 4);
  }
  if (unit < 0x80) return str(static_cast<unsigned char>(unit), 1);
  if (unit < 0x800) {
    return str(static_cast<char>(0xC0 | (unit >> 6)), static_cast<char>(0x80 | (unit & 0x3F)));
  }
  return str(static_cast<char>(0xE0 | (unit >> 12)), static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
             static_cast<char>(0x80 | (unit & 0x3F)));
}

str utf8_to_utf16(str const& text) {
  int n = text.length();
  str out;
  auto unit = [&](unsigned u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  auto cont = [&](int i) { return (text[i] & 0xC0) == 0x80; };  // past the end reads 0
  for (int i = 0; i < n;) {
    int b = text[i];
    if ((b & 0xE0) == 0xC0) {
      if (cont(i + 1)) unit(((b & 0x1F) << 6) | (text[i + 1] & 0x3F));
      i += 2;
    } else if ((b & 0xF0) == 0xE0) {
      if (cont(i + 1) && cont(i + 2)) {
        unit(((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F));
      }
      i += 3;
    } else if ((b & 0xF8) == 0xF0) {
      i += 4;
    } else if ((b & 0xFC) == 0xF8) {
      i += 5;
    } else if ((b & 0xFE) == 0xFC) {
      i += 6;
    } else {
      unit(static_cast<unsigned>(b));
      i += 1;
    }
  }
  return out;
}

str utf16_to_utf8(str const& text) {
  str out;
  for (int i = 0; i < text.length(); i += 2) {
    out += utf16_unit_to_utf8(static_cast<unsigned>(text[i] | (text[i + 1] << 8)));
  }
  return out;
}

str utf8_to_html_entities(str const& text) {
  int n = text.length();
  str out;
  for (int i = 0; i < n;) {
    int b = text[i];
    int follow = 0;
    unsigned cp = 0;
    if ((b & 0xE0) == 0xC0) {
      if ((text[i + 1] & 0xC0) != 0x80) {
        i += 2;
        continue;
      }
      follow = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      follow = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      follow = 3;
      cp = b & 0x07;
    } else if ((b & 0xFC) == 0xF8) {
      follow = 4;
      cp = b & 0x03;
    } else if ((b & 0xFE) == 0xFC) {
      follow = 5;
      cp = b & 0x01;
    } else {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    for (int k = 1; k <= follow; ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
    out += str_format("&#%u;", str::arg_unsigned_int(cp));
    i += follow + 1;
  }
  return out;
}

str html_element_text(str const& text, str const& tag) {
  str lower = text.to_lower();
  str open = str_format("<%s", str::arg_str(tag));
  str close = str_format("</%s>", str::arg_str(tag));
  int o = lower.find(open);
  int c = lower.find(close);
  if (o < 0 || c < 0 || c <= o) return empty_str;
  str stretch = lower.midstr(o, c - o);
  int gt = stretch.find(str(">"));
  if (gt < 0) return empty_str;
  return stretch.midstr(gt + 1);
}

std::vector<str> split_multipart(str const& body, str const& boundary) {
  std::vector<str> parts;
  if (boundary.empty()) {
    if (!body.empty()) parts.push_back(body);
    return parts;
  }
  str delimiter = str("--") + boundary;
  std::string_view v = body.view();
  std::string_view d = delimiter.view();
  size_t first = v.find(d);
  if (first == std::string_view::npos) return parts;
  if (first > 0) parts.push_back(body.leftstr(static_cast<int>(first)));
  size_t pos = first;
  while (true) {
    size_t after = pos + d.size();
    if (v.compare(after, 2, "--") == 0) break;
    if (v.compare(after, 2, "\r\n") == 0) after += 2;
    size_t next = v.find(d, after);
    if (next == std::string_view::npos) break;
    parts.push_back(body.midstr(static_cast<int>(after), static_cast<int>(next - after)));
    pos = next;
  }
  return parts;
}

bool is_safe_file_name(str const& name) {
  str const n = name.trim(str(" \t\r\n"));
  std::string_view const v = n.view();
  if (v.empty() || v[0] == '/' || v[0] == '\\' || v[0] == '.') return false;
  if (v.find("..") != std::string_view::npos) return false;
  for (char c : v)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  // A drive or scheme prefix: a colon after the first byte with anything
  // but more colons (or line ends, already refused above) behind it.
  size_t const colon = v.find(':', 1);
  return colon == std::string_view::npos ||
         v.find_first_not_of(':', colon) == std::string_view::npos;
}

}  // namespace vantrel
