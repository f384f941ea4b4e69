// The texts of the web pages: HTML, script, JSON and URL escapes, form data,
// content types, keypad digits and CSV.
#include <array>

#include "foundation/internal/replace_bytes.h"
#include "foundation/text_helpers.h"

namespace vantrel {

namespace {

char const lower_hex[] = "0123456789abcdef";

// Replacement texts per byte value, made once.
struct byte_texts {
  std::array<std::array<char, 8>, 256> text{};
  template <class make_fn>
  explicit byte_texts(make_fn make) {
    for (int b = 0; b < 256; b++) make(b, text[b].data());
  }
  char const* operator[](int b) const { return text[b & 0xFF].data(); }
};

byte_texts const& char_refs() {
  static byte_texts const refs([](int b, char* out) {
    int i = 0;
    out[i++] = '&';
    out[i++] = '#';
    if (b >= 100) out[i++] = static_cast<char>('0' + b / 100);
    if (b >= 10) out[i++] = static_cast<char>('0' + b / 10 % 10);
    out[i++] = static_cast<char>('0' + b % 10);
    out[i++] = ';';
    out[i] = 0;
  });
  return refs;
}

byte_texts const& octal_escapes() {
  static byte_texts const escapes([](int b, char* out) {
    out[0] = '\\';
    out[1] = static_cast<char>('0' + (b >> 6));
    out[2] = static_cast<char>('0' + ((b >> 3) & 7));
    out[3] = static_cast<char>('0' + (b & 7));
    out[4] = 0;
  });
  return escapes;
}

byte_texts const& unit_escapes() {
  static byte_texts const escapes([](int b, char* out) {
    char const text[] = {'\\', 'u', '0', '0', lower_hex[b >> 4 & 15], lower_hex[b & 15], 0};
    for (int i = 0; i < 7; i++) out[i] = text[i];
  });
  return escapes;
}

bool is_letter_or_digit(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A hex digit's value; any other byte counts as 32.
int query_hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 32;
}

bool is_csv_separator(int c) { return c == '\t' || c == ',' || c == ';'; }

}  // namespace

str html_escape(str const& text) {
  unsigned char const* p = text.get_bytes();
  int const n = text.length();
  bool line_start = true;
  return replace_bytes(text, [&](int i, int& used) -> char const* {
    int const c = p[i];
    if (c == '\r' || c == '\n') {
      if (i + 1 < n && (p[i + 1] == '\r' || p[i + 1] == '\n')) used = 2;
      line_start = true;
      return "<br>\n";
    }
    if (c == ' ') return line_start ? "&nbsp;" : nullptr;
    line_start = false;
    // Quotes too, so that a text that lands in a quoted attribute by
    // mistake cannot end it.
    if (c == '<' || c == '>' || c == '&' || c == '"' || c == '\'') return char_refs()[c];
    return nullptr;
  });
}

str html_attr_escape(str const& text) {
  unsigned char const* p = text.get_bytes();
  return replace_bytes(text, [&](int i, int&) -> char const* {
    int const c = p[i];
    if (c == '"' || c == '<' || c == '>' || c == '&' || c == '\'') return char_refs()[c];
    return nullptr;
  });
}

str html_char_ref(int byte) { return str(char_refs()[byte]); }

str js_escape(str const& text) {
  unsigned char const* p = text.get_bytes();
  return replace_bytes(text, [&](int i, int&) -> char const* {
    int const c = p[i];
    if (c < 32 || c == '"' || c == '<' || c == '>' || c == '&' || c == '\'' || c == '\\') {
      return octal_escapes()[c];
    }
    return nullptr;
  });
}

str octal_escape(int byte) { return str(octal_escapes()[byte]); }

str escape_json_string(str const& text) {
  unsigned char const* p = text.get_bytes();
  return replace_bytes(text, [&](int i, int&) -> char const* {
    int const c = p[i];
    if (c == '"') return "\\\"";
    if (c == '\\') return "\\\\";
    if (c < 0x20) return unit_escapes()[c];
    return nullptr;
  });
}

str url_encode(str const& text) {
  static byte_texts const escapes([](int b, char* out) {
    if (is_letter_or_digit(b) || b == '_' || b == '.' || b == '-') {
      out[0] = 0;  // kept
    } else if (b == ' ') {
      out[0] = '+';
      out[1] = 0;
    } else {
      out[0] = '%';
      out[1] = lower_hex[b >> 4];
      out[2] = lower_hex[b & 15];
      out[3] = 0;
    }
  });
  unsigned char const* p = text.get_bytes();
  return replace_bytes(text, [&](int i, int&) -> char const* {
    char const* e = escapes[p[i]];
    return e[0] ? e : nullptr;
  });
}

str decode_query_lines(str const& text) {
  int const n = text.length();
  str out;
  for (int i = 0; i < n; i++) {
    int c = text[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '&') {
      c = '\n';
    } else if (c == '=') {
      c = ':';
    } else if (c == '%' && i + 2 < n) {
      c = (16 * query_hex_value(text[i + 1]) + query_hex_value(text[i + 2])) & 0xFF;
      i += 2;
    }
    out += static_cast<char>(c);
  }
  return out;
}

str mime_type_of(str const& name) {
  static char const* const types[][2] = {
      {".gif", "image/gif"}, {".jpg", "image/jpeg"},   {".png", "image/png"},
      {".tif", "image/tiff"}, {".bmp", "image/bmp"},   {".ico", "image/x-icon"},
      {".css", "text/css"},  {".wav", "audio/wav"},
  };
  str const ending = name.length() >= 4 ? name.rightstr(4) : str();
  for (auto const& t : types) {
    if (ending == t[0]) return str(t[1]);
  }
  return str("application/octet-stream");
}

str name_to_keypad_digits(str const& text) {
  // Letters a..z on the keypad.
  static char const keys[] = "22233344455566677778889999";
  str out;
  for (int i = 0; i < text.length(); i++) {
    int const c = text[i];
    char digit = '0';
    if (c >= 'a' && c <= 'z') digit = keys[c - 'a'];
    if (c >= 'A' && c <= 'Z') digit = keys[c - 'A'];
    out += digit;
  }
  return out;
}

char csv_separator(str const& text) {
  int const n = text.length();
  if (n > 0 && text[0] == '"') {
    // The byte after the first closing quote (one not escaped by a
    // backslash); the opening quote does not count.
    for (int i = 1; i < n; i++) {
      if (i >= 2 && text[i - 1] == '"' && text[i - 2] != '\\') {
        return is_csv_separator(text[i]) ? static_cast<char>(text[i]) : ';';
      }
      if (text[i] == '\n') return ';';
    }
    return ';';
  }
  for (int i = 0; i < n; i++) {
    int const c = text[i];
    if (c == '\n') return ';';
    if (is_csv_separator(c)) return static_cast<char>(c);
  }
  return ';';
}

str csv_next_line(str& buffer) {
  int const n = buffer.length();
  bool quoted = false;
  int end = n;
  for (int i = 0; i < n; i++) {
    int const c = buffer[i];
    if (c == '"') {
      if (i + 1 < n && buffer[i + 1] == '"') {
        i++;
      } else {
        quoted = !quoted;
      }
    } else if (c == '\n' && !quoted) {
      end = i;
      break;
    }
  }
  str const record = buffer.leftstr(end);
  buffer = end < n ? buffer.midstr(end + 1) : str();
  return record.trim(str("\r\n"));
}

str csv_next_field(str& record, char separator) {
  int const n = record.length();
  if (n == 0) return str();
  int const sep = static_cast<unsigned char>(separator);
  if (record[0] != '"') {
    int i = 0;
    while (i < n && record[i] != sep) i++;
    str const field = record.leftstr(i);
    record = i < n ? record.midstr(i + 1) : str();
    return field;
  }
  str field;
  int i = 1;
  int run = 1;
  for (; i < n; i++) {
    if (record[i] != '"') continue;
    field += record.midstr(run, i - run);
    if (i + 1 < n && record[i + 1] == '"') {
      field += '"';
      run = ++i + 1;
      continue;
    }
    break;
  }
  if (i >= n) {  // no closing quote: the rest is the field
    field += record.midstr(run);
    record = str();
    return field;
  }
  while (i < n && record[i] != sep) i++;
  record = i < n ? record.midstr(i + 1) : str();
  return field;
}

str csv_quote(str const& field, char separator) {
  int const sep = static_cast<unsigned char>(separator);
  bool needs = false;
  for (int i = 0; i < field.length() && !needs; i++) {
    int const c = field[i];
    needs = c == sep || c == '"' || c == '\r' || c == '\n';
  }
  if (!needs) return field;
  unsigned char const* p = field.get_bytes();
  str out("\"");
  out += replace_bytes(field, [&](int i, int&) -> char const* { return p[i] == '"' ? "\"\"" : nullptr; });
  out += '"';
  return out;
}

str braces_to_empty(str const& text) { return text == "{}" ? str() : text; }

void pick_web_language(str const& languages, str const& wanted, str& result) {
  std::vector<str> const words = split_list(languages, ' ');
  for (str const& w : words) {
    if (w == wanted) {
      result = wanted;
      return;
    }
  }
  result = words.empty() ? str() : words.front();
}

str if_modified_since(str const& head) {
  return head.line_value(str("If-Modified-Since"), ':', str(" \t\r\n"));
}

}  // namespace vantrel
