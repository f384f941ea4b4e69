// The in-memory side of `table`: columns, rows, ids, the per-column indexes,
// the change-writing operations and the two text forms of a table.

#include "config/table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "config/internal/row_cells.h"
#include "config/run_mutex.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"

namespace vantrel {

// ---- construction ---------------------------------------------------------------

table::table(bool persistent_flag) : persistent(persistent_flag) {}

table::~table() {
  if (in_batch) leave_batch();
}

// ---- columns ----------------------------------------------------------------------

void table::add_column(str const& column, bool indexed, bool encrypted_flag) {
  if (column.empty()) return;
  auto it = columns.find(column);
  int p;
  if (it == columns.end()) {
    // Rows hold only their non-empty values, so a new column costs them
    // nothing: every row reads it as empty.
    p = static_cast<int>(columns.size());
    columns.emplace(column, p);
    finder.add(column.view(), p);
    if (static_cast<int>(encrypted.size()) < p + 1) encrypted.resize(p + 1, false);
    encrypted[p] = encrypted_flag;
    if (indexed) rebuild_index(p);
    return;
  }
  p = it->second;
  if (static_cast<int>(encrypted.size()) < p + 1) encrypted.resize(p + 1, false);
  encrypted[p] = encrypted_flag;
  bool has_index = indexes.count(p) != 0;
  if (indexed && !has_index) rebuild_index(p);
  // A dropped index leaves its slot unused in every row.
  if (!indexed && has_index) indexes.erase(p);
}

int table::column_index(str const& column) const { return finder.find(column.view()); }

int table::column_position(std::string_view column) const { return finder.find(column); }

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

void table::size_links(row& r) {
  if (r.link_count >= index_slots) return;
  using link = dbindex::link;
  auto* links =
      static_cast<link*>(node_pool::take(sizeof(link) * static_cast<size_t>(index_slots)));
  for (int k = 0; k < index_slots; k++)
    new (links + k) link(k < r.link_count ? r.links[k] : link());
  node_pool::give(r.links, sizeof(link) * static_cast<size_t>(r.link_count));
  r.links = links;
  r.link_count = static_cast<unsigned short>(index_slots);
}

void table::rebuild_index(int position) {
  auto found = indexes.find(position);
  if (found == indexes.end()) {
    // The lowest slot no index holds (a dropped index frees its slot).
    std::vector<bool> taken(static_cast<size_t>(index_slots), false);
    for (auto const& [p, ix] : indexes) taken[static_cast<size_t>(ix.slot)] = true;
    int slot = 0;
    while (slot < index_slots && taken[static_cast<size_t>(slot)]) slot++;
    found = indexes.emplace(position, dbindex()).first;
    found->second.slot = slot;
    if (slot == index_slots) {
      index_slots++;
      for (auto [id, r] : rows) size_links(r);
    }
  }
  dbindex& ix = found->second;
  ix.clear();
  for (auto [id, r] : rows) r.links[ix.slot] = add_entry(ix, id, row_cells::find(r.cells, position));
}

// ---- index upkeep -------------------------------------------------------------------

void table::index_row(int id, row& r) {
  for (auto& [p, ix] : indexes) r.links[ix.slot] = add_entry(ix, id, row_cells::find(r.cells, p));
}

void table::unindex_row(row& r) {
  for (auto& [p, ix] : indexes) remove_entry(ix, r);
}

table::dbindex::link table::add_entry(dbindex& ix, int id, std::string_view value) {
  dbindex::added const a = ix.add(id, value);
  if (a.moved != 0) {
    auto rit = rows.find(a.moved);
    if (rit != rows.end()) rit->second.links[ix.slot] = a.moved_link;
  }
  return a.own;
}

void table::remove_entry(dbindex& ix, row& r) {
  dbindex::link const own = r.links[ix.slot];
  ix.remove(own);
  if (!own.in_run()) return;
  uint32_t const number = own.run();
  dbindex::value_run& run = ix.run(number);
  if (!run.sparse()) return;
  // Live entries keep their order and take the numbers from the run's
  // first on.
  size_t kept = 0;
  for (size_t k = run.head; k < run.ids.size(); k++) {
    int const id = run.ids[k];
    if (id == 0) continue;
    run.ids[kept] = id;
    auto rit = rows.find(id);
    if (rit != rows.end()) rit->second.links[ix.slot] = dbindex::link::of_run(number, run.number + kept);
    kept++;
  }
  run.ids.resize(kept);
  run.ids.shrink_to_fit();
  run.head = 0;
}

table::dbindex::added table::dbindex::add(int id, std::string_view value) {
  added a;
  entries++;
  if (value.empty()) {
    empties.ids.push_back(id);
    empties.live++;
    a.own = link::of_run(0, empties.number + empties.ids.size() - 1);
    return a;
  }
  // The place behind the entries of the value.
  auto at = by_value.end();
  if (!by_value.empty()) {
    index_key const& last = std::prev(at)->first;
    if (!index_order()(last, value) && last.bytes() != value) at = by_value.upper_bound(value);
  }
  if (at != by_value.begin()) {
    auto const before = std::prev(at);
    if (before->second < 0 && before->first.bytes() == value) {
      auto const number = static_cast<uint32_t>(-before->second);
      value_run& r = run(number);
      r.ids.push_back(id);
      r.live++;
      a.own = link::of_run(number, r.number + r.ids.size() - 1);
      return a;
    }
    // A value's single tree entry becomes a run (while run numbers last:
    // else its entries stay in the tree).
    bool const single = before->first.bytes() == value &&
                        (before == by_value.begin() || std::prev(before)->first.bytes() != value);
    if (single && (!free_runs.empty() || runs.size() < max_runs)) {
      uint32_t number = 0;
      if (!free_runs.empty()) {
        number = free_runs.back();
        free_runs.pop_back();
      } else {
        runs.push_back(std::make_unique<value_run>());
        number = static_cast<uint32_t>(runs.size());
      }
      value_run& r = run(number);
      r.key = std::make_unique<char[]>(value.size());
      std::memcpy(r.key.get(), value.data(), value.size());
      r.ids = {before->second, id};
      r.head = 0;
      r.number = 0;
      r.live = 2;
      auto node = by_value.extract(before);
      node.key() = std::string_view(r.key.get(), value.size());
      node.mapped() = -static_cast<int>(number);
      r.node = by_value.insert(at, std::move(node));
      a.moved = r.ids[0];
      a.moved_link = link::of_run(number, 0);
      a.own = link::of_run(number, 1);
      return a;
    }
  }
  a.own = link(by_value.insert(at, {value, id}));
  return a;
}

void table::dbindex::remove(link entry) {
  entries--;
  if (!entry.in_run()) {
    by_value.erase(entry.entry());
    return;
  }
  uint32_t const number = entry.run();
  value_run& r = run(number);
  r.ids[static_cast<size_t>(entry.number() - r.number)] = 0;
  --r.live;
  if (r.live == 0 && number != 0) {
    // A value no row holds any more.
    by_value.erase(r.node);
    r.ids = std::vector<int>();
    r.head = 0;
    r.key.reset();
    free_runs.push_back(number);
    return;
  }
  // The run starts and ends with live entries (a run of none is dropped:
  // its removed start may have been taken off its end); a removed start is
  // dropped for good once it is half the run.
  while (!r.ids.empty() && r.ids.back() == 0) r.ids.pop_back();
  while (r.head < r.ids.size() && r.ids[r.head] == 0) r.head++;
  if (r.head >= r.ids.size()) {
    r.number += r.ids.size();
    r.ids.clear();
    r.head = 0;
  } else if (r.head > 64 && r.head * 2 > r.ids.size()) {
    r.ids.erase(r.ids.begin(), r.ids.begin() + static_cast<long>(r.head));
    r.number += r.head;
    r.head = 0;
  }
}

int table::dbindex::count(std::string_view value) const {
  if (value.empty()) return empties.live;
  auto lo = by_value.lower_bound(value);
  if (lo != by_value.end() && lo->second < 0 && lo->first.bytes() == value)
    return run(static_cast<uint32_t>(-lo->second)).live;
  int n = 0;
  for (; lo != by_value.end() && lo->first.bytes() == value; ++lo) n++;
  return n;
}

bool table::dbindex::neighbour(link own, bool forward, int& id) const {
  if (own.in_run()) {
    value_run const& r = run(own.run());
    auto at = static_cast<size_t>(own.number() - r.number);
    if (forward) {
      do at++;
      while (at < r.ids.size() && r.ids[at] == 0);
      if (at >= r.ids.size()) return false;
    } else {
      if (at == r.head) return false;
      do at--;
      while (r.ids[at] == 0);
    }
    id = r.ids[at];
    return true;
  }
  auto it = value_map::const_iterator(own.entry());
  std::string_view const value = it->first.bytes();
  if (forward) {
    if (++it == by_value.end()) return false;
  } else {
    if (it == by_value.begin()) return false;
    --it;
  }
  if (it->first.bytes() != value) return false;
  id = it->second;
  return true;
}

void table::repoint_keys(row& r, int skip_position) {
  for (auto& [p, ix] : indexes) {
    if (p == skip_position) continue;
    auto& link = r.links[ix.slot];
    // An entry in a run has no key of its own to re-point.
    if (link.in_run()) continue;
    // Re-inserted just before its old successor: the same place among the
    // entries of its (unchanged) value.
    auto const entry = link.entry();
    auto next = std::next(entry);
    auto node = ix.by_value.extract(entry);
    node.key() = row_cells::find(r.cells, p);
    link = dbindex::link(ix.by_value.insert(next, std::move(node)));
  }
}

void table::changed(bool watched_too) {
  // Atomic: a table of its own may be changed on another thread.
  static std::atomic<uint64_t> clock{0};
  uint64_t const next = clock.fetch_add(1, std::memory_order_relaxed) + 1;
  stamp.store(next, std::memory_order_relaxed);
  if (watched_too) watched_stamp.store(next, std::memory_order_relaxed);
}

void table::watch_column(str const& column) {
  int const p = column_index(column);
  if (p < 0) return;
  if (static_cast<int>(watched.size()) < p + 1) watched.resize(p + 1, false);
  watched[p] = true;
}

void table::store_cell(int id, row& r, int position, str const& value) {
  // The old cells stay alive until every index key views the new ones.
  row_cells::packed old_cells;
  if (row_cells::find(r.cells, position) != value.view()) {
    old_cells = std::exchange(r.cells, row_cells::with(r.cells, position, value.view()));
    repoint_keys(r, position);
    changed(position < static_cast<int>(watched.size()) && watched[position]);
  }
  auto ix = indexes.find(position);
  if (ix != indexes.end()) {
    remove_entry(ix->second, r);
    r.links[ix->second.slot] = add_entry(ix->second, id, row_cells::find(r.cells, position));
  }
}

// ---- ids --------------------------------------------------------------------------

int table::first_id() const { return rows.empty() ? 0 : rows.begin()->first; }

int table::last_id() const { return rows.empty() ? 0 : rows.rbegin()->first; }

int table::prev_id(int id) const {
  auto it = rows.find(id);
  if (it == rows.end() || it == rows.begin()) return 0;
  --it;
  return it->first;
}

int table::next_id(int id) const {
  auto it = rows.find(id);
  if (it == rows.end()) return 0;
  ++it;
  return it == rows.end() ? 0 : it->first;
}

table::row& table::insert_new_row(int id) {
  // Rows read or made in ascending id order are appended without a search.
  row& r = rows.emplace(id);
  size_links(r);
  changed();
  return r;
}

int table::next_row_id() const {
  int id = index;
  while (id <= table_max_row_id && rows.count(id)) ++id;
  return id < 1 || id > table_max_row_id ? 0 : id;
}

int table::take_free_id() {
  int const id = next_row_id();
  if (id == 0) {
    log_line(log_general, 0, str_format("Table %s: no free row id left", str::arg_str(name)));
    return 0;
  }
  index = id + 1;
  return id;
}

int table::create_row(bool write_now) {
  int const id = take_free_id();
  if (id == 0) return 0;
  row& r = insert_new_row(id);
  if (write_now) r.dirty = 1;
  // index.txt follows when a row file is written (write_row): rows that
  // live only in memory (registrations, calls) cost no write each.
  index_row(id, r);
  if (write_now) write_row(id, true);
  check();
  return id;
}

int table::create_row_with(std::vector<new_cell> const& cells, bool write_now) {
  std::vector<std::pair<int, std::string_view>> sorted;
  sorted.reserve(cells.size());
  for (new_cell const& c : cells) {
    int const p = column_position(c.column);
    if (p >= 0) sorted.emplace_back(p, c.value.view());
  }
  // By position, the last value of a column named twice kept.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](auto const& a, auto const& b) { return a.first < b.first; });
  size_t kept = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (kept > 0 && sorted[kept - 1].first == sorted[i].first) {
      sorted[kept - 1] = sorted[i];
    } else {
      sorted[kept++] = sorted[i];
    }
  }
  sorted.resize(kept);
  int const id = take_free_id();
  if (id == 0) return 0;
  row& r = insert_new_row(id);
  r.cells = row_cells::pack(sorted);
  if (write_now || !r.cells.empty()) r.dirty = 1;
  index_row(id, r);
  if (write_now) write_row(id, true);
  check();
  return id;
}

// ---- values -------------------------------------------------------------------------

str table::get(int id, str const& column) const { return get_at(id, column_index(column)); }

str table::get(int id, char const* column) const {
  return get_at(id, column_position(std::string_view(column)));
}

str table::get_at(int id, int position) const {
  ctrl_run_mutex.must_own("get", __LINE__);
  if (position < 0) return str();
  auto rit = rows.find(id);
  if (rit == rows.end()) return str();
  return row_cells::value_of(rit->second.cells, position);
}

void table::get_row(int id, std::map<str, str>& out) const {
  out.clear();
  auto rit = rows.find(id);
  if (rit == rows.end()) return;
  for (auto const& [n, p] : columns) out[n] = row_cells::value_of(rit->second.cells, p);
}

bool table::row_dirty(int id) const {
  auto rit = rows.find(id);
  return rit != rows.end() && rit->second.dirty;
}

void table::set(int id, str const& column, str const& value, bool write_now, bool notify) {
  set_at(id, column_index(column), value, write_now, notify);
}

void table::set(int id, char const* column, str const& value, bool write_now, bool notify) {
  set_at(id, column_position(std::string_view(column)), value, write_now, notify);
}

void table::set_at(int id, int p, str const& value, bool write_now, bool notify) {
  if (id == 0) return;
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
    if (!r.dirty && row_cells::find(r.cells, p) != value.view()) r.dirty = 1;
    store_cell(id, r, p, value);
    // A sealed value reads as empty; only a new non-empty value replaces it.
    if (!value.empty()) {
      auto s = sealed.find(id);
      if (s != sealed.end() && s->second.erase(p) && s->second.empty()) sealed.erase(s);
    }
  } else if (create) {
    if (id >= index) index = id + 1;
    row& r = insert_new_row(id);
    if (!value.empty()) r.dirty = 1;
    r.cells = row_cells::with(r.cells, p, value.view());
    index_row(id, r);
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
  bool const on_disk = rit->second.on_disk;
  unindex_row(rit->second);
  rows.erase(rit);
  changed();
  sealed.erase(id);
  write_row(id, true);
  // The id of a row that had a file is never handed out again, also after
  // a restart.
  if (on_disk) write_index();
  check();
}

void table::clear() {
  while (!rows.empty()) {
    int id = rows.begin()->first;
    unindex_row(rows.begin()->second);
    rows.erase(rows.begin());
    changed();
    sealed.erase(id);
    write_row(id, true);
  }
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
      out += xml_escape(row_cells::value_of(r.cells, p));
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
  // Every row has exactly one entry in each index, found through its link:
  // entries by value and by row are the same number.
  for (auto const& [p, ix] : indexes) {
    int entries = ix.size();
    out += str_format(" %d %d", str::arg_int(entries), str::arg_int(entries));
  }
  return out;
}

}  // namespace vantrel
