// The in-memory side of `table`: columns, rows, ids, the per-column indexes,
// the change-writing operations and the two text forms of a table.

#include "config/table.h"

#include "config/run_mutex.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"

namespace vantrel {

// ---- dbindex ------------------------------------------------------------------

void table::dbindex::add(int id, str const& value) {
  // multimap::insert places an equal key behind the entries already there.
  by_row[id] = by_value.insert({value, id});
}

void table::dbindex::remove(int id) {
  auto it = by_row.find(id);
  if (it == by_row.end()) return;
  by_value.erase(it->second);
  by_row.erase(it);
}

void table::dbindex::clear() {
  by_row.clear();
  by_value.clear();
}

// ---- construction ---------------------------------------------------------------

table::table(bool persistent_flag) : persistent(persistent_flag) {}

table::~table() = default;

// ---- columns ----------------------------------------------------------------------

void table::add_column(str const& column, bool indexed, bool encrypted_flag) {
  if (column.empty()) return;
  auto it = columns.find(column);
  int p;
  if (it == columns.end()) {
    p = static_cast<int>(columns.size());
    columns.emplace(column, p);
    if (static_cast<int>(encrypted.size()) < p + 1) encrypted.resize(p + 1, false);
    encrypted[p] = encrypted_flag;
    for (auto& [id, r] : rows) r.values.resize(columns.size());
    if (indexed) rebuild_index(p);
    return;
  }
  p = it->second;
  if (static_cast<int>(encrypted.size()) < p + 1) encrypted.resize(p + 1, false);
  encrypted[p] = encrypted_flag;
  bool has_index = indexes.count(p) != 0;
  if (indexed && !has_index) rebuild_index(p);
  if (!indexed && has_index) indexes.erase(p);
}

int table::column_index(str const& column) const {
  auto it = columns.find(column);
  return it == columns.end() ? -1 : it->second;
}

bool table::is_encrypted(str const& column) const {
  ctrl_run_mutex.must_own("is_encrypted", __LINE__);
  int p = column_index(column);
  return p >= 0 && p < static_cast<int>(encrypted.size()) && encrypted[p];
}

bool table::is_indexed(str const& column) const {
  int p = column_index(column);
  return p >= 0 && indexes.count(p) != 0;
}

std::vector<str> table::column_names() const {
  std::vector<str> names;
  names.reserve(columns.size());
  for (auto const& [n, p] : columns) names.push_back(n);
  return names;
}

void table::rebuild_index(int position) {
  dbindex& ix = indexes[position];
  ix.clear();
  for (auto const& [id, r] : rows) {
    ix.add(id, position < static_cast<int>(r.values.size()) ? r.values[position] : empty_str);
  }
}

// ---- ids --------------------------------------------------------------------------

int table::first_id() const { return rows.empty() ? 0 : rows.begin()->first; }

int table::last_id() const { return rows.empty() ? 0 : rows.rbegin()->first; }

int table::prev_id(int id) const {
  auto it = rows.find(id);
  if (it == rows.end() || it == rows.begin()) return 0;
  return std::prev(it)->first;
}

int table::next_id(int id) const {
  auto it = rows.find(id);
  if (it == rows.end()) return 0;
  ++it;
  return it == rows.end() ? 0 : it->first;
}

void table::insert_new_row(int id) {
  row& r = rows[id];
  r.dirty = 0;
  r.values.assign(columns.size(), str());
}

int table::create_row(bool write_now) {
  int id = index;
  while (id <= table_max_row_id && rows.count(id)) ++id;
  if (id < 1 || id > table_max_row_id) {
    log_line(log_general, 0, str_format("Table %s: no free row id left", str::arg_str(name)));
    return 0;
  }
  index = id + 1;
  insert_new_row(id);
  if (write_now) rows[id].dirty = 1;
  write_index();
  for (auto& [p, ix] : indexes) ix.add(id, empty_str);
  if (write_now) write_row(id, true);
  check();
  return id;
}

// ---- values -------------------------------------------------------------------------

str table::get(int id, str const& column) const {
  ctrl_run_mutex.must_own("get", __LINE__);
  auto rit = rows.find(id);
  if (rit == rows.end()) return str();
  int p = column_index(column);
  if (p < 0 || p >= static_cast<int>(rit->second.values.size())) return str();
  return rit->second.values[p];
}

void table::get_row(int id, std::map<str, str>& out) const {
  out.clear();
  auto rit = rows.find(id);
  if (rit == rows.end()) return;
  for (auto const& [n, p] : columns) {
    out[n] = p < static_cast<int>(rit->second.values.size()) ? rit->second.values[p] : str();
  }
}

bool table::row_dirty(int id) const {
  auto rit = rows.find(id);
  return rit != rows.end() && rit->second.dirty;
}

void table::set(int id, str const& column, str const& value, bool write_now, bool notify) {
  if (id == 0) return;
  int p = column_index(column);
  if (p < 0) return;
  if (id < 0 || id > table_max_row_id) {
    log_line(log_general, 2,
             str_format("Table %s: row id %d out of range, ignoring request", str::arg_str(name),
                        str::arg_int(id)));
    return;
  }
  auto rit = rows.find(id);
  if (rit != rows.end()) {
    row& r = rit->second;
    if (!r.dirty && r.values[p] != value) r.dirty = 1;
    r.values[p] = value;
    // A sealed value reads as empty; only a new non-empty value replaces it.
    if (!value.empty()) r.sealed.erase(p);
    auto ix = indexes.find(p);
    if (ix != indexes.end()) {
      ix->second.remove(id);
      ix->second.add(id, value);
    }
  } else if (create) {
    if (id >= index) {
      index = id + 1;
      write_index();
    }
    insert_new_row(id);
    row& r = rows[id];
    if (!value.empty()) r.dirty = 1;
    r.values[p] = value;
    for (auto& [q, ix] : indexes) ix.add(id, q == p ? value : empty_str);
  } else {
    log_line(log_general, 2, str("Writing to row that does not exist, ignoring request"));
    return;
  }
  if (write_now) write_row(id, notify);
  check();
}

void table::set_row(int id, std::map<str, str> const& values) {
  for (auto const& [n, v] : values) {
    if (has_column(n)) set(id, n, v, false, false);
  }
  check();
}

void table::clear_row(int id) {
  for (auto const& [n, p] : columns) set(id, n, empty_str, false, false);
  write_row(id, true);
}

void table::delete_row(int id) {
  auto rit = rows.find(id);
  if (rit == rows.end()) return;
  rows.erase(rit);
  for (auto& [p, ix] : indexes) ix.remove(id);
  write_row(id, true);
  write_index();
  check();
}

void table::clear() {
  while (!rows.empty()) {
    int id = rows.begin()->first;
    rows.erase(rows.begin());
    write_row(id, true);
  }
  for (auto& [p, ix] : indexes) ix.clear();
  index = 1;
  write_index();
  check();
}

// ---- texts --------------------------------------------------------------------------

str table::serialize() const {
  str quoted = xml_quote_attribute(name);
  str out = str("<DeleteTable table=") + quoted + str("/>");
  for (auto const& [id, r] : rows) {
    out += str_format("<SetEntry table=%s row=\"%d\">", str::arg_str(quoted), str::arg_int(id));
    for (auto const& [n, p] : columns) {
      out += "<Column name=";
      out += xml_quote_attribute(n);
      out += ">";
      if (p < static_cast<int>(r.values.size())) out += xml_escape(r.values[p]);
      out += "</Column>";
    }
    out += "</SetEntry>";
  }
  return out;
}

str table::memory_info() const {
  str out = str_format("idx=%d size=%d col=%d", str::arg_int(index),
                       str::arg_int(static_cast<int>(rows.size())),
                       str::arg_int(static_cast<int>(columns.size())));
  for (auto const& [p, ix] : indexes) {
    out += str_format(" %d %d", str::arg_int(static_cast<int>(ix.by_value.size())),
                      str::arg_int(static_cast<int>(ix.by_row.size())));
  }
  return out;
}

}  // namespace vantrel
