#include "admin/internal/rows.h"

#include <climits>

#include "foundation/format.h"

namespace vantrel::admin_internal {

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

bool is_decimal(str const& text) {
  if (text.empty()) return false;
  for (int i = 0; i < text.length(); i++) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool canonical_int(str const& text, int& value) {
  int const n = text.length();
  int i = n > 0 && text[0] == '-' ? 1 : 0;
  if (i == n || n - i > 10) return false;
  if (text[i] == '0' && (n - i > 1 || i == 1)) return false;
  long long v = 0;
  for (; i < n; i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (text[0] == '-') v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

int lowest_row(table const& t, str const& column, str const& value) {
  return t.lowest_id(column, value);
}

int lowest_row2(table const& t, str const& column1, str const& value1, str const& column2,
                str const& value2) {
  if (!t.is_indexed(column1)) return t.find2(column1, value1, column2, value2);
  std::set<int> const rows =
      t.search2(column1, value1, column2, value2, table_max_row_id, 0, false);
  return rows.empty() ? 0 : *rows.begin();
}

}  // namespace vantrel::admin_internal
