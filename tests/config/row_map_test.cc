// The row map's pages: ids dense, sparse and far apart, walks both ways over
// gaps, erasing while walking, rows that keep their place, and every row
// built and destroyed once.

#include "config/internal/row_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace vantrel {
namespace {

// Counts the rows alive; each knows its id and fails a check when it is
// destroyed twice or read after its destruction.
struct counted {
  static inline int alive = 0;
  int id = 0;
  bool live = true;
  counted() { alive++; }
  ~counted() {
    EXPECT_TRUE(live) << id;
    live = false;
    alive--;
  }
  counted(counted const&) = delete;
  counted& operator=(counted const&) = delete;
};
using map = row_pages<counted>;

void put(map& m, int id) { m.emplace(id).id = id; }

// The ids walked forwards and backwards, each checked against its row.
std::vector<int> ids_ahead(map const& m) {
  std::vector<int> out;
  for (auto const& [id, r] : m) {
    EXPECT_EQ(r.id, id);
    out.push_back(id);
  }
  return out;
}
std::vector<int> ids_back(map const& m) {
  std::vector<int> out;
  for (auto it = m.rbegin(); it != m.rend(); ++it) out.push_back(it->first);
  return out;
}

// Every question the table asks, against the ordered map it replaced.
void expect_same(map const& m, std::map<int, int> const& model, std::vector<int> const& probes) {
  std::vector<int> keys;
  for (auto const& [id, v] : model) keys.push_back(id);
  EXPECT_EQ(ids_ahead(m), keys);
  std::reverse(keys.begin(), keys.end());
  EXPECT_EQ(ids_back(m), keys);
  EXPECT_EQ(m.size(), model.size());
  EXPECT_EQ(m.empty(), model.empty());
  for (int id : probes) {
    EXPECT_EQ(m.count(id), model.count(id)) << id;
    auto low = model.lower_bound(id);
    auto it = m.lower_bound(id);
    ASSERT_EQ(it == m.end(), low == model.end()) << id;
    if (low != model.end()) {
      EXPECT_EQ(it->first, low->first) << id;
    }
    auto high = model.upper_bound(id);
    auto up = m.upper_bound(id);
    ASSERT_EQ(up == m.end(), high == model.end()) << id;
    if (high != model.end()) {
      EXPECT_EQ(up->first, high->first) << id;
    }
    // The neighbours of a row, as next_id and prev_id step.
    auto found = m.find(id);
    if (found == m.end()) continue;
    auto next = std::next(found);
    auto model_next = std::next(model.find(id));
    EXPECT_EQ(next == m.end() ? 0 : next->first, model_next == model.end() ? 0 : model_next->first);
    if (found != m.begin()) {
      EXPECT_EQ((--found)->first, std::prev(model.find(id))->first);
    }
  }
}

TEST(row_map, ids_dense_sparse_and_far_apart_walk_in_order_both_ways) {
  struct layout {
    char const* name;
    std::vector<int> ids;
  };
  std::vector<int> dense;
  for (int id = 1; id <= 300; id++) dense.push_back(id);
  std::vector<int> mixed;
  std::mt19937 random(7);
  for (int k = 0; k < 400; k++) mixed.push_back(static_cast<int>(random() % 5000) + 1);
  mixed.push_back(999999999);
  layout const layouts[] = {
      {"dense", dense},
      // Both edges of pages, and the largest id.
      {"page edges", {1, 63, 64, 65, 127, 128, 191, 4095, 4096, 999999936, 999999999}},
      {"far beside small", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 900000000}},
      {"mixed", mixed},
  };
  for (layout const& l : layouts) {
    SCOPED_TRACE(l.name);
    map m;
    std::map<int, int> model;
    // Placed out of order too (files are read in listing order).
    std::vector<int> order = l.ids;
    std::shuffle(order.begin(), order.end(), random);
    for (int id : order) {
      if (model.count(id)) continue;
      put(m, id);
      model[id] = id;
    }
    std::vector<int> probes = {-5, 0, 1, 2, 11, 62, 63, 64, 899999999, 900000001, 999999999};
    probes.push_back(std::numeric_limits<int>::max());
    for (int id : l.ids) {
      probes.push_back(id);
      probes.push_back(id + 1);
      probes.push_back(id - 1);
    }
    expect_same(m, model, probes);
    // Half of them go, from both ends and the middle.
    int k = 0;
    for (auto it = model.begin(); it != model.end(); k++) {
      if (k % 2 == 0) {
        EXPECT_EQ(m.erase(it->first), 1u);
        it = model.erase(it);
      } else {
        ++it;
      }
    }
    EXPECT_EQ(m.erase(0), 0u);
    expect_same(m, model, probes);
    EXPECT_EQ(counted::alive, static_cast<int>(model.size()));
  }
  EXPECT_EQ(counted::alive, 0);
}

TEST(row_map, a_far_id_costs_one_page_and_one_step) {
  map m;
  for (int id = 1; id <= 10; id++) put(m, id);
  put(m, 900000000);
  EXPECT_EQ(m.page_count(), 2u);
  auto it = m.find(10);
  ++it;
  EXPECT_EQ(it->first, 900000000);
  --it;
  EXPECT_EQ(it->first, 10);
  EXPECT_EQ(m.rbegin()->first, 900000000);
  // Its page goes with it.
  EXPECT_EQ(m.erase(900000000), 1u);
  EXPECT_EQ(m.page_count(), 1u);
  EXPECT_EQ(m.rbegin()->first, 10);
}

// A table whose rows come and go for long keeps a few scattered survivors:
// a page thinned out gives its places back, down to about one a row, and
// fills up again as new rows come.
TEST(row_map, thinned_pages_give_their_places_back) {
  map m;
  for (int id = 1; id <= 64 * 100; id++) put(m, id);
  EXPECT_EQ(m.page_count(), 101u);
  EXPECT_LE(m.places_held(), 64u * 101);
  for (int id = 1; id <= 64 * 100; id++) {
    if (id % 64 != 5) m.erase(id);
  }
  EXPECT_EQ(m.size(), 100u);
  EXPECT_LE(m.places_held(), 2u * m.page_count());
  std::vector<int> left;
  for (int id = 5; id <= 64 * 100; id += 64) left.push_back(id);
  EXPECT_EQ(ids_ahead(m), left);
  // Filling one page again, below and above its survivor.
  for (int id = 64 * 7; id < 64 * 8; id++) {
    if (!m.count(id)) put(m, id);
  }
  EXPECT_EQ(m.find(64 * 7 + 5)->second.id, 64 * 7 + 5);
  EXPECT_EQ(m.lower_bound(64 * 7)->first, 64 * 7);
  EXPECT_EQ(std::prev(m.lower_bound(64 * 8))->first, 64 * 8 - 1);
  EXPECT_EQ(counted::alive, static_cast<int>(m.size()));
}

// The table's scan path deletes while it walks: the erased row's successor,
// or after a change the next id found again.
TEST(row_map, erasing_while_walking_leaves_the_rest_in_order) {
  map m;
  for (int id = 1; id <= 1000; id++) put(m, id);
  for (auto it = m.begin(); it != m.end();) {
    if (it->first % 3 != 0) {
      it = m.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<int> left;
  for (int id = 3; id <= 999; id += 3) left.push_back(id);
  EXPECT_EQ(ids_ahead(m), left);
  // As delete_rows continues after each removal.
  for (auto it = m.begin(); it != m.end();) {
    int const id = it->first;
    bool const match = id > 100 && id < 900;
    ++it;
    if (match) {
      m.erase(id);
      it = m.upper_bound(id);
    }
  }
  std::vector<int> ends;
  for (int id : left) {
    if (id <= 100 || id >= 900) ends.push_back(id);
  }
  EXPECT_EQ(ids_ahead(m), ends);
  std::reverse(ends.begin(), ends.end());
  EXPECT_EQ(ids_back(m), ends);
  // The emptied pages between went.
  EXPECT_EQ(m.page_count(), 4u);
  EXPECT_EQ(counted::alive, static_cast<int>(ends.size()));
  m.clear();
  EXPECT_EQ(counted::alive, 0);
  EXPECT_TRUE(m.begin() == m.end());
  EXPECT_TRUE(m.rbegin() == m.rend());
}

// Rows read from files are held by address while more rows are placed,
// before and after them, and while others go.
TEST(row_map, a_row_keeps_its_address_while_others_come_and_go) {
  map m;
  put(m, 5001);
  put(m, 70);
  counted* a = &m.find(5001)->second;
  counted* b = &m.find(70)->second;
  for (int id = 1; id <= 10000; id += 7) {
    if (!m.count(id)) put(m, id);
  }
  put(m, 999999999);
  for (int id = 1; id <= 10000; id += 14) m.erase(id);
  ASSERT_EQ(m.count(5001) + m.count(70), 2u);
  EXPECT_EQ(&m.find(5001)->second, a);
  EXPECT_EQ(&m.find(70)->second, b);
  EXPECT_EQ(a->id, 5001);
  EXPECT_EQ(b->id, 70);
}

}  // namespace
}  // namespace vantrel
