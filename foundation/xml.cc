// The shallow XML codec: escapes, element cutting, parsing and writing.
#include "foundation/xml.h"

#include <string>

#include "foundation/internal/replace_bytes.h"

namespace vantrel {

str const xml_entity_apos("&apos;");
str const xml_entity_quot("&quot;");
str const xml_entity_amp("&amp;");
str const xml_entity_lt("&lt;");
str const xml_entity_gt("&gt;");

namespace {

char const xml_declaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

bool is_trim_byte(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The view of `s` from `from` to `to` without leading and trailing blanks,
// tabs, CR and LF.
str trimmed_part(str const& s, int from, int to) {
  while (from < to && is_trim_byte(s[from])) ++from;
  while (to > from && is_trim_byte(s[to - 1])) --to;
  return s.midstr(from, to - from);
}

}  // namespace

int xml_is_space(int c) { return c == 9 || c == 10 || c == 13 || c == 32; }

int xml_is_name_char(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == ':' || c == '_';
}

str xml_escape(str const& text) {
  unsigned char const* p = text.get_bytes();
  return replace_bytes(text, [p](int i, int&) -> char const* {
    switch (p[i]) {
      case '\'': return "&apos;";
      case '"': return "&quot;";
      case '&': return "&amp;";
      case '<': return "&lt;";
      case '>': return "&gt;";
      default: return nullptr;
    }
  });
}

str xml_unescape(str const& text) {
  if (!text.contains('&')) return text;
  struct entity {
    char const* name;
    int length;
    char const* produces;
  };
  static entity const table[] = {{"apos", 4, "'"}, {"quot", 4, "\""}, {"amp", 3, "&"},
                                 {"lt", 2, "<"},    {"gt", 2, ">"},   {"aquot", 5, "\""}};
  int n = text.length();
  unsigned char const* p = text.get_bytes();
  return replace_bytes(text, [&](int i, int& used) -> char const* {
    if (p[i] != '&') return nullptr;
    // The entity name runs to the next ';', CR, LF or the end of the text.
    int e = i + 1;
    while (e < n && p[e] != ';' && p[e] != '\r' && p[e] != '\n') ++e;
    int len = e - (i + 1);
    for (entity const& ent : table) {
      if (len == ent.length && text.midstr(i + 1, len).compare_sensitiv(ent.name, len)) {
        // The entity and its ';' give way; an entity cut short by a line
        // break or the end of the text gives way without them.
        used = 1 + len + (e < n && p[e] == ';' ? 1 : 0);
        return ent.produces;
      }
    }
    return nullptr;
  });
}

str xml_quote_attribute(str const& value) {
  str out("\"");
  out += xml_escape(value);
  out += '"';
  return out;
}

str xml_unquote_attribute(str const& quoted) {
  int n = quoted.length();
  if (n == 0) return empty_str;
  int first = quoted[0];
  // A lone quote byte is both the first and the last byte: nothing lies
  // between them.
  if (n == 1 && (first == '"' || first == '\'')) return empty_str;
  if (n >= 2 && (first == '"' || first == '\'') && quoted[n - 1] == first) {
    str inner = quoted.midstr(1, n - 2);
    return inner.contains('&') ? xml_unescape(inner) : inner;
  }
  return quoted;
}

namespace {

// Position of the byte that ends the first element of `text`, or -1.
int element_cut_position(str const& text) {
  int n = text.length();
  unsigned char const* p = text.get_bytes();
  int depth = 0;
  int prev = 0;
  for (int i = 0; i < n; ++i) {
    int c = p[i];
    if (prev == '<') depth += c == '/' ? -1 : 1;
    if (c == '>') {
      if (prev == '/' || prev == '?' || prev == '-') {
        if (--depth == 0) return i;
      } else if (depth == 0) {
        return i;
      }
    }
    prev = c;
  }
  return -1;
}

void store_at(std::string& s, size_t k, char c) {
  if (k >= s.size()) s.resize(k + 1, '\0');
  s[k] = c;
}

}  // namespace

str xml_cut_element(str& text) {
  int i = element_cut_position(text);
  if (i < 0) {
    str all = text;
    text.clear();
    return all;
  }
  str piece = text.leftstr(i + 1);
  text = text.midstr(i + 1);
  return piece;
}

str xml_cut_complete_element(str& text) {
  int i = element_cut_position(text);
  if (i < 0) return empty_str;
  str piece = text.leftstr(i + 1);
  text = text.midstr(i + 1);
  return piece;
}

str xml_cut_named_element(str& text) {
  int n = text.length();
  unsigned char const* p = text.get_bytes();
  std::string open, close;
  size_t k = 0;
  bool collecting_open = false, collecting_close = false, first_pending = true;
  int prev = 0;
  for (int i = 0; i < n; ++i) {
    char c = static_cast<char>(p[i]);
    if (c == '<' && first_pending) {
      k = 0;
      first_pending = false;
      collecting_open = true;
    }
    if (c == '>' && collecting_open) {
      collecting_open = false;
      store_at(open, k++, c);
    }
    if (collecting_open) store_at(open, k++, c);
    if (c == '/' && prev == '<') {
      collecting_close = true;
      close.assign(1, '<');
      k = 1;
    }
    if (collecting_close && c != '/') store_at(close, k++, c);
    if (c == '>' && collecting_close) collecting_close = false;
    if (open == close) {
      str piece = text.leftstr(i + 1);
      text = text.midstr(i + 1);
      return piece;
    }
    if (!collecting_close) close.clear();
    prev = static_cast<unsigned char>(c);
  }
  text.clear();
  return empty_str;
}

xml_tree::xml_tree(bool pretty_flag) : pretty(pretty_flag) {}

xml_tree::xml_tree(str const& element_name, str const& value)
    : name(element_name), content(xml_escape(value)) {}

xml_tree::xml_tree(str const& text, bool skip) {
  if (!skip) {
    parse(text.trim(str_whitespace));
    return;
  }
  str work = text;
  while (!work.empty()) {
    parse(xml_cut_element(work));
    if (!name.empty()) break;
    work = work.trim(str_whitespace);
  }
}

void xml_tree::parse(str const& text) {
  int n = text.length();
  unsigned char const* p = text.get_bytes();
  int i = 0;
  while (i < n && xml_is_space(p[i])) ++i;
  if (i >= n || p[i] != '<') return;
  ++i;
  while (i < n && xml_is_space(p[i])) ++i;
  if (i < n && (p[i] == '?' || p[i] == '!')) return;
  int name_start = i;
  while (i < n && xml_is_name_char(p[i])) ++i;
  name = text.midstr(name_start, i - name_start);
  while (i < n && xml_is_space(p[i])) ++i;
  // Attribute pieces end at blanks outside double quotes; the scan ends at
  // '/' or '>' outside quotes, or at the end of a truncated start tag.
  int piece = i;
  bool quoted = false;
  for (; i < n; ++i) {
    int c = p[i];
    if (!quoted && (c == '/' || c == '>')) break;
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && xml_is_space(c)) {
      str a = trimmed_part(text, piece, i);
      if (!a.empty()) attributes.push_back(a);
      piece = i + 1;
    }
  }
  str last = trimmed_part(text, piece, i);
  if (!last.empty()) attributes.push_back(last);
  if (i < n && p[i] == '/') ++i;
  if (i < n) ++i;
  for (int j = n - 1; j > i; --j) {
    if (p[j] == '<') {
      content = text.midstr(i, j - i);
      break;
    }
  }
}

str xml_tree::get_text() const { return xml_unescape(content); }

str xml_tree::get_attribute(str const& attr) const {
  for (str const& a : attributes) {
    if (a.word(0, '=') == attr) return xml_unquote_attribute(a.words_from(1, '='));
  }
  return empty_str;
}

void xml_tree::add_attribute(str const& attr, str const& value) {
  str a = attr;
  a += '=';
  a += xml_quote_attribute(value);
  attributes.push_back(a);
}

void xml_tree::add_child(xml_tree const& child) {
  str text = child.serialize(false);
  if (pretty) {
    while (!text.empty()) {
      content += "\r\n  ";
      content += text.cut_line();
    }
  } else {
    content += text;
  }
  has_children = true;
}

void xml_tree::add_text(str const& text) {
  content += xml_escape(text);
  has_children = false;
}

str xml_tree::serialize(bool declaration) const {
  if (name.empty()) return empty_str;
  str out;
  if (declaration) out += xml_declaration;
  out += '<';
  out += name;
  for (str const& a : attributes) {
    out += ' ';
    out += a;
  }
  if (content.empty()) {
    out += "/>";
    return out;
  }
  out += '>';
  out += content;
  if (pretty && has_children) out += "\r\n";
  out += "</";
  out += name;
  out += '>';
  return out;
}

void xml_tree::collect(str const* const* names, str* const* outputs, int count,
                       bool decode) const {
  str rest = content;
  while (!rest.empty()) {
    xml_tree child(xml_cut_element(rest), false);
    if (child.name.empty()) continue;
    for (int j = 0; j < count; ++j) {
      if (child.name == *names[j]) {
        *outputs[j] = decode ? child.get_text() : child.content;
        break;
      }
    }
  }
}

void xml_tree::get_values(str const& n1, str& v1) const {
  str const* names[] = {&n1};
  str* outs[] = {&v1};
  collect(names, outs, 1, false);
}
void xml_tree::get_values(str const& n1, str& v1, str const& n2, str& v2) const {
  str const* names[] = {&n1, &n2};
  str* outs[] = {&v1, &v2};
  collect(names, outs, 2, false);
}
void xml_tree::get_values(str const& n1, str& v1, str const& n2, str& v2, str const& n3,
                          str& v3) const {
  str const* names[] = {&n1, &n2, &n3};
  str* outs[] = {&v1, &v2, &v3};
  collect(names, outs, 3, false);
}
void xml_tree::get_values(str const& n1, str& v1, str const& n2, str& v2, str const& n3, str& v3,
                          str const& n4, str& v4) const {
  str const* names[] = {&n1, &n2, &n3, &n4};
  str* outs[] = {&v1, &v2, &v3, &v4};
  collect(names, outs, 4, false);
}
void xml_tree::get_values(str const& n1, str& v1, str const& n2, str& v2, str const& n3, str& v3,
                          str const& n4, str& v4, str const& n5, str& v5) const {
  str const* names[] = {&n1, &n2, &n3, &n4, &n5};
  str* outs[] = {&v1, &v2, &v3, &v4, &v5};
  collect(names, outs, 5, false);
}
void xml_tree::get_texts(str const& n1, str& v1) const {
  str const* names[] = {&n1};
  str* outs[] = {&v1};
  collect(names, outs, 1, true);
}
void xml_tree::get_texts(str const& n1, str& v1, str const& n2, str& v2) const {
  str const* names[] = {&n1, &n2};
  str* outs[] = {&v1, &v2};
  collect(names, outs, 2, true);
}
void xml_tree::get_texts(str const& n1, str& v1, str const& n2, str& v2, str const& n3,
                         str& v3) const {
  str const* names[] = {&n1, &n2, &n3};
  str* outs[] = {&v1, &v2, &v3};
  collect(names, outs, 3, true);
}
void xml_tree::get_texts(str const& n1, str& v1, str const& n2, str& v2, str const& n3, str& v3,
                         str const& n4, str& v4) const {
  str const* names[] = {&n1, &n2, &n3, &n4};
  str* outs[] = {&v1, &v2, &v3, &v4};
  collect(names, outs, 4, true);
}
void xml_tree::get_texts(str const& n1, str& v1, str const& n2, str& v2, str const& n3, str& v3,
                         str const& n4, str& v4, str const& n5, str& v5) const {
  str const* names[] = {&n1, &n2, &n3, &n4, &n5};
  str* outs[] = {&v1, &v2, &v3, &v4, &v5};
  collect(names, outs, 5, true);
}

bool xml_next_child(str& rest, xml_tree& child) {
  while (!rest.empty()) {
    // Character data between children is passed over; cut together with
    // the element after it, it would hide that element.
    int const open = rest.find("<");
    if (open < 0) {
      rest.clear();
      break;
    }
    if (open > 0) rest = rest.midstr(open);
    xml_tree t(xml_cut_element(rest), true);
    if (t.get_name().empty()) continue;
    child = t;
    return true;
  }
  return false;
}

}  // namespace vantrel
