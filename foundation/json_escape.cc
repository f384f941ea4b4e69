// JSON string escapes (RFC 8259 §7) and the script-string escape.
#include "foundation/json_escape.h"

#include "foundation/internal/replace_bytes.h"

namespace vantrel {

namespace {

char const upper_hex[] = "0123456789ABCDEF";

void append_unit_escape(str& out, unsigned unit) {
  char buf[6] = {'\\', 'u', upper_hex[(unit >> 12) & 15], upper_hex[(unit >> 8) & 15],
                 upper_hex[(unit >> 4) & 15], upper_hex[unit & 15]};
  out.append(buf, 6);
}

void append_json_unit(str& out, unsigned unit) {
  switch (unit) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case 0x08: out += "\\b"; return;
    case 0x0C: out += "\\f"; return;
    case 0x0A: out += "\\n"; return;
    case 0x0D: out += "\\r"; return;
    case 0x09: out += "\\t"; return;
    default: break;
  }
  // Vertical tab included: JSON has no "\v" escape.
  if (unit < 0x20 || unit > 0x7E) {
    append_unit_escape(out, unit);
  } else {
    out += static_cast<char>(unit);
  }
}

bool is_continuation(int b) { return (b & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence at `i`; returns the code point and advances `i`.
// A byte that starts no valid sequence yields its own value and advances by
// one, so no following byte is ever swallowed.
unsigned next_code_point(unsigned char const* p, int n, int& i) {
  int b = p[i];
  auto at = [&](int k) { return i + k < n ? static_cast<int>(p[i + k]) : 0; };
  if ((b & 0xE0) == 0xC0 && is_continuation(at(1))) {
    unsigned cp = ((b & 0x1F) << 6) | (at(1) & 0x3F);
    i += 2;
    return cp;
  }
  if ((b & 0xF0) == 0xE0 && is_continuation(at(1)) && is_continuation(at(2))) {
    unsigned cp = ((b & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
    i += 3;
    return cp;
  }
  if ((b & 0xF8) == 0xF0 && is_continuation(at(1)) && is_continuation(at(2)) &&
      is_continuation(at(3))) {
    unsigned cp = ((b & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) |
                  (at(3) & 0x3F);
    i += 4;
    return cp <= 0x10FFFF ? cp : 0xFFFD;
  }
  i += 1;
  return static_cast<unsigned>(b);
}

}  // namespace

str json_escape(str const& text) {
  int n = text.length();
  unsigned char const* p = text.get_bytes();
  bool plain = true;
  for (int i = 0; i < n && plain; ++i) {
    plain = p[i] >= 0x20 && p[i] <= 0x7E && p[i] != '"' && p[i] != '\\';
  }
  if (plain) return text;
  str out;
  for (int i = 0; i < n;) {
    unsigned cp = next_code_point(p, n, i);
    if (cp >= 0x10000) {
      // RFC 8259 §7: characters beyond the BMP as a UTF-16 surrogate pair.
      cp -= 0x10000;
      append_unit_escape(out, 0xD800 | (cp >> 10));
      append_unit_escape(out, 0xDC00 | (cp & 0x3FF));
    } else {
      append_json_unit(out, cp);
    }
  }
  return out;
}

str escape_single_quotes(str const& text) {
  int n = text.length();
  unsigned char const* p = text.get_bytes();
  return replace_bytes(text, [p, n](int i, int& used) -> char const* {
    switch (p[i]) {
      case '\\': return "\\\\";
      case '\'': return "\\'";
      case '"': return "\\\"";
      case '\r': return "\\r";
      case '\n': return "\\n";
      case '<': return "\\x3C";
      case 0xE2:
        // U+2028 and U+2029 end a line inside script source.
        if (i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
          used = 3;
          return p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
        }
        return nullptr;
      default: return nullptr;
    }
  });
}

str json_script_literal(str const& text) {
  str out("JSON.parse('");
  out += escape_single_quotes(text);
  out += "')";
  return out;
}

}  // namespace vantrel
