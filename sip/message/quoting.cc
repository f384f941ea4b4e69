// Token test, quoting and the quote-aware list readers.
#include "sip/message/quoting.h"

#include <cstdint>

#include "foundation/text_helpers.h"

namespace vantrel {

namespace {

charset const token_set("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-.!%*_+`'~");

int is_lws(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Shared walk of the list readers: calls `at_separator(item_start, end,
// name_end)` for each item that ends at a separator outside quotes or at the
// end of the list; stops when it returns true. `name_end` is the position of
// the item's last '=' outside quotes, -1 without one.
template <typename F>
void walk_list(str const& list, char separator, F at_separator) {
  std::string_view v = list.view();
  int n = static_cast<int>(v.size());
  int state = 0;
  int item_start = 0;
  int name_end = -1;
  for (int i = 0; i <= n; ++i) {
    if (i < n) {
      int c = static_cast<unsigned char>(v[i]);
      state = quote_state_step(state, c);
      if (state != 0) continue;
      if (c == '=') {
        name_end = i;
        continue;
      }
      if (c != static_cast<unsigned char>(separator)) continue;
    }
    // The end of the list always closes the last item, even inside quotes.
    if (at_separator(item_start, i, name_end)) return;
    item_start = i + 1;
    name_end = -1;
  }
}

}  // namespace

str trim_lws(str const& text) { return trim_lws(text, 0, text.length()); }

str trim_lws(str const& text, int pos, int n) {
  int const len = text.length();
  if (pos < 0) {
    n += pos;
    pos = 0;
  }
  if (pos > len || n <= 0) return str();
  if (n > len - pos) n = len - pos;
  std::string_view v = text.view();
  int a = pos;
  int b = pos + n;
  while (a < b && is_lws(static_cast<unsigned char>(v[a]))) ++a;
  while (b > a && is_lws(static_cast<unsigned char>(v[b - 1]))) --b;
  if (a == 0 && b == len) return text;
  return text.midstr(a, b - a);
}

void trim_lws_in_place(str& text) {
  std::string_view const v = text.view();
  std::string_view const t = trim_blank_view(v);
  if (t.size() == v.size()) return;
  text.assign_midstr(text, static_cast<int>(t.data() - v.data()), static_cast<int>(t.size()));
}

str trim_lws_from(str const& text, int pos) {
  if (pos < 0) pos = 0;
  return trim_lws(text, pos, text.length() - pos);
}

int is_token_char(int c) { return token_set.contains(c); }

int is_token(str const& text) {
  for (char c : text.view()) {
    if (!token_set.contains(static_cast<unsigned char>(c))) return 0;
  }
  return 1;
}

// RFC 3261 §25.1: qdtext is LWS, %x21, %x23-5B, %x5D-7E; everything else is
// written as a quoted-pair.
str quote_string(str const& text) {
  str out;
  out += '"';
  for (char ch : text.view()) {
    int c = static_cast<unsigned char>(ch);
    bool plain = c == ' ' || c == '!' || (c >= '#' && c <= '[') || (c >= ']' && c <= '~');
    if (!plain) out += '\\';
    out += ch;
  }
  out += '"';
  return out;
}

str quote_string_minimal(str const& text) {
  str out;
  out += '"';
  for (char ch : text.view()) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  out += '"';
  return out;
}

str unquote_string(str const& text) {
  std::string_view v = text.view();
  if (v.empty() || v[0] != '"') return text;
  str out;
  size_t i = 1;
  while (i < v.size()) {
    char c = v[i];
    if (c == '\\' && i + 1 < v.size()) {
      if (v[i + 1] != '"') out += '\\';
      out += v[i + 1];
      i += 2;
      continue;
    }
    if (c == '"') break;
    out += c;
    ++i;
  }
  return out;
}

int quote_state_step(int state, int c) {
  switch (state) {
    case 0:
      return c == '"' ? 1 : c == '\\' ? 2 : 0;
    case 1:
      return c == '"' ? 0 : c == '\\' ? 3 : 1;
    case 2:
      return 0;
    default:
      return 1;
  }
}

void get_list_parameters(str const& list, std::string_view const* names, str* values, int count,
                         char separator) {
  if (count > 64) count = 64;
  for (int i = 0; i < count; ++i) values[i].clear();
  int left = count;
  if (left == 0) return;
  // A name takes its first item only (as get_list_parameter reads it).
  uint64_t taken = 0;
  walk_list(list, separator, [&](int start, int end, int name_end) {
    if (name_end < 0) return false;
    std::string_view const item = trim_blank_view(list.view().substr(start, name_end - start));
    for (int i = 0; i < count; ++i) {
      uint64_t const bit = uint64_t{1} << i;
      if ((taken & bit) || !equal_nocase_view(item, names[i])) continue;
      taken |= bit;
      str value = trim_lws(list, name_end + 1, end - name_end - 1);
      values[i] = value[0] == '"' ? unquote_string(value) : std::move(value);
      --left;
      break;
    }
    return left == 0;
  });
}

str get_list_parameter(str const& list, str const& name, char separator) {
  std::string_view const wanted = name.view();
  str result;
  get_list_parameters(list, &wanted, &result, 1, separator);
  return result;
}

str get_list_element(str const& list, int index, char separator) {
  str result;
  int count = 0;
  walk_list(list, separator, [&](int start, int end, int) {
    if (count++ != index) return false;
    result = trim_lws(list, start, end - start);
    return true;
  });
  return result;
}

}  // namespace vantrel
