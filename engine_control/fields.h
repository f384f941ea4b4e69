#pragma once
// The children of one message element, read the way every reader of the
// engine control protocol reads them: by local name (any prefix), values
// with XML entities decoded, in any order, the last one winning unless a
// message repeats an element on purpose. Plain value; any thread.

#include <string_view>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

class soap_fields {
 public:
  // `content` is the raw content of the message element. The children are
  // found in one pass; a value becomes a string only when it is read.
  explicit soap_fields(str const& content);

  bool has(char const* name) const;
  // The decoded value of the last child of that local name; empty when none.
  str text(char const* name) const;
  // Every value of the name, in text order (repeated elements).
  std::vector<str> texts(char const* name) const;
  // Decimal values read leniently (a text without digits reads 0); `absent`
  // when the child is missing.
  int integer(char const* name, int absent) const;
  unsigned unsigned_number(char const* name, unsigned absent) const;
  // true only for the text "true" exactly; or in any letter case.
  bool flag_exact(char const* name) const;
  bool flag_nocase(char const* name) const;

 private:
  struct field {
    std::string_view name;  // local name, in content_'s bytes
    int from = 0;           // the raw (still escaped) value: offsets in content_
    int to = 0;
  };
  field const* last(char const* name) const;
  // The raw value's bytes; decoded, as a string.
  std::string_view raw(field const& f) const;
  str decoded(field const& f) const;

  str content_;  // holds the bytes that the fields point into
  std::vector<field> fields_;
};

}  // namespace vantrel
