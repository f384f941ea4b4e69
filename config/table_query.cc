// The read side of `table`: finding, counting, listing and deleting rows by
// column values. A query walks the index of its first condition's column when
// that column has one (in index order), otherwise the rows in id order; the
// further conditions are tested on each row met. When a later condition's
// index holds fewer entries of its value, a query reads the matches from it
// instead wherever the answer is the same (see narrow_matches).

#include <algorithm>
#include <vector>

#include "config/internal/row_cells.h"
#include "config/run_mutex.h"
#include "config/table.h"

namespace vantrel {

bool table::resolve(condition* conds, int n, str const* const* cols, str const* const* vals) const {
  for (int i = 0; i < n; i++) {
    conds[i].position = column_index(*cols[i]);
    if (conds[i].position < 0) return false;
    conds[i].value = vals[i];
    conds[i].bytes = vals[i]->view();
  }
  return true;
}

namespace {

std::string_view cell(std::string_view cells, int position) { return row_cells::find(cells, position); }

}  // namespace

bool table::row_matches(row const& r, condition const* conds, int n) const {
  for (int i = 0; i < n; i++) {
    if (cell(r.cells, conds[i].position) != conds[i].bytes) return false;
  }
  return true;
}

bool table::narrow_matches(condition const* conds, int n, std::vector<int>& ids) const {
  if (n < 2) return false;
  using entry = dbindex::cursor;
  struct walk {
    entry at, end;
  };
  walk ranges[3];
  int which[3];
  int count = 0;
  bool first_indexed = false;
  for (int i = 0; i < n && i < 3; i++) {
    auto ix = indexes.find(conds[i].position);
    if (ix == indexes.end()) continue;
    auto [lo, hi] = ix->second.matching(conds[i].bytes);
    ranges[count] = {lo, hi};
    which[count++] = i;
    if (i == 0) first_indexed = true;
  }
  if (count == 0 || (count == 1 && first_indexed)) return false;
  // Step all ranges together: the first to end is the narrowest, found in
  // as many steps as it has entries.
  int narrowest = -1;
  walk cursors[3];
  std::copy(ranges, ranges + count, cursors);
  while (narrowest < 0) {
    for (int k = 0; k < count; k++) {
      if (cursors[k].at == cursors[k].end) {
        narrowest = k;
        break;
      }
      ++cursors[k].at;
    }
  }
  // Without an index the first condition walks every row: any index is
  // narrower than that.
  if (first_indexed && which[narrowest] == 0) return false;
  for (entry it = ranges[narrowest].at; it != ranges[narrowest].end; ++it) {
    auto rit = rows.find(it.id());
    if (rit != rows.end() && row_matches(rit->second, conds, n)) ids.push_back(it.id());
  }
  std::sort(ids.begin(), ids.end());
  return true;
}

int table::find_n(condition const* conds, int n, bool last) const {
  std::vector<int> ids;
  if (narrow_matches(conds, n, ids)) {
    // The first condition's order decides between several matches: the
    // scan path's is the id order, its index's only its own walk knows.
    if (ids.empty()) return 0;
    if (indexes.count(conds[0].position) == 0) return last ? ids.back() : ids.front();
    if (ids.size() == 1) return ids.front();
  }
  auto ix = indexes.find(conds[0].position);
  if (ix != indexes.end()) {
    auto [lo, hi] = ix->second.matching(conds[0].bytes);
    auto accept = [&](int id) {
      if (n == 1) return true;
      auto rit = rows.find(id);
      return rit != rows.end() && row_matches(rit->second, conds + 1, n - 1);
    };
    if (!last) {
      for (auto it = lo; it != hi; ++it) {
        if (accept(it.id())) return it.id();
      }
    } else {
      for (auto it = hi; it != lo;) {
        --it;
        if (accept(it.id())) return it.id();
      }
    }
    return 0;
  }
  if (!last) {
    for (auto const& [id, r] : rows) {
      if (row_matches(r, conds, n)) return id;
    }
  } else {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      if (row_matches(it->second, conds, n)) return it->first;
    }
  }
  return 0;
}

int table::find(str const& col, str const& val) const {
  condition c[1];
  str const* cols[] = {&col};
  str const* vals[] = {&val};
  return resolve(c, 1, cols, vals) ? find_n(c, 1, false) : 0;
}

int table::find_last(str const& col, str const& val) const {
  condition c[1];
  str const* cols[] = {&col};
  str const* vals[] = {&val};
  return resolve(c, 1, cols, vals) ? find_n(c, 1, true) : 0;
}

int table::find2(str const& c1, str const& v1, str const& c2, str const& v2) const {
  condition c[2];
  str const* cols[] = {&c1, &c2};
  str const* vals[] = {&v1, &v2};
  return resolve(c, 2, cols, vals) ? find_n(c, 2, false) : 0;
}

int table::find_last2(str const& c1, str const& v1, str const& c2, str const& v2) const {
  condition c[2];
  str const* cols[] = {&c1, &c2};
  str const* vals[] = {&v1, &v2};
  return resolve(c, 2, cols, vals) ? find_n(c, 2, true) : 0;
}

int table::find3(str const& c1, str const& v1, str const& c2, str const& v2, str const& c3,
                 str const& v3) const {
  condition c[3];
  str const* cols[] = {&c1, &c2, &c3};
  str const* vals[] = {&v1, &v2, &v3};
  return resolve(c, 3, cols, vals) ? find_n(c, 3, false) : 0;
}

int table::step_same(int id, str const& col, bool forward) const {
  int p = column_index(col);
  auto rit = rows.find(id);
  if (p < 0 || rit == rows.end()) return 0;
  std::string_view value = cell(rit->second.cells, p);
  auto ix = indexes.find(p);
  if (ix != indexes.end()) {
    // The neighbouring entry of the row's own entry, when it holds the value.
    int next = 0;
    return ix->second.neighbour(rit->second.links[ix->second.slot], forward, next) ? next : 0;
  }
  if (forward) {
    for (auto it = std::next(rit); it != rows.end(); ++it) {
      if (cell(it->second.cells, p) == value) return it->first;
    }
  } else {
    for (auto it = rit; it != rows.begin();) {
      --it;
      if (cell(it->second.cells, p) == value) return it->first;
    }
  }
  return 0;
}

int table::lowest_id(str const& col, str const& val) const {
  int const p = column_index(col);
  if (p < 0) return 0;
  auto ix = indexes.find(p);
  if (ix == indexes.end()) {
    for (auto const& [id, r] : rows) {
      if (cell(r.cells, p) == val.view()) return id;
    }
    return 0;
  }
  auto [lo, hi] = ix->second.matching(val.view());
  int lowest = 0;
  for (auto it = lo; it != hi; ++it) {
    if (lowest == 0 || it.id() < lowest) lowest = it.id();
  }
  return lowest;
}

int table::lowest_id_among_few(str const& col, str const& val, str const& col2, str const& val2,
                               int few) const {
  int const p = column_index(col);
  int const p2 = column_index(col2);
  if (p < 0 || p2 < 0) return p < 0 ? -1 : 0;
  auto ix = indexes.find(p);
  if (ix == indexes.end()) return -1;
  auto [lo, hi] = ix->second.matching(val.view());
  int lowest = 0;
  int walked = 0;
  for (auto it = lo; it != hi; ++it) {
    if (++walked >= few) return -1;
    if (lowest != 0 && it.id() > lowest) continue;
    auto rit = rows.find(it.id());
    if (rit != rows.end() && cell(rit->second.cells, p2) == val2.view()) lowest = it.id();
  }
  return lowest;
}

int table::next_same(int id, str const& col) const { return step_same(id, col, true); }

int table::prev_same(int id, str const& col) const { return step_same(id, col, false); }

int table::exists_prefix(str const& c1, str const& v1, str const& c2, str const& prefix) const {
  int p2 = column_index(c2);
  condition c[1];
  str const* cols[] = {&c1};
  str const* vals[] = {&v1};
  if (p2 < 0 || !resolve(c, 1, cols, vals)) return 0;
  int n = prefix.length();
  auto has_prefix = [&](row const& r) {
    std::string_view v = cell(r.cells, p2);
    return static_cast<int>(v.size()) >= n && v.substr(0, n) == prefix.view();
  };
  auto ix = indexes.find(c[0].position);
  if (ix != indexes.end()) {
    auto [lo, hi] = ix->second.matching(v1.view());
    for (auto it = lo; it != hi; ++it) {
      auto rit = rows.find(it.id());
      if (rit != rows.end() && has_prefix(rit->second)) return 1;
    }
    return 0;
  }
  for (auto const& [id, r] : rows) {
    if (row_matches(r, c, 1) && has_prefix(r)) return 1;
  }
  return 0;
}

int table::count(str const& col, str const& val) const {
  ctrl_run_mutex.must_own("count", __LINE__);
  srv_run_mutex.must_not_own("count", __LINE__);
  int p = column_index(col);
  if (p < 0) return 0;
  auto ix = indexes.find(p);
  if (ix != indexes.end()) {
    return ix->second.count(val.view());
  }
  int n = 0;
  for (auto const& [id, r] : rows) {
    if (cell(r.cells, p) == val.view()) n++;
  }
  return n;
}

int table::count(str const& c1, str const& v1, str const& c2, str const& v2) const {
  ctrl_run_mutex.must_own("count", __LINE__);
  condition c[2];
  str const* cols[] = {&c1, &c2};
  str const* vals[] = {&v1, &v2};
  if (!resolve(c, 2, cols, vals)) return 0;
  std::vector<int> ids;
  if (narrow_matches(c, 2, ids)) return static_cast<int>(ids.size());
  return static_cast<int>(search_n(c, 2, 2147483647, 0, false).size());
}

std::set<int> table::search_n(condition const* conds, int n, int max, int skip, bool back) const {
  // A set built from a sorted run takes no search per id.
  std::vector<int> const found = matching_ids(conds, n, max, skip, back);
  return std::set<int>(found.begin(), found.end());
}

std::vector<int> table::matching_ids(condition const* conds, int n, int max, int skip,
                                     bool back) const {
  // The matches are gathered first and sorted at the end, in id order,
  // where an index's entries of one value come in the order their rows
  // were read.
  std::vector<int> found;
  auto sorted = [&found]() {
    std::sort(found.begin(), found.end());
    return std::move(found);
  };
  // Returns false when the walk must stop.
  auto take = [&](int id) {
    if (static_cast<int>(found.size()) >= max) return false;
    if (skip > 0) {
      skip--;
    } else {
      found.push_back(id);
    }
    return true;
  };
  if (back) {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      if (static_cast<int>(found.size()) >= max) break;
      if (row_matches(it->second, conds, n) && !take(it->first)) break;
    }
    return sorted();
  }
  std::vector<int> ids;
  if (narrow_matches(conds, n, ids)) {
    // The same rows as the first condition's path gives: on the scan path
    // (id order) always; on its index path when the limit keeps them all.
    if (indexes.count(conds[0].position) == 0) {
      for (int id : ids) {
        if (!take(id)) break;
      }
      return sorted();
    }
    if (skip <= 0 && static_cast<int>(ids.size()) <= max) {
      std::sort(ids.begin(), ids.end());
      return ids;
    }
  }
  auto ix = n > 0 ? indexes.find(conds[0].position) : indexes.end();
  if (ix != indexes.end()) {
    auto [lo, hi] = ix->second.matching(conds[0].bytes);
    for (auto it = lo; it != hi; ++it) {
      if (static_cast<int>(found.size()) >= max) break;
      if (n > 1) {
        auto rit = rows.find(it.id());
        if (rit == rows.end() || !row_matches(rit->second, conds + 1, n - 1)) continue;
      }
      if (!take(it.id())) break;
    }
    return sorted();
  }
  for (auto const& [id, r] : rows) {
    if (static_cast<int>(found.size()) >= max) break;
    if (row_matches(r, conds, n) && !take(id)) break;
  }
  return sorted();
}

std::set<int> table::search(str const& col, str const& val, int max, int skip, bool back) const {
  condition c[1];
  str const* cols[] = {&col};
  str const* vals[] = {&val};
  if (!resolve(c, 1, cols, vals)) return {};
  return search_n(c, 1, max, skip, back);
}

std::vector<int> table::search_ids(str const& col, str const& val) const {
  condition c[1];
  str const* cols[] = {&col};
  str const* vals[] = {&val};
  if (!resolve(c, 1, cols, vals)) return {};
  return matching_ids(c, 1, 2147483647, 0, false);
}

std::set<int> table::search2(str const& c1, str const& v1, str const& c2, str const& v2, int max,
                             int skip, bool back) const {
  condition c[2];
  str const* cols[] = {&c1, &c2};
  str const* vals[] = {&v1, &v2};
  if (!resolve(c, 2, cols, vals)) return {};
  return search_n(c, 2, max, skip, back);
}

std::set<int> table::search3(str const& c1, str const& v1, str const& c2, str const& v2,
                             str const& c3, str const& v3, int max, int skip, bool back) const {
  condition c[3];
  str const* cols[] = {&c1, &c2, &c3};
  str const* vals[] = {&v1, &v2, &v3};
  if (!resolve(c, 3, cols, vals)) return {};
  return search_n(c, 3, max, skip, back);
}

std::set<int> table::list(int max, int skip, bool back) const {
  return search_n(nullptr, 0, max, skip, back);
}

std::set<int> table::search_not_equal(str const& col, str const& val) const {
  std::set<int> result;
  int p = column_index(col);
  if (p < 0) return result;
  for (auto const& [id, r] : rows) {
    if (cell(r.cells, p) != val.view()) result.insert(id);
  }
  return result;
}

std::set<int> table::search_from(str const& c1, str const& v1, str const& c2, str const& v2) const {
  std::set<int> result;
  int p1 = column_index(c1);
  int p2 = column_index(c2);
  if (p1 < 0 || p2 < 0) return result;
  auto ix = indexes.find(p1);
  if (ix != indexes.end()) {
    auto take = [&](int id) {
      auto rit = rows.find(id);
      if (rit != rows.end() && cell(rit->second.cells, p2) == v2.view()) result.insert(id);
    };
    // The empty value sorts first: from "" on is every entry.
    if (v1.empty()) {
      auto [lo, hi] = ix->second.matching(std::string_view());
      for (auto it = lo; it != hi; ++it) take(it.id());
    }
    auto const& by_value = ix->second.by_value;
    for (auto it = by_value.lower_bound(v1.view()); it != by_value.end(); ++it) {
      if (it->second > 0) {
        take(it->second);
        continue;
      }
      auto [lo, hi] = dbindex::walk(ix->second.run(static_cast<uint32_t>(-it->second)));
      for (auto at = lo; at != hi; ++at) take(at.id());
    }
    return result;
  }
  for (auto const& [id, r] : rows) {
    if (cell(r.cells, p1) >= v1.view() && cell(r.cells, p2) == v2.view()) result.insert(id);
  }
  return result;
}

void table::delete_rows_n(condition const* conds, int n) {
  auto ix = indexes.find(conds[0].position);
  if (ix != indexes.end()) {
    std::vector<int> ids;
    auto [lo, hi] = ix->second.matching(conds[0].bytes);
    for (auto it = lo; it != hi; ++it) {
      if (n > 1) {
        auto rit = rows.find(it.id());
        if (rit == rows.end() || !row_matches(rit->second, conds + 1, n - 1)) continue;
      }
      ids.push_back(it.id());
    }
    for (int id : ids) delete_row(id);
  } else {
    for (auto it = rows.begin(); it != rows.end();) {
      int id = it->first;
      bool match = row_matches(it->second, conds, n);
      ++it;
      if (match) {
        // The change callback may change the table: continue from the id.
        delete_row(id);
        it = rows.upper_bound(id);
      }
    }
  }
  check();
}

void table::delete_rows(str const& col, str const& val) {
  condition c[1];
  str const* cols[] = {&col};
  str const* vals[] = {&val};
  if (resolve(c, 1, cols, vals)) delete_rows_n(c, 1);
}

void table::delete_rows2(str const& c1, str const& v1, str const& c2, str const& v2) {
  condition c[2];
  str const* cols[] = {&c1, &c2};
  str const* vals[] = {&v1, &v2};
  if (resolve(c, 2, cols, vals)) delete_rows_n(c, 2);
}

}  // namespace vantrel
