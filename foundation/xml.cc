// The shallow XML codec: escapes, element cutting, parsing and writing.
#include "foundation/xml.h"

#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel {

str const xml_entity_apos("&apos;");
str const xml_entity_quot("&quot;");
str const xml_entity_amp("&amp;");
str const xml_entity_lt("&lt;");
str const xml_entity_gt("&gt;");

namespace {

char const xml_declaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

bool is_trim_byte(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The entity that stands for byte `c` in escaped text; nullptr for a byte
// written as it is.
char const* escape_entity(char c) {
  switch (c) {
    case '\'': return "&apos;";
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

struct entity {
  std::string_view name;
  char produces;
};
constexpr entity decoded_entities[] = {{"apos", '\''}, {"quot", '"'}, {"amp", '&'},
                                       {"lt", '<'},    {"gt", '>'},   {"aquot", '"'}};

}  // namespace

int xml_is_space(int c) { return c == 9 || c == 10 || c == 13 || c == 32; }

int xml_is_name_char(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == ':' || c == '_';
}

void xml_escape_append(std::string& out, std::string_view text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char const* replacement = escape_entity(text[i]);
    if (!replacement) continue;
    out.append(text, run, i - run);
    out += replacement;
    run = i + 1;
  }
  out.append(text, run);
}

str xml_escape(str const& text) {
  std::string_view const bytes = text.view();
  size_t i = 0;
  while (i < bytes.size() && !escape_entity(bytes[i])) ++i;
  // Nothing to replace: a shared copy.
  if (i == bytes.size()) return text;
  std::string out;
  out.reserve(bytes.size() + 16);
  xml_escape_append(out, bytes);
  return str(std::string_view(out));
}

str xml_unescape_bytes(std::string_view text) {
  size_t const n = text.size();
  std::string out;
  out.reserve(n);
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] != '&') continue;
    // The entity name runs to the next ';', CR, LF or the end of the text.
    size_t e = i + 1;
    while (e < n && text[e] != ';' && text[e] != '\r' && text[e] != '\n') ++e;
    std::string_view const name = text.substr(i + 1, e - (i + 1));
    for (entity const& ent : decoded_entities) {
      if (name != ent.name) continue;
      out.append(text, run, i - run);
      out += ent.produces;
      // The entity and its ';' give way; an entity cut short by a line
      // break or the end of the text gives way without them.
      run = e < n && text[e] == ';' ? e + 1 : e;
      i = run - 1;
      break;
    }
  }
  out.append(text, run);
  return str(std::string_view(out));
}

str xml_unescape(str const& text) {
  if (!text.contains('&')) return text;
  return xml_unescape_bytes(text.view());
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

int xml_element_end(std::string_view text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  int const n = static_cast<int>(text.size());
  // Only two bytes count: a '<' moves the depth by the byte after it (an end
  // tag closes, anything else opens), and a '>' ends the element where the
  // depth comes back to the start; after '/', '?' or '-' a '>' closes one
  // level first.
  int depth = 0;
  auto ends_at = [&](int k) {
    if (p[k] == '<') {
      if (k + 1 < n) depth += p[k + 1] == '/' ? -1 : 1;
      return false;
    }
    int const prev = k > 0 ? p[k - 1] : 0;
    if (prev == '/' || prev == '?' || prev == '-') return --depth == 0;
    return depth == 0;
  };
  int i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time to the next '<' or '>'.
  __m128i const open = _mm_set1_epi8('<');
  __m128i const close = _mm_set1_epi8('>');
  for (; i + 16 <= n; i += 16) {
    __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close))));
    while (mask != 0) {
      int const k = i + __builtin_ctz(mask);
      if (ends_at(k)) return k;
      mask &= mask - 1;
    }
  }
#endif
  for (; i < n; ++i) {
    if ((p[i] == '<' || p[i] == '>') && ends_at(i)) return i;
  }
  return -1;
}

std::string_view xml_cut_element_view(std::string_view& text) {
  int const i = xml_element_end(text);
  std::string_view piece = text;
  if (i < 0) {
    text = {};
  } else {
    piece = text.substr(0, i + 1);
    text.remove_prefix(i + 1);
  }
  return piece;
}

bool xml_scan_element(std::string_view text, xml_element_span& span) {
  span = xml_element_span();
  int const n = static_cast<int>(text.size());
  auto at = [&text](int i) { return static_cast<unsigned char>(text[i]); };
  int i = 0;
  while (i < n && xml_is_space(at(i))) ++i;
  if (i >= n || at(i) != '<') return false;
  ++i;
  while (i < n && xml_is_space(at(i))) ++i;
  if (i < n && (at(i) == '?' || at(i) == '!')) return false;
  span.name_from = i;
  while (i < n && xml_is_name_char(at(i))) ++i;
  span.name_to = i;
  while (i < n && xml_is_space(at(i))) ++i;
  // The start tag ends at '/' or '>' outside double quotes, or with a
  // truncated text.
  span.attributes_from = i;
  bool quoted = false;
  for (; i < n; ++i) {
    int const c = at(i);
    if (!quoted && (c == '/' || c == '>')) break;
    if (c == '"') quoted = !quoted;
  }
  span.attributes_to = i;
  if (i < n && at(i) == '/') ++i;
  if (i < n) ++i;
  // The content runs to the last '<' of the text.
  span.content_from = i;
  for (int j = n - 1; j > i; --j) {
    if (at(j) == '<') {
      span.content_to = j;
      break;
    }
  }
  return true;
}

namespace {

void store_at(std::string& s, size_t k, char c) {
  if (k >= s.size()) s.resize(k + 1, '\0');
  s[k] = c;
}

}  // namespace

str xml_cut_element(str& text) {
  int i = xml_element_end(text.view());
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
  int i = xml_element_end(text.view());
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
  // Blanks around the element do not change what parse finds.
  if (!skip) {
    parse(text);
    return;
  }
  std::string_view const all = text.view();
  std::string_view work = all;
  while (!work.empty()) {
    std::string_view const piece = xml_cut_element_view(work);
    int const from = static_cast<int>(piece.data() - all.data());
    parse(text, from, from + static_cast<int>(piece.size()));
    if (!name.empty()) break;
    while (!work.empty() && is_trim_byte(work.front())) work.remove_prefix(1);
    while (!work.empty() && is_trim_byte(work.back())) work.remove_suffix(1);
  }
}

void xml_tree::parse(str const& text) { parse(text, 0, text.length()); }

void xml_tree::parse(str const& text, int from, int to) {
  std::string_view const bytes = text.view().substr(from, to - from);
  xml_element_span span;
  if (!xml_scan_element(bytes, span)) return;
  name = text.midstr(from + span.name_from, span.name_to - span.name_from);
  // Attributes are the pieces of the start tag between blanks outside
  // double quotes, each without its own blanks.
  auto add_piece = [&](int a, int b) {
    while (a < b && is_trim_byte(bytes[a])) ++a;
    while (b > a && is_trim_byte(bytes[b - 1])) --b;
    if (a < b) attributes.push_back(text.midstr(from + a, b - a));
  };
  int piece = span.attributes_from;
  bool quoted = false;
  for (int i = span.attributes_from; i < span.attributes_to; ++i) {
    int const c = static_cast<unsigned char>(bytes[i]);
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && xml_is_space(c)) {
      add_piece(piece, i);
      piece = i + 1;
    }
  }
  add_piece(piece, span.attributes_to);
  if (span.content_to >= 0) {
    content = text.midstr(from + span.content_from, span.content_to - span.content_from);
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
  std::string_view const all = content.view();
  std::string_view rest = all;
  while (!rest.empty()) {
    std::string_view const piece = xml_cut_element_view(rest);
    xml_element_span span;
    if (!xml_scan_element(piece, span) || span.name_to == span.name_from) continue;
    std::string_view const child = piece.substr(span.name_from, span.name_to - span.name_from);
    for (int j = 0; j < count; ++j) {
      if (child != names[j]->view()) continue;
      str value;
      if (span.content_to >= 0) {
        int const from = static_cast<int>(piece.data() - all.data()) + span.content_from;
        value = content.midstr(from, span.content_to - span.content_from);
      }
      *outputs[j] = decode ? xml_unescape(value) : value;
      break;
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
