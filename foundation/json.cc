// The lenient JSON reader: tokenizer, unquoting and a depth-bounded parser.
#include "foundation/json.h"

#include <cstring>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"

namespace vantrel {

namespace {

int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

unsigned hex4(str const& s, int at) {
  return static_cast<unsigned>((hex_digit(s[at]) << 12) | (hex_digit(s[at + 1]) << 8) |
                               (hex_digit(s[at + 2]) << 4) | hex_digit(s[at + 3]));
}

void log_expectation(char const* what, str const& got) {
  if (!log_enabled(log_general, 5)) return;
  log_add_message(log_general, 5, 0,
                  str_format("JSON: Expect %S but got %s", str::arg_cstr(what), str::arg_str(got)));
}

bool is_word_at(str const& text, int i, char const* word, int n) {
  return text.midstr(i, n).compare_sensitiv(word, n);
}

}  // namespace

str json_unquote(str const& quoted) {
  int n = quoted.length();
  if (n < 2 || quoted[0] != quoted[n - 1]) return empty_str;
  str inner = quoted.midstr(1, n - 2);
  if (!inner.contains('\\')) return inner;
  int m = inner.length();
  str out;
  for (int i = 0; i < m; ++i) {
    int c = inner[i];
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    int left = m - i - 1;  // characters after the backslash
    int e = inner[i + 1];
    char simple = 0;
    bool is_simple = true;
    switch (left >= 1 ? e : -1) {
      case 'b': simple = 0x08; break;
      case 'f': simple = 0x0C; break;
      case 'n': simple = 0x0A; break;
      case 'O': simple = 0x00; break;
      case 'r': simple = 0x0D; break;
      case 't': simple = 0x09; break;
      case 'v': simple = 0x0B; break;
      case '\'': simple = '\''; break;
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      default: is_simple = false; break;
    }
    if (is_simple) {
      out += simple;
      i += 1;
    } else if (e == 'x' && left >= 3) {
      out += static_cast<char>(hex_digit(inner[i + 2]) * 16 + hex_digit(inner[i + 3]));
      i += 3;
    } else if (is_digit(e) && left >= 3) {
      out += static_cast<char>(((e - 48) * 64 + (inner[i + 2] - 48) * 8 + (inner[i + 3] - 48)) & 0xFF);
      i += 3;
    } else if (e == 'u' && left >= 5) {
      unsigned unit = hex4(inner, i + 2);
      i += 5;
      // RFC 8259 §7: a high and a low surrogate escape together are one
      // character beyond the BMP.
      if (unit >= 0xD800 && unit <= 0xDBFF && m - i - 1 >= 6 && inner[i + 1] == '\\' &&
          inner[i + 2] == 'u') {
        unsigned low = hex4(inner, i + 3);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          unsigned cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                       static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
          out.append(b, 4);
          i += 6;
          continue;
        }
      }
      out += utf16_unit_to_utf8(unit);
    }
    // Anything else: the backslash is dropped and the next byte is ordinary.
  }
  return out;
}

namespace {

// Reads one token at a time from the text.
class tokenizer {
 public:
  explicit tokenizer(str const& text) : text_(text), n_(text.length()) {}

  // The next token; false at the end of the text or after an unterminated
  // string (nothing behind its opening quote is read).
  bool next(json::token& out) {
    str const& text = text_;
    int n = n_;
    while (i_ < n) {
      int i = i_;
      int c = text[i];
      if (c == '"' || c == '\'') {
        int j = i + 1;
        while (j < n && text[j] != c) j += text[j] == '\\' ? 2 : 1;
        if (j >= n) {
          i_ = n;
          return false;
        }
        out = json::token(true, json_unquote(text.midstr(i, j - i + 1)));
        i_ = j + 1;
        return true;
      }
      if (is_digit(c) || c == '-') {
        int j = i + 1;
        while (j < n && is_digit(text[j])) ++j;
        str number = text.midstr(i, j - i);
        // A fraction or exponent belongs to the number; only the integer part
        // is kept.
        if (j < n && text[j] == '.' && is_digit(text[j + 1])) {
          j += 2;
          while (j < n && is_digit(text[j])) ++j;
        }
        if (j < n && (text[j] == 'e' || text[j] == 'E')) {
          int k = j + 1;
          if (text[k] == '+' || text[k] == '-') ++k;
          if (is_digit(text[k])) {
            while (k < n && is_digit(text[k])) ++k;
            j = k;
          }
        }
        out = json::token(false, number);
        i_ = j;
        return true;
      }
      static char const* const words[] = {"true", "false", "null"};
      for (char const* w : words) {
        int len = static_cast<int>(std::strlen(w));
        if (is_word_at(text, i, w, len)) {
          out = json::token(false, str(w));
          i_ = i + len;
          return true;
        }
      }
      ++i_;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      out = json::token(false, text.midstr(i, 1));
      return true;
    }
    return false;
  }

 private:
  str const& text_;
  int n_;
  int i_ = 0;
};

class parser {
 public:
  explicit parser(str const& text) : tokens_(text) { advance(); }

  json value(int depth) {
    json v;
    if (at_end()) return v;
    if (++values_ > json_max_values) {
      if (log_enabled(log_general, 5)) {
        log_add_message(log_general, 5, 0,
                        str_format("JSON: More than %d values", str::arg_int(json_max_values)));
      }
      has_token_ = false;  // stop reading altogether
      return v;
    }
    json::token const t = token_;
    if (t.quoted) {
      v.type = json::type_string;
      v.string = t.text;
      advance();
    } else if (t.text == "true" || t.text == "false") {
      v.type = json::type_bool;
      v.truth = t.text == "true";
      advance();
    } else if (t.text == "null") {
      advance();  // a value of type none
    } else if (t.text.is_number()) {
      v.type = json::type_number;
      v.number = t.text.to_int();
      advance();
    } else if (t.text == "[" || t.text == "{") {
      if (depth >= json_max_depth) {
        if (log_enabled(log_general, 5)) {
          log_add_message(log_general, 5, 0,
                          str_format("JSON: Nesting deeper than %d levels",
                                     str::arg_int(json_max_depth)));
        }
        has_token_ = false;  // stop reading altogether
        return v;
      }
      advance();
      if (t.text == "[") {
        array(v, depth + 1);
      } else {
        object(v, depth + 1);
      }
    }
    return v;
  }

 private:
  void advance() { has_token_ = tokens_.next(token_); }
  bool at_end() const { return !has_token_; }
  bool next_is(char const* punct) const {
    return has_token_ && !token_.quoted && token_.text == punct;
  }

  void array(json& v, int depth) {
    v.type = json::type_array;
    bool element_last = false;
    while (!at_end()) {
      if (next_is("]")) {
        advance();
        return;
      }
      if (element_last) {
        if (!next_is(",")) {
          log_expectation("comma", token_.text);
          return;
        }
        advance();
        element_last = false;
        continue;
      }
      v.items.push_back(value(depth));
      element_last = true;
    }
  }

  void object(json& v, int depth) {
    v.type = json::type_object;
    enum { name, colon, member_value, comma } state = name;
    str key;
    while (!at_end()) {
      json::token const t = token_;
      switch (state) {
        case name:
          if (next_is("}")) {
            advance();
            return;
          }
          if (!t.quoted) {
            log_expectation("name", t.text);
            return;
          }
          key = t.text;
          advance();
          state = colon;
          break;
        case colon:
          if (!next_is(":")) {
            log_expectation("colon", t.text);
            return;
          }
          advance();
          state = member_value;
          break;
        case member_value:
          v.members[key] = value(depth);
          state = comma;
          break;
        case comma:
          if (next_is("}")) {
            advance();
            return;
          }
          if (!next_is(",")) {
            log_expectation("comma", t.text);
            return;
          }
          advance();
          state = name;
          break;
      }
    }
  }

  tokenizer tokens_;
  json::token token_{false, str()};
  bool has_token_ = false;
  int values_ = 0;
};

}  // namespace

namespace {

// The strict check: a recursive descent over the bytes that only says where
// the text stops being JSON.
class syntax_check {
 public:
  explicit syntax_check(str const& text) : text_(text), n_(text.length()) {}

  str error() {
    blanks();
    if (at_ >= n_) return str("it is empty");
    if (!value(0)) return why_;
    blanks();
    if (at_ < n_) return str_format("text follows the value at byte %d", str::arg_int(at_));
    return str();
  }

 private:
  void blanks() {
    while (at_ < n_ && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' ||
                        text_[at_] == '\n')) {
      at_++;
    }
  }

  bool fail(char const* inside) {
    if (at_ >= n_) {
      why_ = str_format("it ends inside %S", str::arg_cstr(inside));
    } else {
      int const c = static_cast<unsigned char>(text_[at_]);
      str const shown = c > 0x20 && c < 0x7f ? str("'") + str(text_.midstr(at_, 1)) + str("'")
                                             : str_format("byte %d", str::arg_int(c));
      why_ = str_format("unexpected %s at byte %d", str::arg_str(shown), str::arg_int(at_));
    }
    return false;
  }

  bool literal(char const* word) {
    int const len = static_cast<int>(std::strlen(word));
    for (int i = 0; i < len; i++, at_++) {
      if (at_ >= n_ || text_[at_] != word[i]) return fail("a literal");
    }
    return true;
  }

  bool digits() {
    if (at_ >= n_ || !is_digit(text_[at_])) return fail("a number");
    while (at_ < n_ && is_digit(text_[at_])) at_++;
    return true;
  }

  bool number() {
    if (text_[at_] == '-') at_++;
    if (at_ < n_ && text_[at_] == '0') {
      at_++;
    } else if (!digits()) {
      return false;
    }
    if (at_ < n_ && text_[at_] == '.') {
      at_++;
      if (!digits()) return false;
    }
    if (at_ < n_ && (text_[at_] == 'e' || text_[at_] == 'E')) {
      at_++;
      if (at_ < n_ && (text_[at_] == '+' || text_[at_] == '-')) at_++;
      if (!digits()) return false;
    }
    return true;
  }

  bool string() {
    at_++;  // the opening quote
    while (at_ < n_) {
      int const c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        at_++;
        return true;
      }
      if (c < 0x20) return fail("a string");
      if (c != '\\') {
        at_++;
        continue;
      }
      at_++;
      if (at_ >= n_) break;
      char const e = text_[at_];
      if (e == 'u') {
        for (int i = 1; i <= 4; i++) {
          if (at_ + i >= n_) {
            at_ = n_;
            return fail("a string");
          }
          char const h = text_[at_ + i];
          if (!is_digit(h) && !((h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'))) {
            at_ += i;
            return fail("a string");
          }
        }
        at_ += 5;
      } else if (std::strchr("\"\\/bfnrt", e) != nullptr && e != 0) {
        at_++;
      } else {
        return fail("a string");
      }
    }
    return fail("a string");
  }

  bool value(int depth) {
    blanks();
    if (at_ >= n_) return fail("a value");
    char const c = text_[at_];
    if (c == '"') return string();
    if (c == '-' || is_digit(c)) return number();
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    if (c != '[' && c != '{') return fail("a value");
    if (depth >= json_max_depth) {
      why_ = str_format("nesting deeper than %d levels", str::arg_int(json_max_depth));
      return false;
    }
    bool const object = c == '{';
    char const* const inside = object ? "an object" : "an array";
    at_++;
    blanks();
    if (at_ < n_ && text_[at_] == (object ? '}' : ']')) {
      at_++;
      return true;
    }
    while (true) {
      blanks();
      if (object) {
        if (at_ >= n_ || text_[at_] != '"') return fail(inside);
        if (!string()) return false;
        blanks();
        if (at_ >= n_ || text_[at_] != ':') return fail(inside);
        at_++;
      }
      if (at_ >= n_) return fail(inside);
      if (!value(depth + 1)) return false;
      blanks();
      if (at_ >= n_) return fail(inside);
      if (text_[at_] == ',') {
        at_++;
        continue;
      }
      if (text_[at_] == (object ? '}' : ']')) {
        at_++;
        return true;
      }
      return fail(inside);
    }
  }

  str const& text_;
  int const n_;
  int at_ = 0;
  str why_;
};

}  // namespace

str json_syntax_error(str const& text) { return syntax_check(text).error(); }

json::json(str const& text) {
  parser p(text);
  *this = p.value(0);
}

json const* json::member_of_type(str const& key, int wanted) const {
  if (type != type_object) return nullptr;
  auto it = members.find(key);
  if (it == members.end() || it->second.type != wanted) return nullptr;
  return &it->second;
}

str const& json::get_member_string(str const& key) const {
  json const* m = member_of_type(key, type_string);
  return m ? m->string : empty_str;
}

int json::get_number(str const& key) const {
  json const* m = member_of_type(key, type_number);
  return m ? m->number : 0;
}

int json::get_bool(str const& key) const {
  json const* m = member_of_type(key, type_bool);
  return m ? m->truth : 0;
}

json const& json::get_member_array(str const& key) const {
  static json const none_array;
  json const* m = member_of_type(key, type_array);
  return m ? *m : none_array;
}

json const& json::get_member_object(str const& key) const {
  static json const none_object;
  json const* m = member_of_type(key, type_object);
  return m ? *m : none_object;
}

int json::has_number(str const& key) const { return member_of_type(key, type_number) != nullptr; }
int json::has_string(str const& key) const { return member_of_type(key, type_string) != nullptr; }
int json::has_bool(str const& key) const { return member_of_type(key, type_bool) != nullptr; }
int json::has_array(str const& key) const { return member_of_type(key, type_array) != nullptr; }
int json::has_object(str const& key) const { return member_of_type(key, type_object) != nullptr; }

}  // namespace vantrel
