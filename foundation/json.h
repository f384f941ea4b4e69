#pragma once
// A lenient JSON reader: `json` is a read-only tree of values (none, integer
// number, string, true/false, array, object) with typed member lookups.
// Strings may be single- or double-quoted; numbers are read as ints. Bad input
// gives what could be read plus one log line per container that ended early;
// nesting deeper than json_max_depth or more than json_max_values values
// stop the reading. JSON is written with
// str_format's %j, not from a tree. Values are plain data; no lock.

#include <map>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// Arrays and objects nested deeper than this end the reading.
constexpr int json_max_depth = 100;
// More values than this in one text end the reading.
constexpr int json_max_values = 1000000;

class json {
 public:
  enum : int { type_none = 0, type_number = 1, type_string = 2, type_bool = 3, type_array = 4,
               type_object = 5 };

  // One token: a quoted string (its text unquoted) or any other token.
  struct token {
    token(bool is_string, str const& t) : quoted(is_string), text(t) {}
    bool quoted;
    str text;
  };

  json() = default;
  explicit json(str const& text);

  int get_type() const { return type; }
  str const& get_string() const { return string; }
  std::vector<json> const& get_array() const { return items; }
  std::map<str, json> const& get_map() const { return members; }

  // Member lookups on an object; a missing member, one of another type, or a
  // value that is no object gives the answer for absent (empty text, 0, or a
  // shared value of type 0).
  str const& get_member_string(str const& key) const;
  int get_number(str const& key) const;
  int get_bool(str const& key) const;
  json const& get_member_array(str const& key) const;
  json const& get_member_object(str const& key) const;
  int has_number(str const& key) const;
  int has_string(str const& key) const;
  int has_bool(str const& key) const;
  int has_array(str const& key) const;
  int has_object(str const& key) const;

  int type = type_none;
  int number = 0;
  str string;
  int truth = 0;
  std::vector<json> items;
  std::map<str, json> members;

 private:
  json const* member_of_type(str const& key, int wanted) const;
};

// Why `text` is not one whole JSON value (RFC 8259: one value, blanks
// around it, strings in double quotes, nesting at most json_max_depth): "it
// is empty", "it ends inside an object", "unexpected ']' at byte 7", ... An
// empty text when it is one. The reader above takes any text; a caller that
// must not act on half a request checks first.
str json_syntax_error(str const& text);

// The content of a quoted string token with its backslash escapes resolved;
// "" when the first and last byte differ or the text is shorter than 2.
str json_unquote(str const& quoted);

}  // namespace vantrel
