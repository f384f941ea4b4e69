// The "get_column" and "buckets" rows.
#include "admin/pages/diagnostic_rows.h"

#include <cstdint>
#include <string>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/memory_report.h"
#include "foundation/text_helpers.h"

namespace vantrel {

namespace {

void web_log(str const& message) {
  if (log_enabled(log_webserver, 5)) log_add_message(log_webserver, 5, 0, message);
}

}  // namespace

str table_column_rows(str const& table_name, str const& column, int start, int count) {
  if (!table_by_name_quiet(table_name)) {
    web_log(str_format("Table %s does not exist", str::arg_str(table_name)));
    return str();
  }
  table const& t = table_by_name(table_name);
  if (!t.has_column(column)) {
    web_log(str_format("Table %s does not have column %s", str::arg_str(table_name),
                       str::arg_str(column)));
    return str();
  }
  if (t.size() == 0 || start > t.size()) {
    web_log(str_format("Table %s does not have %d entires", str::arg_str(table_name),
                       str::arg_int(start)));
    return str();
  }
  bool const secret = t.is_encrypted(column);
  int64_t const last = static_cast<int64_t>(start) + count - 1;
  str out;
  int id = t.first_id();
  for (int64_t position = 1; position <= last; position++) {
    if (position >= start) {
      str const value = secret || id == 0 ? str() : html_escape(t.get(id, column));
      out += str("<tr><td></td><td class=\"cText\">") + value + "</td></tr>";
    }
    if (id != 0) id = t.next_id(id);
  }
  return out;
}

str str_bucket_rows(int first, int last) {
  str out;
  for (int64_t bin = first; bin <= last; bin++) {
    int size = 0;
    int blocks = 0;
    get_buffer_count(static_cast<int>(bin - 1), size, blocks);
    out += str_format("<tr class=\"cText\"><td>%d</td><td>%d</td><td>%d</td></tr>",
                      str::arg_int(static_cast<int>(bin)), str::arg_int(size),
                      str::arg_int(blocks));
  }
  int other = 0;
  get_other_count(other);
  out += str_format("<tr class=\"cText\"><td>%S</td><td>other</td><td>%d</td></tr>",
                    str::arg_cstr(std::to_string(static_cast<int64_t>(last) + 1).c_str()),
                    str::arg_int(other));
  return out;
}

}  // namespace vantrel
