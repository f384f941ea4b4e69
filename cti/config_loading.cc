// Applying configuration documents.
#include "cti/config_loading.h"

#include <map>
#include <vector>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/frame.h"
#include "foundation/file_tree.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"

namespace vantrel {

namespace {

template <class function>
void each_command(str content, function f) {
  while (!content.empty()) {
    xml_tree const element(xml_cut_element(content), true);
    if (!element.get_name().empty()) f(element, soap_local_name(element.get_name()));
  }
}

void set_entry(xml_tree const& command) {
  str const name = command.get_attribute("table");
  int const row = command.get_attribute("row").to_int();
  if (!table_by_name_quiet(name) || row <= 0) return;
  table& t = table_by_name(name);
  std::map<str, str> columns;
  each_command(command.get_value(), [&columns](xml_tree const& c, str const& what) {
    if (!what.equal_nocase("Column")) return;
    str const column = c.get_attribute("name");
    if (!column.empty()) columns[column] = c.get_text();
  });
  if (columns.empty()) {
    t.delete_row(row);
    return;
  }
  for (auto const& [column, value] : columns) t.set(row, column, value);
  t.write_row(row, true);
}

// The `Config` elements of the document in order; false when one of them
// (or what would be one) is cut off before its end.
bool config_elements(str body, std::vector<str>& out) {
  while (!body.empty()) {
    str const piece = xml_cut_complete_element(body);
    if (piece.empty()) {
      // The unfinished rest: harmless unless it starts a Config.
      xml_tree const rest(body, true);
      return !soap_local_name(rest.get_name()).equal_nocase("Config");
    }
    xml_tree const element(piece, true);
    if (soap_local_name(element.get_name()).equal_nocase("Config")) {
      out.push_back(element.get_value());
    }
  }
  return true;
}

}  // namespace

void apply_config_commands(str const& content) {
  each_command(content, [](xml_tree const& command, str const& what) {
    if (what.equal_nocase("DeleteTable")) {
      str const name = command.get_attribute("table");
      if (table_by_name_quiet(name)) table_by_name(name).clear();
    } else if (what.equal_nocase("SetSetting")) {
      int const index = setting_index(command.get_attribute("name"));
      if (index >= 0 && index < setting_count) {
        ctrl_write_registry(index, command.get_text(), true);
      }
    } else if (what.equal_nocase("DeleteDirectory")) {
      remove_directory_files(command.get_text());
    } else if (what.equal_nocase("SetEntry")) {
      set_entry(command);
    }
  });
}

void on_config_available(str const&, int status, str const& body) {
  ctrl_run_mutex.must_own("on_config_available", __LINE__);
  if (status < 200 || status > 299) {
    if (log_enabled(log_webserver, 2)) {
      log_line(log_webserver, 2,
               str_format("Loading Configuration: Server returned %d", str::arg_int(status)));
    }
    return;
  }
  // A half-received document would empty tables whose rows never came.
  std::vector<str> configs;
  if (!config_elements(body, configs)) {
    log_line(log_webserver, 2, str("Loading Configuration: Incomplete document"));
    return;
  }
  for (str const& config : configs) apply_config_commands(config);
}

}  // namespace vantrel
