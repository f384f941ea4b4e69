#pragma once
// The children of one message element, read the way every reader of the
// engine control protocol reads them: by local name (any prefix), values
// with XML entities decoded, in any order, the last one winning unless a
// message repeats an element on purpose. Plain value; any thread.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

class soap_fields {
 public:
  // `content` is the raw content of the message element.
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
    str name;  // local name
    str raw;   // still escaped
  };
  field const* last(char const* name) const;
  std::vector<field> fields_;
};

}  // namespace vantrel
