#pragma once
// `table`: an in-memory table of rows with positive integer ids and named
// text columns, optionally mirrored on disk as one row file per row (XML or
// the binary "TLVB" form) with enciphered columns. Columns may carry an index
// that the queries use. A table has no lock of its own: every operation runs
// with ctrl_run_mutex held by the caller.

#include <map>
#include <set>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// Called after a row was written or its file removed: table name, row id.
using table_change_callback = void (*)(str const& table_name, int row_id);

// Row ids run from 1 to this bound; larger or non-positive ids are refused.
constexpr int table_max_row_id = 999999999;

class table {
 public:
  struct row {
    int dirty = 0;
    std::vector<str> values;
    // Enciphered values that could not be deciphered when the row was read
    // (the column key was missing): column position -> stored form. They
    // read as empty and are written back unchanged until the column is set.
    std::map<int, str> sealed;
  };

  struct dbindex {
    using value_map = std::multimap<str, int>;
    value_map by_value;
    std::map<int, value_map::iterator> by_row;

    // Appends (value, id) behind every entry with an equal key.
    void add(int id, str const& value);
    void remove(int id);
    void clear();
  };

  explicit table(bool persistent);
  ~table();
  table(table const&) = delete;
  table& operator=(table const&) = delete;

  // ---- flags ----------------------------------------------------------------
  void write_to_fs(bool on) { persistent = on; }
  void dont_create() { create = false; }
  void use_binary() { binary = true; }
  void set_change_callback(table_change_callback cb) { callback = cb; }
  bool is_persistent() const { return persistent; }
  bool is_binary() const { return binary; }
  str get_name() const { return name; }
  int get_index() const { return index; }
  void check() const {}

  // ---- columns --------------------------------------------------------------
  void add_column(str const& column, bool indexed, bool encrypted);
  int column_index(str const& column) const;
  bool has_column(str const& column) const { return column_index(column) >= 0; }
  bool is_encrypted(str const& column) const;
  bool is_indexed(str const& column) const;
  std::vector<str> column_names() const;
  int column_count() const { return static_cast<int>(columns.size()); }
  void rebuild_index(int position);

  // ---- rows -----------------------------------------------------------------
  int size() const { return static_cast<int>(rows.size()); }
  int row_count() const { return size(); }
  bool has_row(int id) const { return id != 0 && rows.count(id) != 0; }
  bool exists(int id) const { return has_row(id); }
  int first_id() const;
  int last_id() const;
  int prev_id(int id) const;
  int next_id(int id) const;
  // The new row's id; 0 when the id space is used up.
  [[nodiscard]] int create_row(bool write_now);
  str get(int id, str const& column) const;
  void get_row(int id, std::map<str, str>& out) const;
  void set(int id, str const& column, str const& value, bool write_now = false,
           bool notify = false);
  void set_row(int id, std::map<str, str> const& values);
  void clear_row(int id);
  void delete_row(int id);
  void clear();
  bool row_dirty(int id) const;

  // ---- queries (first condition's column decides index or scan path) --------
  int find(str const& col, str const& val) const;
  int find_first(str const& col, str const& val) const { return find(col, val); }
  int find_last(str const& col, str const& val) const;
  int find2(str const& c1, str const& v1, str const& c2, str const& v2) const;
  int find_last2(str const& c1, str const& v1, str const& c2, str const& v2) const;
  int find3(str const& c1, str const& v1, str const& c2, str const& v2, str const& c3,
            str const& v3) const;
  int next_same(int id, str const& col) const;
  int prev_same(int id, str const& col) const;
  int exists_prefix(str const& c1, str const& v1, str const& c2, str const& prefix) const;
  int count(str const& col, str const& val) const;
  int count(str const& c1, str const& v1, str const& c2, str const& v2) const;
  std::set<int> search(str const& col, str const& val, int max, int skip, bool back) const;
  std::set<int> search2(str const& c1, str const& v1, str const& c2, str const& v2, int max,
                        int skip, bool back) const;
  std::set<int> search3(str const& c1, str const& v1, str const& c2, str const& v2,
                        str const& c3, str const& v3, int max, int skip, bool back) const;
  std::set<int> list(int max, int skip, bool back) const;
  std::set<int> search_not_equal(str const& col, str const& val) const;
  std::set<int> search_from(str const& c1, str const& v1, str const& c2, str const& v2) const;
  void delete_rows(str const& col, str const& val);
  void delete_rows2(str const& c1, str const& v1, str const& c2, str const& v2);

  // ---- persistence ----------------------------------------------------------
  // Writes the row's file when it is dirty (or removes it when the row is
  // gone), then calls the change callback when asked. A row that cannot be
  // written stays dirty.
  void write_row(int id, bool notify);
  // Writes again the rows whose last write failed; the number still failing.
  int retry_unwritten_rows();
  void read_index();
  void write_index();
  str encrypt_value(str const& value);
  str decrypt_value(str const& stored);
  void write_columns();
  void read_columns();
  // The row file of `id` as it would be written now (for tests and tools).
  str row_file_content(int id);
  // Reads the content of a row file (XML or TLVB) into row `id`; false when
  // a TLVB file is damaged (nothing is stored then).
  bool read_row_content(int id, str const& content) { return load_row_content(id, content); }

  // ---- texts ----------------------------------------------------------------
  str serialize() const;
  str memory_info() const;

 private:
  friend void read_table(table& t, str const& name, int pause_ms, int rows_per_pause,
                         bool keep_rows);
  friend int read_row(table& t, int id);
  friend void name_late_table(table& t, str const& name);

  struct condition {
    int position;
    str const* value;
  };
  // Resolves the column names of up to three conditions; false when one is
  // not declared.
  bool resolve(condition* conds, int n, str const* const* cols, str const* const* vals) const;
  bool row_matches(row const& r, condition const* conds, int n) const;
  int find_n(condition const* conds, int n, bool last) const;
  int step_same(int id, str const& col, bool forward) const;
  std::set<int> search_n(condition const* conds, int n, int max, int skip, bool back) const;
  void delete_rows_n(condition const* conds, int n);
  void insert_new_row(int id);
  str path_of(int id) const;
  // Builds the stored file of a row; false when an enciphered column could
  // not be enciphered (the row must then not be written).
  bool build_row_file(row const& r, str& out);
  bool load_row_content(int id, str const& content);

  str name;
  int index = 1;
  int index_written = 0;
  std::map<str, int> columns;
  std::vector<bool> encrypted;
  std::map<int, row> rows;
  bool persistent;
  bool create = true;
  bool binary = false;
  table_change_callback callback = nullptr;
  std::map<int, dbindex> indexes;
  // Rows whose last write failed (they are still dirty).
  std::set<int> unwritten;
};

// Empties the table and fills it from its directory `name` (relative to the
// working folder). With a pause, ctrl_run_mutex is released for pause_ms
// after every rows_per_pause rows. With keep_rows, rows already in memory are
// kept and win over their files (late loading of tables that were in use).
void read_table(table& t, str const& name, int pause_ms, int rows_per_pause,
                bool keep_rows = false);
// Reads one row file into the table; 1 when a row was read.
int read_row(table& t, int id);
// Gives a table that is loaded later its name now and moves its next row id
// past the stored one and every id of its directory (never down), so rows
// made before the load reach files of their own.
void name_late_table(table& t, str const& name);

// The byte string XORed into the per-installation value of the `random`
// setting to make the column key: the content of the key file when it exists,
// else the built-in text. Read once; reload_column_key_file reads it again.
extern str column_key_file_name;
str fixed_column_key();
void reload_column_key_file();
// Whether any enciphered value has been read from a row file (a missing
// `random` setting is then an error, never a reason to make a new key).
extern bool enciphered_values_seen;

}  // namespace vantrel
