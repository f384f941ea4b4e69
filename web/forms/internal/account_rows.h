#pragma once
// Small reads of the account rows shared by the account forms.
#include <charconv>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/str.h"

namespace vantrel::forms_rows {

inline str decimal(int n) { return str_format("%d", str::arg_int(n)); }

// A whole decimal number (an optional '-' and digits, nothing else).
inline bool whole_number(str const& text, int& out) {
  std::string_view const v = text.view();
  if (v.empty()) return false;
  auto const [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return ec == std::errc() && end == v.data() + v.size();
}

inline bool is_extension(int account) {
  return account != 0 && tables::users.get(account, "type") == "extensions";
}

inline int domain_of(int account) { return tables::users.get(account, "domain").to_int(); }

// The row of the account in its type table; 0 when there is none.
inline int type_row(int account) { return tables::users.get(account, "id").to_int(); }

}  // namespace vantrel::forms_rows
