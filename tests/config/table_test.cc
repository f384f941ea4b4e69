// Tables in memory: ids, values, dirty flags, the change callback, column
// declarations, the two text forms, and the queries on both paths.

#include "config/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config_test_util.h"
#include "foundation/format.h"

namespace vantrel {
namespace {

using testing_config::ctrl_lock;
using testing_config::logged;
using testing_config::s;
using testing_config::start_log_capture;

// Records change callbacks with whether the row still existed.
struct callback_log {
  static inline table* watched = nullptr;
  static inline std::vector<std::pair<int, bool>> calls;
  static void record(str const&, int id) { calls.push_back({id, watched && watched->has_row(id)}); }
};

std::vector<int> ids(std::set<int> const& set) { return {set.begin(), set.end()}; }

class table_basics : public ::testing::Test {
 protected:
  ctrl_lock lock;
};

TEST_F(table_basics, new_table_and_ids) {
  table t(false);
  EXPECT_EQ(t.get_index(), 1);
  EXPECT_EQ(t.size(), 0);
  EXPECT_EQ(t.first_id(), 0);
  EXPECT_EQ(t.last_id(), 0);
  t.add_column("a", false, false);
  EXPECT_EQ(t.create_row(false), 1);
  EXPECT_EQ(t.create_row(false), 2);
  // A set on a missing row above the next id creates it and moves the next id.
  t.set(7, "a", "x");
  EXPECT_TRUE(t.row_dirty(7));
  EXPECT_EQ(t.get_index(), 8);
  EXPECT_EQ(t.create_row(false), 8);
  EXPECT_EQ(t.prev_id(1), 0);
  EXPECT_EQ(t.next_id(8), 0);
  EXPECT_EQ(t.next_id(2), 7);
  EXPECT_EQ(t.prev_id(7), 2);
  EXPECT_EQ(t.next_id(5), 0);
  EXPECT_EQ(t.prev_id(5), 0);
  // Deleting the highest row does not free its id; clearing restarts at 1.
  t.delete_row(8);
  EXPECT_EQ(t.create_row(false), 9);
  t.clear();
  EXPECT_EQ(t.size(), 0);
  EXPECT_EQ(t.create_row(false), 1);
}

TEST_F(table_basics, row_ids_out_of_range_are_refused) {
  table t(false);
  t.add_column("a", false, false);
  start_log_capture();
  for (int id : {-1, -100, table_max_row_id + 1}) {
    t.set(id, "a", "x");
    EXPECT_FALSE(t.has_row(id)) << id;
  }
  EXPECT_TRUE(logged("out of range"));
  EXPECT_EQ(t.size(), 0);
  EXPECT_EQ(t.get_index(), 1);
  t.set(table_max_row_id, "a", "x");
  EXPECT_TRUE(t.has_row(table_max_row_id));
  // The id space is used up: no row, no wrap-around.
  EXPECT_EQ(t.create_row(false), 0);
}

TEST_F(table_basics, set_that_changes_nothing) {
  table t(false);
  t.add_column("a", false, false);
  start_log_capture();
  t.set(0, "a", "x");
  t.set(1, "nope", "x");
  EXPECT_EQ(t.size(), 0);
  EXPECT_TRUE(testing_config::logged_messages().empty());

  table d(false);
  d.add_column("a", false, false);
  d.dont_create();
  d.set(3, "a", "x");
  EXPECT_EQ(d.size(), 0);
  EXPECT_TRUE(logged("Writing to row that does not exist, ignoring request"));
}

// The change stamp moves with every change of what the rows hold, and
// only then; stamps of two tables never meet, so a cache keyed by them
// cannot take one table's change for another's.
TEST_F(table_basics, change_stamp_follows_every_change) {
  table t(false);
  table other(false);
  t.add_column("a", true, false);
  other.add_column("a", false, false);
  int id = 0;
  struct step {
    char const* what;
    std::function<void()> act;
    bool moves;
  };
  step const steps[] = {
      {"new row", [&] { id = t.create_row(false); }, true},
      {"new value", [&] { t.set(id, "a", "x"); }, true},
      {"same value", [&] { t.set(id, "a", "x", true); }, false},
      {"unknown column", [&] { t.set(id, "nope", "y"); }, false},
      {"row made by a set", [&] { t.set(7, "a", "y"); }, true},
      {"emptied value", [&] { t.set(7, "a", ""); }, true},
      {"removed row", [&] { t.delete_row(7); }, true},
      {"missing row removed", [&] { t.delete_row(7); }, false},
      {"another table", [&] { other.set(other.create_row(false), "a", "z"); }, false},
      {"cleared", [&] { t.clear(); }, true},
  };
  for (step const& st : steps) {
    uint64_t const before = t.change_stamp();
    st.act();
    EXPECT_EQ(t.change_stamp() != before, st.moves) << st.what;
  }
  EXPECT_NE(t.change_stamp(), other.change_stamp());
}

TEST_F(table_basics, dirty_flags) {
  table t(false);
  t.add_column("a", false, false);
  t.set(1, "a", "");
  EXPECT_TRUE(t.has_row(1));
  EXPECT_FALSE(t.row_dirty(1));
  t.set(1, "a", "");
  EXPECT_FALSE(t.row_dirty(1));
  t.set(1, "a", "v");
  EXPECT_TRUE(t.row_dirty(1));
  t.set(2, "a", "v");
  EXPECT_TRUE(t.row_dirty(2));
  t.clear_row(2);
  EXPECT_EQ(s(t.get(2, "a")), "");
  EXPECT_TRUE(t.row_dirty(2));
}

TEST_F(table_basics, values_and_rows) {
  table t(false);
  t.add_column("b", false, false);
  t.add_column("a", false, false);
  EXPECT_EQ(t.column_index("b"), 0);
  EXPECT_EQ(t.column_index("a"), 1);
  EXPECT_EQ(t.column_index("c"), -1);
  std::vector<str> names = t.column_names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(s(names[0]), "a");
  int id = t.create_row(false);
  EXPECT_EQ(s(t.get(id, "a")), "");
  EXPECT_EQ(s(t.get(id, "zz")), "");
  std::map<str, str> in{{"a", "1"}, {"b", "2"}, {"nope", "3"}};
  t.set_row(id, in);
  std::map<str, str> out;
  t.get_row(id, out);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(s(out["a"]), "1");
  EXPECT_EQ(s(out["b"]), "2");
  t.get_row(99, out);
  EXPECT_TRUE(out.empty());
  // A column added later is empty in every row and indexed under "".
  t.add_column("c", true, false);
  EXPECT_EQ(s(t.get(id, "c")), "");
  EXPECT_EQ(t.find("c", ""), id);
  // Re-declaring changes the flags and the index, not the position or values.
  t.add_column("a", true, true);
  EXPECT_EQ(t.column_index("a"), 1);
  EXPECT_TRUE(t.is_encrypted("a"));
  EXPECT_TRUE(t.is_indexed("a"));
  EXPECT_EQ(s(t.get(id, "a")), "1");
  t.add_column("a", false, false);
  EXPECT_FALSE(t.is_indexed("a"));
  EXPECT_FALSE(t.is_encrypted("a"));
  t.add_column("", true, true);
  EXPECT_EQ(t.column_count(), 3);
}

// A value read from a row is the caller's own: it stays as read when the
// row's values are replaced (the row's packed bytes move to new memory) and
// when the row is gone, for short values and for rows longer than the
// pool's pieces.
TEST_F(table_basics, values_read_outlive_their_rows_changes) {
  table t(false);
  t.add_column("a", true, false);
  t.add_column("b", false, false);
  std::string const long_value(1000, 'x');
  int const id = t.create_row(false);
  t.set(id, "a", "first");
  t.set(id, "b", str(long_value));
  str const a = t.get(id, "a");
  str const b = t.get(id, "b");
  std::map<str, str> row;
  t.get_row(id, row);
  t.set(id, "a", "second");
  t.set(id, "b", "");
  EXPECT_EQ(s(t.get(id, "a")), "second");
  EXPECT_EQ(t.find("a", "second"), id);
  t.delete_row(id);
  EXPECT_EQ(s(a), "first");
  EXPECT_EQ(s(b), long_value);
  EXPECT_EQ(s(row["a"]), "first");
  EXPECT_EQ(s(row["b"]), long_value);
}
// Every column is found by its name, as a text or a literal, also after
// enough columns that the lookup grows several times; a name that only
// shares a prefix or a hash slot with another is not taken for it.
TEST_F(table_basics, columns_are_found_among_many) {
  table t(false);
  for (int i = 0; i < 70; i++) t.add_column(str_format("c%d", str::arg_int(i)), false, false);
  int const id = t.create_row(false);
  for (int i = 0; i < 70; i++) {
    str const name = str_format("c%d", str::arg_int(i));
    ASSERT_EQ(t.column_index(name), i) << s(name);
    t.set(id, std::string(name.view()).c_str(), str_format("v%d", str::arg_int(i)));
  }
  for (int i = 0; i < 70; i++) {
    str const name = str_format("c%d", str::arg_int(i));
    EXPECT_EQ(s(t.get(id, name)), s(str_format("v%d", str::arg_int(i))));
    EXPECT_EQ(s(t.get(id, std::string(name.view()).c_str())), s(t.get(id, name)));
  }
  for (char const* absent : {"c", "c70", "c1 ", "C1", ""}) {
    EXPECT_EQ(t.column_index(absent), -1) << absent;
    EXPECT_EQ(s(t.get(id, absent)), "") << absent;
    t.set(id, absent, "x");
  }
  EXPECT_EQ(t.column_count(), 70);
}

TEST_F(table_basics, change_callback) {
  // A persistent table without a name writes no file but notifies.
  table t(true);
  t.add_column("a", false, false);
  t.set_change_callback(&callback_log::record);
  callback_log::watched = &t;
  callback_log::calls.clear();
  int a = t.create_row(true);
  int b = t.create_row(false);
  t.set(b, "a", "x", true, true);
  t.set(b, "a", "y", true, false);  // notify only with write-now and notify
  t.set(b, "a", "z", false, true);
  t.delete_row(42);                 // not a row: no call
  t.write_row(b, true);             // not dirty after... still notifies
  t.write_row(0, true);
  EXPECT_EQ(callback_log::calls,
            (std::vector<std::pair<int, bool>>{{a, true}, {b, true}, {b, true}}));
  callback_log::calls.clear();
  t.set(5, "a", "q");
  t.clear();
  EXPECT_EQ(callback_log::calls,
            (std::vector<std::pair<int, bool>>{{a, false}, {b, false}, {5, false}}));

  table m(false);
  m.add_column("a", false, false);
  m.set_change_callback(&callback_log::record);
  callback_log::calls.clear();
  int c = m.create_row(true);
  m.set(c, "a", "x", true, true);
  m.delete_row(c);
  EXPECT_TRUE(callback_log::calls.empty());
}

TEST_F(table_basics, serialize_and_memory_info) {
  table t(false);
  EXPECT_EQ(s(t.serialize()), "<DeleteTable table=\"\"/>");
  read_table(t, "tb", 0, 0);
  t.add_column("v", true, false);
  t.add_column("k", false, true);
  EXPECT_EQ(s(t.serialize()), "<DeleteTable table=\"tb\"/>");
  t.set(2, "v", "a<b&\"c\"");
  t.set(2, "k", "secret");
  t.set(1, "k", "");
  EXPECT_EQ(s(t.serialize()),
            "<DeleteTable table=\"tb\"/>"
            "<SetEntry table=\"tb\" row=\"1\"><Column name=\"k\"></Column>"
            "<Column name=\"v\"></Column></SetEntry>"
            "<SetEntry table=\"tb\" row=\"2\"><Column name=\"k\">secret</Column>"
            "<Column name=\"v\">a&lt;b&amp;&quot;c&quot;</Column></SetEntry>");
  EXPECT_EQ(s(t.memory_info()), "idx=3 size=2 col=2 2 2");
}

// ---- queries ------------------------------------------------------------------

// Two tables with the same rows; column "v" is indexed only in the first.
// Row 2 is set again after the others, so in the index it comes after 5.
class table_queries : public ::testing::Test {
 protected:
  table_queries() {
    for (table* t : {&indexed, &plain}) {
      t->add_column("v", t == &indexed, false);
      t->add_column("w", false, false);
      char const* v[] = {"", "a", "a", "b", "a", "a", "c", "a"};
      char const* w[] = {"", "x", "y", "x", "y", "x", "x", "x"};
      for (int id = 1; id <= 6; id++) {
        t->set(id, "v", v[id]);
        t->set(id, "w", w[id]);
      }
      t->set(2, "v", "a");
    }
  }
  ctrl_lock lock;
  table indexed{false};
  table plain{false};
};

TEST_F(table_queries, find_first_last_and_walks) {
  EXPECT_EQ(indexed.find("v", "a"), 1);
  EXPECT_EQ(plain.find("v", "a"), 1);
  EXPECT_EQ(indexed.find_last("v", "a"), 2);
  EXPECT_EQ(plain.find_last("v", "a"), 5);
  EXPECT_EQ(indexed.find2("v", "a", "w", "y"), 4);
  EXPECT_EQ(plain.find2("v", "a", "w", "y"), 2);
  EXPECT_EQ(indexed.find_last2("v", "a", "w", "y"), 2);
  EXPECT_EQ(plain.find_last2("v", "a", "w", "y"), 4);
  EXPECT_EQ(indexed.find3("v", "a", "w", "x", "v", "a"), 1);
  EXPECT_EQ(indexed.find("v", "zz"), 0);
  // Storing the same value again moves the row behind the others.
  indexed.set(1, "v", "a");
  plain.set(1, "v", "a");
  EXPECT_EQ(indexed.find("v", "a"), 4);
  EXPECT_EQ(plain.find("v", "a"), 1);

  auto walk = [](table const& t, bool forward) {
    std::vector<int> seen;
    int id = forward ? t.find_first("v", "a") : t.find_last("v", "a");
    for (int guard = 0; id != 0 && guard < 20; guard++) {
      seen.push_back(id);
      id = forward ? t.next_same(id, "v") : t.prev_same(id, "v");
    }
    return seen;
  };
  EXPECT_EQ(walk(indexed, true), (std::vector<int>{4, 5, 2, 1}));
  EXPECT_EQ(walk(indexed, false), (std::vector<int>{1, 2, 5, 4}));
  EXPECT_EQ(walk(plain, true), (std::vector<int>{1, 2, 4, 5}));
  EXPECT_EQ(walk(plain, false), (std::vector<int>{5, 4, 2, 1}));
  for (table* t : {&indexed, &plain}) {
    EXPECT_EQ(t->next_same(99, "v"), 0);
    EXPECT_EQ(t->next_same(1, "nope"), 0);
  }
}

// Setting another column moves a row's cells to a new buffer: its index
// entries then view the new bytes and keep their places among equal values,
// while the old buffers are freed and their memory used again.
TEST_F(table_queries, entries_follow_their_cells_and_keep_their_places) {
  for (int round = 0; round < 50; round++) {
    for (int id : {1, 2, 4, 5, 3}) {
      indexed.set(id, "w", str(std::string(static_cast<size_t>(1 + (round * 7 + id) % 40), 'q')));
    }
    std::string noise(64, static_cast<char>('A' + round % 26));
    indexed.set(6, "w", str(noise));
  }
  EXPECT_EQ(ids(indexed.search("v", "a", 2147483647, 0, false)), (std::vector<int>{1, 2, 4, 5}));
  int id = indexed.find_first("v", "a");
  std::vector<int> order;
  for (int guard = 0; id != 0 && guard < 20; guard++, id = indexed.next_same(id, "v"))
    order.push_back(id);
  EXPECT_EQ(order, (std::vector<int>{1, 4, 5, 2}));
  EXPECT_EQ(indexed.find("v", "b"), 3);
  EXPECT_EQ(indexed.find("v", "c"), 6);
  EXPECT_EQ(indexed.count("v", "a"), 4);
}

TEST_F(table_queries, empty_text_is_an_ordinary_value) {
  for (table* t : {&indexed, &plain}) {
    int id = t->create_row(false);
    EXPECT_EQ(t->find("v", ""), id);
    EXPECT_EQ(t->count("v", ""), 1);
    EXPECT_EQ(ids(t->search_not_equal("v", "")), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  }
}

// The empty value is counted without a walk of the index: the count follows
// every change that adds, moves or takes away an empty value.
TEST_F(table_queries, count_of_the_empty_value_follows_every_change) {
  struct step {
    char const* what;
    std::function<void(table&)> change;
  };
  std::vector<step> const steps = {
      {"new rows", [](table& t) {
         (void)t.create_row(false);
         (void)t.create_row(false);
       }},
      {"a value set", [](table& t) { t.set(7, "v", "q"); }},
      {"a value emptied", [](table& t) { t.set(1, "v", ""); }},
      {"a row deleted", [](table& t) { t.delete_row(8); }},
      {"another column set", [](table& t) { t.set(1, "w", "z"); }},
      {"a row cleared", [](table& t) { t.clear_row(2); }},
  };
  for (step const& st : steps) {
    SCOPED_TRACE(st.what);
    for (table* t : {&indexed, &plain}) st.change(*t);
    EXPECT_EQ(indexed.count("v", ""), plain.count("v", ""));
  }
  EXPECT_GE(indexed.count("v", ""), 2);
}

TEST_F(table_queries, limited_searches) {
  struct search_case {
    int max, skip;
    bool back;
    std::vector<int> indexed_result, plain_result;
  };
  // Matches of v = a: index order 1 4 5 2, id order 1 2 4 5.
  search_case const cases[] = {
      {2147483647, 0, false, {1, 2, 4, 5}, {1, 2, 4, 5}},
      {0, 0, false, {}, {}},
      {-1, 0, true, {}, {}},
      {1, 0, true, {5}, {5}},
      {2, 0, false, {1, 4}, {1, 2}},
      {2, 1, false, {4, 5}, {2, 4}},
      {3, 2, false, {2, 5}, {4, 5}},
      {2, 1, true, {2, 4}, {2, 4}},
      {9, 9, false, {}, {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << c.max << " skip " << c.skip << " back " << c.back);
    EXPECT_EQ(ids(indexed.search("v", "a", c.max, c.skip, c.back)), c.indexed_result);
    EXPECT_EQ(ids(plain.search("v", "a", c.max, c.skip, c.back)), c.plain_result);
  }
  EXPECT_EQ(ids(indexed.search2("v", "a", "w", "x", 2, 0, false)), (std::vector<int>{1, 5}));
  EXPECT_EQ(ids(indexed.search3("v", "a", "w", "x", "v", "a", 9, 0, true)),
            (std::vector<int>{1, 5}));
  // search_ids: every match in id order, whichever path the search takes.
  for (table* t : {&indexed, &plain}) {
    EXPECT_EQ(t->search_ids("v", "a"), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(t->search_ids("v", "none"), std::vector<int>{});
    EXPECT_EQ(t->search_ids("no such column", "a"), std::vector<int>{});
  }
  EXPECT_EQ(ids(indexed.list(2147483647, 0, false)), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ids(indexed.list(2, 1, true)), (std::vector<int>{4, 5}));
  EXPECT_EQ(indexed.count("v", "a"), 4);
  EXPECT_EQ(plain.count("v", "a", "w", "x"), 2);
}

// Queries whose later condition has the narrower index (an account's alias
// by domain and name) read that index instead of walking the first
// condition's entries, and give the same answers as the first condition's
// path: tables with the same rows, the second column indexed or not.
TEST(table_narrow_queries, a_narrower_later_index_gives_the_first_paths_answers) {
  ctrl_lock lock;
  for (bool first_indexed : {true, false}) {
    SCOPED_TRACE(first_indexed ? "first column indexed" : "first column scanned");
    table narrow{false};
    table reference{false};
    for (table* t : {&narrow, &reference}) {
      t->add_column("d", first_indexed, false);
      t->add_column("n", t == &narrow, false);
      t->add_column("w", false, false);
      for (int id = 1; id <= 300; id++) {
        t->set(id, "d", str_format("d%d", str::arg_int(id % 3)));
        t->set(id, "n", str_format("n%d", str::arg_int(id % 50)));
        t->set(id, "w", id % 7 == 0 ? "x" : "y");
      }
      // Rows set again move behind their equals in the index of d.
      for (int id : {3, 153, 6, 255}) t->set(id, "d", str_format("d%d", str::arg_int(id % 3)));
    }
    for (char const* d : {"d0", "d1", "d9"}) {
      for (char const* n : {"n3", "n6", "n7", "n49", "n99"}) {
        SCOPED_TRACE(std::string(d) + " " + n);
        EXPECT_EQ(narrow.find2("d", d, "n", n), reference.find2("d", d, "n", n));
        EXPECT_EQ(narrow.find_last2("d", d, "n", n), reference.find_last2("d", d, "n", n));
        EXPECT_EQ(narrow.find3("d", d, "n", n, "w", "y"), reference.find3("d", d, "n", n, "w", "y"));
        EXPECT_EQ(narrow.count("d", d, "n", n), reference.count("d", d, "n", n));
        for (auto [max, skip] : {std::pair{2147483647, 0}, {1, 0}, {2, 1}, {0, 0}}) {
          EXPECT_EQ(ids(narrow.search2("d", d, "n", n, max, skip, false)),
                    ids(reference.search2("d", d, "n", n, max, skip, false)))
              << max << " " << skip;
        }
      }
    }
  }
}

TEST_F(table_queries, prefix_and_from) {
  for (table* t : {&indexed, &plain}) {
    t->set(3, "w", "xyz");
    EXPECT_EQ(t->exists_prefix("v", "b", "w", "xy"), 1);
    EXPECT_EQ(t->exists_prefix("v", "b", "w", "xyzz"), 0);
    EXPECT_EQ(t->exists_prefix("v", "b", "w", ""), 1);
    EXPECT_EQ(t->exists_prefix("v", "q", "w", ""), 0);
    EXPECT_EQ(ids(t->search_from("v", "b", "w", "x")), (std::vector<int>{6}));
    EXPECT_EQ(ids(t->search_from("v", "", "w", "x")), (std::vector<int>{1, 5, 6}));
  }
}

TEST_F(table_queries, undeclared_columns_give_empty_answers) {
  for (table* t : {&indexed, &plain}) {
    EXPECT_EQ(t->find("nope", "a"), 0);
    EXPECT_EQ(t->find2("v", "a", "nope", "x"), 0);
    EXPECT_EQ(t->count("nope", ""), 0);
    EXPECT_EQ(t->exists_prefix("v", "a", "nope", ""), 0);
    EXPECT_TRUE(t->search("nope", "a", 9, 0, false).empty());
    EXPECT_TRUE(t->search_not_equal("nope", "a").empty());
    EXPECT_TRUE(t->search_from("v", "", "nope", "").empty());
    t->delete_rows("nope", "a");
    EXPECT_EQ(t->size(), 6);
  }
}

// A row made with its values holds what a new row and one set per value
// would: the same cells, the same places in the indexes (behind the equal
// values) and the dirty flag.
TEST_F(table_queries, a_row_made_with_its_values_equals_one_set_by_set) {
  for (table* t : {&indexed, &plain}) {
    int const by_sets = t->create_row(false);
    t->set(by_sets, "v", "a");
    t->set(by_sets, "w", "z");
    int const at_once = t->create_row_with(
        {{"w", "first"}, {"v", "a"}, {"nope", "x"}, {"w", "z"}}, false);
    ASSERT_EQ(at_once, by_sets + 1);
    EXPECT_EQ(s(t->get(at_once, "v")), "a");
    EXPECT_EQ(s(t->get(at_once, "w")), "z");
    EXPECT_TRUE(t->row_dirty(at_once));
    EXPECT_EQ(t->find_last("v", "a"), at_once);
    EXPECT_EQ(t->find_last2("v", "a", "w", "z"), at_once);
    EXPECT_EQ(t->count("w", "z"), 2);
    // A row made with no values at all, or only empty ones, is an empty row
    // that the empty value's index finds.
    int const empty = t->create_row_with({{"v", ""}}, false);
    EXPECT_FALSE(t->row_dirty(empty));
    EXPECT_EQ(t->find_last("v", ""), empty);
    EXPECT_EQ(t->count("v", ""), 1);
  }
  EXPECT_EQ(ids(indexed.search("v", "a", 2147483647, 0, false)),
            ids(plain.search("v", "a", 2147483647, 0, false)));
  int id = indexed.find_first("v", "a");
  std::vector<int> order;
  for (int guard = 0; id != 0 && guard < 20; guard++, id = indexed.next_same(id, "v"))
    order.push_back(id);
  EXPECT_EQ(order, (std::vector<int>{1, 4, 5, 2, 7, 8}));
}

// An index puts a new entry at the end or just behind the empty values
// without a search: against a model of every value's entries in the order
// they entered, rows made, moved, changed in another column and removed in
// a mixed order keep every value's walk right, whether the new value is the
// largest, the smallest, empty or in between, and also when the first
// entry with a value goes away.
TEST(table_index_order, entries_keep_value_and_entry_order_under_mixed_changes) {
  ctrl_lock lock;
  table t(false);
  t.add_column("v", true, false);
  t.add_column("w", false, false);
  char const* const values[] = {"", "", "a", "b", "m", "m", "z", "zz", "0"};
  std::map<std::string, std::vector<int>> model;
  std::vector<int> live;
  unsigned seed = 12345;
  auto next = [&](unsigned bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  auto take_out = [&](int id) {
    for (auto& [v, list] : model) std::erase(list, id);
  };
  auto check = [&](int step) {
    for (auto const& [v, list] : model) {
      SCOPED_TRACE(testing::Message() << "step " << step << " value '" << v << "'");
      std::vector<int> forward;
      for (int id = t.find_first("v", str(v)); id != 0 && forward.size() <= live.size();
           id = t.next_same(id, "v"))
        forward.push_back(id);
      ASSERT_EQ(forward, list);
      ASSERT_EQ(t.find_last("v", str(v)), list.empty() ? 0 : list.back());
      ASSERT_EQ(t.count("v", str(v)), static_cast<int>(list.size()));
    }
  };
  for (int step = 0; step < 1500; step++) {
    unsigned const what = live.empty() ? 0 : next(10);
    std::string const v = values[next(std::size(values))];
    if (what < 4) {
      int const id = what < 2 ? t.create_row_with({{"v", str(v)}, {"w", "x"}}, false)
                              : t.create_row(false);
      ASSERT_NE(id, 0);
      if (what >= 2) t.set(id, "v", str(v));
      live.push_back(id);
      model[v].push_back(id);
    } else {
      int const id = live[next(static_cast<unsigned>(live.size()))];
      if (what < 7) {
        // Storing a value, even the same one, puts the row behind its equals.
        t.set(id, "v", str(v));
        take_out(id);
        model[v].push_back(id);
      } else if (what < 9) {
        t.set(id, "w", str(std::string(1 + next(30), 'q')));
      } else {
        t.delete_row(id);
        take_out(id);
        std::erase(live, id);
      }
    }
    check(step);
  }
}

// The entries of a value many rows share (the empty one and another) keep
// the order they entered through mass removals from their start, middle and
// end (which drop and renumber them), rows coming back to the value and rows
// leaving it: walks both ways, a limited search (which takes the first
// entries), the walk from the value on, a search of two conditions and the
// count follow a model.
TEST(table_index_order, shared_values_keep_their_entry_order_through_mass_removals) {
  for (std::string const shared : {"", "s"}) {
    SCOPED_TRACE(testing::Message() << "value '" << shared << "'");
    ctrl_lock lock;
    table t(false);
    t.add_column("v", true, false);
    t.add_column("w", true, false);
    std::vector<int> model;  // rows of the shared value, in entry order
    std::set<int> all;
    for (int k = 0; k < 600; k++) {
      int const id = k % 2 ? t.create_row_with({{"v", str(shared)}, {"w", "x"}}, false)
                           : t.create_row_with({{"v", "a"}, {"w", "x"}}, false);
      ASSERT_NE(id, 0);
      all.insert(id);
      if (k % 2) {
        model.push_back(id);
      } else if (k % 4 == 0) {
        t.set(id, "v", str(shared));
        model.push_back(id);
      }
    }
    unsigned seed = 777;
    auto next = [&](unsigned bound) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % bound;
    };
    str const value(shared);
    auto check = [&](int step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      std::vector<int> forward;
      for (int id = t.find("v", value); id != 0 && forward.size() <= all.size(); id = t.next_same(id, "v"))
        forward.push_back(id);
      ASSERT_EQ(forward, model);
      std::vector<int> backward;
      for (int id = t.find_last("v", value); id != 0 && backward.size() <= all.size();
           id = t.prev_same(id, "v"))
        backward.insert(backward.begin(), id);
      ASSERT_EQ(backward, model);
      ASSERT_EQ(t.count("v", value), static_cast<int>(model.size()));
      size_t const skip = std::min<size_t>(3, model.size());
      size_t const end = std::min<size_t>(skip + 5, model.size());
      std::set<int> const limited(model.begin() + static_cast<long>(skip),
                                  model.begin() + static_cast<long>(end));
      ASSERT_EQ(t.search("v", value, 5, 3, false), limited);
      // From "" on is every row; from "s" on the rows of "s" ("a" and "b"
      // sort before it).
      ASSERT_EQ(t.search_from("v", value, "w", "x"),
                shared.empty() ? all : std::set<int>(model.begin(), model.end()));
      std::set<int> const members(model.begin(), model.end());
      ASSERT_EQ(t.search2("v", value, "w", "x", 100000, 0, false), members);
      // Walked by w, whose entries are in id order.
      std::vector<int> const by_id(members.begin(), members.end());
      ASSERT_EQ(t.search2("w", "x", "v", value, 5, 3, false),
                std::set<int>(by_id.begin() + static_cast<long>(skip),
                              by_id.begin() + static_cast<long>(end)));
      std::vector<int> const ids = t.search_ids("v", value);
      ASSERT_EQ(std::set<int>(ids.begin(), ids.end()), members);
      ASSERT_EQ(ids.size(), members.size());
    };
    check(0);
    for (int step = 1; step <= 60; step++) {
      for (int k = 0; k < 8 && !model.empty(); k++) {
        // Mostly from anywhere, else from the start or the end.
        unsigned const where = next(4);
        size_t const at = where == 0   ? 0
                          : where == 3 ? model.size() - 1
                                       : next(static_cast<unsigned>(model.size()));
        int const id = model[at];
        model.erase(model.begin() + static_cast<long>(at));
        if (next(3) == 0) {
          t.delete_row(id);
          all.erase(id);
        } else {
          t.set(id, "v", "b");
        }
      }
      if (step % 5 == 0) {
        // A row of another value comes back to the shared one, behind the
        // others.
        for (int id : all) {
          if (std::find(model.begin(), model.end(), id) == model.end()) {
            t.set(id, "v", value);
            model.push_back(id);
            break;
          }
        }
      }
      check(step);
    }
  }
}

// A value's entries go from one row to two (its tree entry becomes a run),
// back to one and none, and come again: every walk sees the entries in the
// order they entered, and other values around it keep theirs.
TEST(table_index_order, a_value_goes_from_one_row_to_many_and_back) {
  ctrl_lock lock;
  table t(false);
  t.add_column("v", true, false);
  int const lower = t.create_row_with({{"v", "a"}}, false);
  int const a = t.create_row_with({{"v", "m"}}, false);
  int const upper = t.create_row_with({{"v", "z"}}, false);
  auto walk = [&](str const& value) {
    std::vector<int> ids;
    for (int id = t.find("v", value); id != 0 && ids.size() < 10; id = t.next_same(id, "v")) ids.push_back(id);
    std::vector<int> back;
    for (int id = t.find_last("v", value); id != 0 && back.size() < 10; id = t.prev_same(id, "v"))
      back.insert(back.begin(), id);
    EXPECT_EQ(ids, back);
    EXPECT_EQ(t.count("v", value), static_cast<int>(ids.size()));
    return ids;
  };
  EXPECT_EQ(walk("m"), (std::vector<int>{a}));
  int const b = t.create_row_with({{"v", "m"}}, false);
  int const c = t.create_row_with({{"v", "m"}}, false);
  EXPECT_EQ(walk("m"), (std::vector<int>{a, b, c}));
  // The first row's value changes and comes back: it is the last now.
  t.set(a, "v", "n");
  t.set(a, "v", "m");
  EXPECT_EQ(walk("m"), (std::vector<int>{b, c, a}));
  t.delete_row(b);
  t.set(c, "v", "a");
  EXPECT_EQ(walk("m"), (std::vector<int>{a}));
  EXPECT_EQ(walk("a"), (std::vector<int>{lower, c}));
  t.set(a, "v", "");
  EXPECT_EQ(walk("m"), (std::vector<int>{}));
  EXPECT_EQ(t.find("v", "m"), 0);
  int const d = t.create_row_with({{"v", "m"}}, false);
  int const e = t.create_row_with({{"v", "m"}}, false);
  EXPECT_EQ(walk("m"), (std::vector<int>{d, e}));
  EXPECT_EQ(walk("z"), (std::vector<int>{upper}));
  EXPECT_EQ(t.search_from("v", "m", "v", "m"), (std::set<int>{d, e}));
  EXPECT_EQ(t.search("v", "m", 1, 1, false), (std::set<int>{e}));
  // Another indexed column read after the change of a row in a run: its
  // key is the run's own copy, the row's cells may move.
  t.add_column("w", true, false);
  t.set(d, "w", "long enough to move the row's cells somewhere else");
  EXPECT_EQ(walk("m"), (std::vector<int>{d, e}));
}

// A run of empty values emptied from its start, then from its end, takes
// new entries and walks them.
TEST(table_index_order, empty_values_after_all_left_from_both_ends) {
  ctrl_lock lock;
  table t(false);
  t.add_column("v", true, false);
  int const a = t.create_row(false);
  int const b = t.create_row(false);
  int const c = t.create_row(false);
  t.set(b, "v", "x");
  t.set(a, "v", "x");
  t.delete_row(c);
  EXPECT_EQ(t.find("v", ""), 0);
  EXPECT_EQ(t.count("v", ""), 0);
  int const d = t.create_row(false);
  t.set(b, "v", "");
  EXPECT_EQ(t.find("v", ""), d);
  EXPECT_EQ(t.next_same(d, "v"), b);
  EXPECT_EQ(t.next_same(b, "v"), 0);
  EXPECT_EQ(t.find_last("v", ""), b);
  EXPECT_EQ(t.prev_same(b, "v"), d);
  EXPECT_EQ(t.prev_same(d, "v"), 0);
  EXPECT_EQ(t.search("v", "", 10, 0, false), (std::set<int>{b, d}));
  EXPECT_EQ(t.find("v", "x"), a);
}

// An index orders its values as their bytes do (unsigned) also where its
// entries decide by their first eight bytes: values alike in those and
// different after them, prefixes, bytes of 0 and above 127. Every value is
// found, and the rows from a value on (an index walk from its place) are
// those whose bytes are not smaller.
TEST(table_index_order, values_compare_as_their_bytes_beyond_the_first_eight) {
  ctrl_lock lock;
  table t(false);
  t.add_column("v", true, false);
  t.add_column("w", false, false);
  std::vector<std::string> const values = {
      "abcdefgh1", "abcdefgh",  "abcdefgh0", "abcdefg",         std::string("a\0b", 3),
      "a",         "\xff",     "\x80a",    "abcdefgh0\xff",   "abcdefgi",
      "b",         "abcdefgh0", "",          std::string("abcdefgh\0", 9)};
  std::vector<std::pair<std::string, int>> rows;
  for (std::string const& v : values) {
    int const id = t.create_row_with({{"v", str(v)}, {"w", "x"}}, false);
    ASSERT_NE(id, 0);
    rows.push_back({v, id});
  }
  for (auto const& [v, id] : rows) {
    SCOPED_TRACE(testing::Message() << "value of row " << id);
    int expected_count = 0;
    std::set<int> from;
    for (auto const& [other, other_id] : rows) {
      expected_count += other == v;
      if (other >= v) from.insert(other_id);
    }
    EXPECT_EQ(t.count("v", str(v)), expected_count);
    EXPECT_EQ(t.lowest_id("v", str(v)), t.find("v", str(v)));
    EXPECT_EQ(s(t.get(t.find("v", str(v)), "v")), v);
    EXPECT_EQ(t.search_from("v", str(v), "w", "x"), from);
  }
}

TEST_F(table_queries, delete_rows) {
  table p(true);  // persistent without a name: notifies, writes nothing
  p.add_column("v", true, false);
  p.add_column("w", false, false);
  for (int id = 1; id <= 5; id++) p.set(id, "v", id % 2 ? "odd" : "even");
  p.set_change_callback(&callback_log::record);
  callback_log::watched = &p;
  callback_log::calls.clear();
  p.delete_rows("v", "odd");
  EXPECT_EQ(callback_log::calls,
            (std::vector<std::pair<int, bool>>{{1, false}, {3, false}, {5, false}}));
  EXPECT_EQ(p.create_row(false), 6);
  plain.delete_rows2("v", "a", "w", "x");
  EXPECT_EQ(ids(plain.list(99, 0, false)), (std::vector<int>{2, 3, 4, 6}));
  indexed.delete_rows("v", "a");
  EXPECT_EQ(ids(indexed.list(99, 0, false)), (std::vector<int>{3, 6}));
  EXPECT_EQ(indexed.find("v", "a"), 0);
}

// A domain's rows go at once, on the index path and the scan path: the
// rows of the other domains before, between and after them are walked by
// id both ways over the gaps they leave, and new rows take the next ids.
TEST(table_rows, a_removed_domains_rows_leave_gaps_walked_both_ways) {
  ctrl_lock lock;
  for (bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "index path" : "scan path");
    table t(false);
    t.add_column("domain", indexed, false);
    // Blocks of ids across page edges, and one far id of the removed domain.
    std::vector<int> kept;
    for (int id = 1; id <= 1000; id++) {
      bool const gone = (id > 50 && id <= 500) || id % 7 == 0;
      t.set(id, "domain", gone ? "gone" : "kept");
      if (!gone) kept.push_back(id);
    }
    t.set(900000000, "domain", "gone");
    t.set(1001, "domain", "kept");
    kept.push_back(1001);
    t.delete_rows("domain", "gone");
    EXPECT_EQ(t.size(), static_cast<int>(kept.size()));
    std::vector<int> ahead;
    for (int id = t.first_id(); id != 0; id = t.next_id(id)) ahead.push_back(id);
    EXPECT_EQ(ahead, kept);
    std::vector<int> back;
    for (int id = t.last_id(); id != 0; id = t.prev_id(id)) back.push_back(id);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, kept);
    EXPECT_EQ(t.next_id(50), 501);
    EXPECT_EQ(t.prev_id(501), 50);
    EXPECT_FALSE(t.has_row(900000000));
    EXPECT_EQ(t.search_ids(str("domain"), str("kept")), kept);
    EXPECT_EQ(t.create_row(false), 900000001);
  }
}

}  // namespace
}  // namespace vantrel
