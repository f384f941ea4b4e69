// The least configuration loader and web-file reader (stand-ins).
#include "config/config_loader.h"

#include "config/internal/xml_children.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/file_tree.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"

namespace vantrel {

namespace {

using config_internal::each_child;
// The element name without its namespace prefix.
str local_name(str const& name) {
  int const colon = name.find(":");
  return colon < 0 ? name : name.midstr(colon + 1);
}

void set_entry(xml_tree const& e) {
  str const name = e.get_attribute("table");
  int const row = e.get_attribute("row").to_int();
  if (!table_by_name_quiet(name) || row <= 0) return;
  table& t = table_by_name(name);
  std::map<str, str> columns;
  each_child(e.get_value(), [&columns](xml_tree const& c) {
    if (!local_name(c.get_name()).equal_nocase("Column")) return;
    str const column = c.get_attribute("name");
    if (!column.empty()) columns[column] = c.get_text();
  });
  if (columns.empty()) {
    t.delete_row(row);
    t.write_row(row, true);
    return;
  }
  for (auto const& [column, value] : columns) t.set(row, column, value, false, true);
  t.write_row(row, true);
}

void apply_config(xml_tree const& config) {
  each_child(config.get_value(), [](xml_tree const& e) {
    str const what = local_name(e.get_name());
    if (what.equal_nocase("DeleteTable")) {
      str const name = e.get_attribute("table");
      if (table_by_name_quiet(name)) table_by_name(name).clear();
    } else if (what.equal_nocase("SetSetting")) {
      int const index = setting_index(e.get_attribute("name"));
      if (index < setting_count) ctrl_write_registry(index, e.get_text(), true);
    } else if (what.equal_nocase("DeleteDirectory")) {
      remove_directory_files(e.get_text());
    } else if (what.equal_nocase("SetEntry")) {
      set_entry(e);
    }
  });
}

}  // namespace

void basic_on_config_available(str const&, int status, str const& body) {
  if (status < 200 || status > 299) {
    log_line(log_webserver, 2,
             str_format("Loading Configuration: Server returned %d", str::arg_int(status)));
    return;
  }
  each_child(body, [](xml_tree const& top) {
    if (local_name(top.get_name()).equal_nocase("Config")) apply_config(top);
  });
}

}  // namespace vantrel
