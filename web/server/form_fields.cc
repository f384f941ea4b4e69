// Url-encoded form fields (HTML 4.01 §17.13.4.1, with the "?" separator
// and the lenient escapes pages and phones send).
#include "web/server/form_fields.h"

namespace vantrel {

namespace {

// 0..15 for a hex digit; 32 for any other byte.
int escape_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 32;
}

}  // namespace

void add_form_field(std::map<str, str>& fields, str const& name, str const& value) {
  str const key = name.to_lower();
  str const trimmed = value.trim(str(" \t\r\n"));
  int const n = key.length();
  if (n >= 2 && key[n - 2] == '[' && key[n - 1] == ']') {
    str& list = fields[key.leftstr(n - 2)];
    list += ' ';
    list += trimmed;
    return;
  }
  fields[key] = trimmed;
}

void parse_form_urlencoded(str const& text, std::map<str, str>& fields) {
  str name;
  str gathered;
  auto end_field = [&] {
    if (!name.empty()) add_form_field(fields, name, gathered);
    name.clear();
    gathered.clear();
  };
  int const n = text.length();
  for (int i = 0; i < n; i++) {
    int const c = text[i];
    if (c == '+') {
      gathered += ' ';
    } else if (c == '&' || c == '?') {
      end_field();
    } else if (c == '=') {
      name = gathered;
      gathered.clear();
    } else if (c == '%' && i + 2 < n) {
      gathered += static_cast<char>((16 * escape_digit(text[i + 1]) + escape_digit(text[i + 2])) & 0xFF);
      i += 2;
    } else {
      gathered += static_cast<char>(c);
    }
  }
  end_field();
}

}  // namespace vantrel
