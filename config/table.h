#pragma once
// `table`: an in-memory table of rows with positive integer ids and named
// text columns, optionally mirrored on disk as one row file per row (XML or
// the binary "TLVB" form) with enciphered columns. Columns may carry an index
// that the queries use. A table has no lock of its own: every operation runs
// with ctrl_run_mutex held by the caller.

#include <atomic>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/internal/column_finder.h"
#include "config/internal/node_pool.h"
#include "config/internal/row_cells.h"
#include "config/internal/row_map.h"
#include "foundation/str.h"

namespace vantrel {

// Called after a row was written or its file removed: table name, row id.
using table_change_callback = void (*)(str const& table_name, int row_id);

// Row ids run from 1 to this bound; larger or non-positive ids are refused.
constexpr int table_max_row_id = 999999999;

class table {
 public:
  // The key of an index entry: a view of the value in the row's cells and
  // the value's first eight bytes as one number (big-endian, zero-padded),
  // so that most comparisons in an index's tree are decided by the entry
  // itself, without reading the row's cells (a cache miss each, with many
  // live rows). Heads in order mean values in order; equal heads leave it to
  // the bytes.
  //
  // The key is 20 bytes aligned to 4 (the length as 32 bits, no padding), so
  // that an entry with its row id fills 24 bytes and its tree node 56, not
  // 64: an index entry per indexed column and row, with 100,000 extensions
  // some 800,000 of them. The members still sit at their natural alignment
  // inside a node.
  struct __attribute__((packed, aligned(4))) index_key {
    uint64_t head = 0;
    char const* data = nullptr;
    uint32_t size = 0;
    index_key() = default;
    index_key(std::string_view value)  // NOLINT: a value is a key
        : head(head_of(value)), data(value.data()), size(static_cast<uint32_t>(value.size())) {}
    std::string_view bytes() const { return std::string_view(data, size); }
    bool empty() const { return size == 0; }
    operator std::string_view() const { return bytes(); }  // NOLINT
    static uint64_t head_of(std::string_view value) {
      uint64_t h = 0;
      size_t const n = value.size() < 8 ? value.size() : 8;
      for (size_t i = 0; i < n; i++) {
        h |= static_cast<uint64_t>(static_cast<unsigned char>(value[i])) << (56 - 8 * i);
      }
      return h;
    }
  };
  static_assert(sizeof(std::pair<index_key const, int>) == 24, "an index entry fills 24 bytes");
  struct index_order {
    using is_transparent = void;
    bool operator()(index_key const& a, index_key const& b) const {
      return a.head != b.head ? a.head < b.head : a.bytes() < b.bytes();
    }
    bool operator()(index_key const& a, std::string_view b) const { return (*this)(a, index_key(b)); }
    bool operator()(std::string_view a, index_key const& b) const { return (*this)(index_key(a), b); }
  };

  // One index over a column: every row's value in that column with its id,
  // in value order; rows with equal values stay in the order they entered.
  // Each row keeps the position of its own entry (its link in the index's
  // slot), so a row is found in an index without a second map.
  //
  // A value held by one row is a tree entry whose key views the row's cells
  // (re-pointed whenever its cells are replaced). A value held by more rows
  // is one tree entry whose key views a copy of the value, and a run of row
  // ids in the order they entered (4 bytes each, where a tree node takes
  // 56: a domain or a type word is held by nearly every row, with 100,000
  // extensions some 400,000 entries). The empty value's run has no tree
  // entry and sorts first. The walks of a value (`matching`) and a row's
  // neighbours give the same order as one tree of all entries.
  struct dbindex {
    // A tree entry's number is a row id, or minus the number of its value's
    // run (never 0: row ids start at 1, the empty value's run is 0).
    using value_map = std::multimap<index_key, int, index_order,
                                    node_pool::allocator<std::pair<index_key const, int>>>;

    // The entries of one value from `head` on (row ids; 0 where an entry
    // left), the first and the last a live one; `number` numbers ids[0],
    // the next ones count up.
    struct value_run {
      std::vector<int> ids;
      size_t head = 0;
      uint64_t number = 0;
      int live = 0;
      // The value's tree entry and the copy of the value its key views
      // (none for the empty value).
      value_map::iterator node;
      std::unique_ptr<char[]> key;
      // More removed entries than live ones (and some): the table then
      // renumbers the run (its links change).
      bool sparse() const {
        size_t const removed = ids.size() - head - static_cast<size_t>(live);
        return removed > 64 && removed > static_cast<size_t>(live);
      }
    };
    static constexpr uint32_t max_runs = (1u << 23) - 1;

    // A row's link to its entry: a node of the tree, or a run's number and
    // the number of its entry there (odd bits: tree nodes are 8-byte
    // aligned). 8 bytes, as an iterator.
    class link {
     public:
      link() = default;
      explicit link(value_map::iterator entry) : bits(std::bit_cast<uint64_t>(entry)) {}
      static link of_run(uint32_t run, uint64_t number) {
        link l;
        l.bits = number << 24 | static_cast<uint64_t>(run) << 1 | 1;
        return l;
      }
      bool in_run() const { return (bits & 1) != 0; }
      uint32_t run() const { return static_cast<uint32_t>(bits >> 1) & max_runs; }
      uint64_t number() const { return bits >> 24; }
      value_map::iterator entry() const { return std::bit_cast<value_map::iterator>(bits); }

     private:
      uint64_t bits = 0;
    };

    // A place in the entries of one value: a tree entry or a place in a
    // run (never on a removed one there).
    class cursor {
     public:
      cursor() = default;
      explicit cursor(value_map::const_iterator place) : entry(place) {}
      cursor(std::vector<int> const* ids, size_t place) : run(ids), at(place) {}
      int id() const { return run ? (*run)[at] : entry->second; }
      cursor& operator++() {
        if (!run) {
          ++entry;
        } else {
          do ++at;
          while (at < run->size() && (*run)[at] == 0);
        }
        return *this;
      }
      // Not before the first entry of the value (a run's first is kept).
      cursor& operator--() {
        if (!run) {
          --entry;
        } else {
          do --at;
          while ((*run)[at] == 0);
        }
        return *this;
      }
      bool operator==(cursor const& other) const {
        return run ? at == other.at : entry == other.entry;
      }
      bool operator!=(cursor const& other) const { return !(*this == other); }

     private:
      value_map::const_iterator entry;
      std::vector<int> const* run = nullptr;
      size_t at = 0;
    };

    // A new entry's link and, when it turned its value's single tree entry
    // into a run, that entry's row and its new link.
    struct added {
      link own;
      int moved = 0;
      link moved_link;
    };

    value_map by_value;
    // The slot of this index in every row's links.
    int slot = 0;
    // The run of the empty value (number 0) and the others (1 on); free
    // numbers are reused.
    value_run empties;
    std::vector<std::unique_ptr<value_run>> runs;
    std::vector<uint32_t> free_runs;
    int entries = 0;

    int size() const { return entries; }
    // How many entries have the empty value (rows without one: counted in
    // constant time, e.g. the registrations that are no subscription).
    int empty_values() const { return empties.live; }
    value_run& run(uint32_t number) { return number == 0 ? empties : *runs[number - 1]; }
    value_run const& run(uint32_t number) const { return number == 0 ? empties : *runs[number - 1]; }
    static std::pair<cursor, cursor> walk(value_run const& r) {
      return {cursor(&r.ids, r.head), cursor(&r.ids, r.ids.size())};
    }
    // The entries equal to `value`, in entry order: a run, or for a value
    // of tree entries found by two searches of the tree (the map's own
    // equal_range for a key of another type walks every equal entry to
    // find the end).
    std::pair<cursor, cursor> matching(std::string_view value) const {
      if (value.empty()) return walk(empties);
      auto lo = by_value.lower_bound(value);
      if (lo != by_value.end() && lo->second < 0 && lo->first.bytes() == value)
        return walk(run(static_cast<uint32_t>(-lo->second)));
      return {cursor(lo), cursor(by_value.upper_bound(value))};
    }
    int count(std::string_view value) const;
    // The entry after (before) a row's own among the entries of its value;
    // false at the end (start) of them.
    bool neighbour(link own, bool forward, int& id) const;

    // Appends (value, id) behind every entry with an equal key. A new row's
    // value is most often the largest (ids, times, counters), one held by
    // the last entry or empty, each found in constant time; other values
    // cost one search of the tree.
    added add(int id, std::string_view value);
    void remove(link entry);
    void clear() {
      by_value.clear();
      empties.number += empties.ids.size();
      empties.ids.clear();
      empties.head = 0;
      empties.live = 0;
      runs.clear();
      free_runs.clear();
      entries = 0;
    }
  };

  // A row holds only its non-empty values, packed into one byte string
  // (config/internal/row_cells.h), and its entry in every index. 24 bytes,
  // a node-pool piece of its own, and 8.25 more in a full page of the row
  // map (with 100,000 extensions some 300,000 rows).
  struct row {
    row() = default;
    row(row const&) = delete;
    row& operator=(row const&) = delete;
    ~row() { node_pool::give(links, sizeof(*links) * static_cast<size_t>(link_count)); }
    // Per index slot: this row's entry in that index.
    dbindex::link* links = nullptr;
    row_cells::packed cells;
    unsigned short link_count = 0;
    unsigned char dirty = 0;
    // The row has a file on disk (read from it or written to it).
    bool on_disk = false;
  };
  static_assert(sizeof(row) == 24, "a row fills 24 bytes");
  using row_map = row_pages<row>;

  explicit table(bool persistent);
  ~table();
  table(table const&) = delete;
  table& operator=(table const&) = delete;

  // ---- flags ----------------------------------------------------------------
  void write_to_fs(bool on) { persistent = on; }
  void dont_create() { create = false; }
  void use_binary() { binary = true; }
  // While the worker threads run, the row and index files are written by
  // the background row-file thread (row_file_io::write_later) a moment
  // later, not by the caller; for tables written on a busy path whose files
  // nobody reads at once (call records).
  void write_in_background() { write_behind = true; }
  void set_change_callback(table_change_callback cb) { callback = cb; }
  bool is_persistent() const { return persistent; }
  // Moves on with every change of a row's values, a new row or a removed
  // one; stamps come from one clock of all tables, so two readings are
  // equal only when no change came between them (a cache made from the
  // rows is still good). Any thread may read it without ctrl_run_mutex (a
  // cache of another thread checks that its source is unchanged).
  uint64_t change_stamp() const { return stamp.load(std::memory_order_relaxed); }
  // The same for the rows coming and going and the values of the watched
  // columns only: a cache that reads only those columns of a table whose
  // other columns change all the time (an extension's last call) checks it.
  uint64_t watched_change_stamp() const { return watched_stamp.load(std::memory_order_relaxed); }
  bool is_binary() const { return binary; }
  str get_name() const { return name; }
  int get_index() const { return index; }
  void check() const {}

  // ---- columns --------------------------------------------------------------
  void add_column(str const& column, bool indexed, bool encrypted);
  int column_index(str const& column) const;
  bool has_column(str const& column) const { return column_index(column) >= 0; }
  bool is_encrypted(str const& column) const;
  // Changes of the column's values move watched_change_stamp too.
  void watch_column(str const& column);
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
  // The id the next create_row or create_row_with gives while no row is
  // made or set in between; 0 when the id space is used up.
  int next_row_id() const;
  // One column's value of a new row made by `create_row_with`.
  struct new_cell {
    std::string_view column;
    str value;
  };
  // A new row that holds `cells` at once: the row `create_row` and one `set`
  // per cell would make, but entered into the indexes once instead of their
  // keys moving with every value. Unknown columns are left out; of a column
  // named twice the last value counts. The new row's id; 0 when the id
  // space is used up.
  [[nodiscard]] int create_row_with(std::vector<new_cell> const& cells, bool write_now);
  str get(int id, str const& column) const;
  // `get` and `set` of a column named by a literal: the name is looked up
  // as it is, no text is made of it (call handling reads hundreds a call).
  str get(int id, char const* column) const;
  void get_row(int id, std::map<str, str>& out) const;
  void set(int id, str const& column, str const& value, bool write_now = false,
           bool notify = false);
  void set(int id, char const* column, str const& value, bool write_now = false,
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
  // The lowest id of the rows whose `col` holds `val` (an index keeps equal
  // values in the order they entered, not in id order); 0 when none. No
  // set of the matches is made.
  int lowest_id(str const& col, str const& val) const;
  // The lowest id of the rows whose `col` holds `val` and `col2` holds
  // `val2`, read from the index of `col` when it holds fewer than `few`
  // entries of `val`: 0 when none matches; -1 when `col` has no index or
  // holds that many (the caller then looks another way).
  int lowest_id_among_few(str const& col, str const& val, str const& col2, str const& val2,
                          int few) const;
  int prev_same(int id, str const& col) const;
  int exists_prefix(str const& c1, str const& v1, str const& c2, str const& prefix) const;
  int count(str const& col, str const& val) const;
  int count(str const& c1, str const& v1, str const& c2, str const& v2) const;
  std::set<int> search(str const& col, str const& val, int max, int skip, bool back) const;
  // Every id search(col, val, no limit) gives, in id order, as a vector: a
  // set costs a tree node per match, which for a whole domain's 100,000
  // accounts is megabytes.
  std::vector<int> search_ids(str const& col, str const& val) const;
  std::set<int> search2(str const& c1, str const& v1, str const& c2, str const& v2, int max,
                        int skip, bool back) const;
  std::set<int> search3(str const& c1, str const& v1, str const& c2, str const& v2, str const& c3,
                        str const& v3, int max, int skip, bool back) const;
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
  // Reads the content of a row file (XML or TLVB) into row `id`; false,
  // with a log line, when it is damaged (row_file_format::parse) or empty
  // (nothing is stored then).
  bool read_row_content(int id, str const& content) { return load_row_content(id, content.view()); }
  // As read_row_content for the content of the row's own file, read from
  // the table's folder for a new row whose index entries the folder reader
  // makes later, for all rows at once. A damaged file is set aside.
  bool read_row_content_later(int id, std::string_view content) {
    return load_row_content(id, content, true, true);
  }
  // Rows whose files were damaged (or empty) when the folder was read:
  // each is logged, renamed to "<id>.xml.damaged" and not loaded, so that
  // putting a good file back repairs the row at the next start. The
  // start-up's sanity check keeps the rows that refer to them.
  bool row_damaged(int id) const { return damaged.count(id) != 0; }
  int damaged_row_count() const { return static_cast<int>(damaged.size()); }
  // Enters a new row `id` with its values already packed (row_cells form)
  // from its file; the folder reader makes its index entries later.
  row& read_cells_later(int id, std::string_view cells);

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
    std::string_view bytes;  // the value's bytes, for comparing with cells
  };
  // Orders column names as str does (unsigned bytes) and finds them by
  // plain byte views too.
  struct name_order {
    using is_transparent = void;
    bool operator()(str const& a, str const& b) const { return a.view() < b.view(); }
    bool operator()(str const& a, std::string_view b) const { return a.view() < b; }
    bool operator()(std::string_view a, str const& b) const { return a < b.view(); }
  };
  // Resolves the column names of up to three conditions; false when one is
  // not declared.
  bool resolve(condition* conds, int n, str const* const* cols, str const* const* vals) const;
  bool row_matches(row const& r, condition const* conds, int n) const;
  // When a condition after the first has an index whose entries of the
  // value are fewer than what the first condition's path walks (its index
  // entries, or every row without one), the ids of all rows matching every
  // condition, read from that narrower index, in ascending order; false
  // otherwise (the first condition's path is the narrowest).
  bool narrow_matches(condition const* conds, int n, std::vector<int>& ids) const;
  int find_n(condition const* conds, int n, bool last) const;
  int step_same(int id, str const& col, bool forward) const;
  std::set<int> search_n(condition const* conds, int n, int max, int skip, bool back) const;
  std::vector<int> matching_ids(condition const* conds, int n, int max, int skip, bool back) const;
  void delete_rows_n(condition const* conds, int n);
  row& insert_new_row(int id);
  int column_position(std::string_view column) const;
  // Stores one value in a row's cells and keeps every index in step: the
  // entry of `position` moves behind its equals, the others keep their
  // place with keys that view the new cells.
  void store_cell(int id, row& r, int position, str const& value);
  // `get` and `set` of the column at `position` (-1: no such column).
  str get_at(int id, int position) const;
  void set_at(int id, int position, str const& value, bool write_now, bool notify);
  // The lowest free row id from `index` on (its next value taken); 0 when
  // none is left.
  int take_free_id();
  // Enters a row into every index, behind the entries of equal values.
  void index_row(int id, row& r);
  // Takes a row out of every index.
  void unindex_row(row& r);
  // Enters (value, id) into an index, behind the entries of an equal value;
  // the row's link (and that of a row whose entry became part of a run).
  dbindex::link add_entry(dbindex& ix, int id, std::string_view value);
  // Takes a row's entry out of an index; renumbers the run it was in (and
  // its rows' links) when the run has grown sparse.
  void remove_entry(dbindex& ix, row& r);
  // Points the index keys of a row (all but the index of `skip_position`)
  // at its current cells, keeping each entry's place.
  void repoint_keys(row& r, int skip_position);
  // Gives a row one link for each index slot (keeping those it has).
  void size_links(row& r);
  str path_of(int id) const;
  // Builds the stored file of a row; false when an enciphered column could
  // not be enciphered (the row must then not be written).
  bool build_row_file(int id, row const& r, std::string& out);
  // Reads a row file's content into row `id`; with `index_later` a new row
  // is not yet entered into the indexes (the reader enters all at the end).
  // `in_folder`: the content is the row's file in the table's folder, which
  // is set aside when damaged.
  bool load_row_content(int id, std::string_view content, bool index_later = false,
                        bool in_folder = false);
  // Writing: the table's folder is made once (again only when it went
  // away); a file replaced now, flushed on its own (by the background
  // flusher while the worker threads run, see row_file_io::flush_later).
  bool ensure_folder();
  bool write_file_now(str const& path, std::string_view data);
  void write_row_now(int id, row& r);
  // With a batch open on this thread: the row's file (or the index file)
  // is written or removed with the batch; true when the batch took it.
  bool batch_row(int id, bool removed);
  bool batch_index();
  // Forgets the table's part of the open batch (the table is destroyed).
  void leave_batch();
  friend int end_row_batch();

  // Takes the next stamp of the clock all tables share; the watched stamp
  // too unless the change was of a value of a column nobody watches.
  void changed(bool watched_too = true);

  str name;
  int index = 1;
  int index_written = 0;
  std::atomic<uint64_t> stamp{0};
  std::atomic<uint64_t> watched_stamp{0};
  std::map<str, int, name_order> columns;
  // The same names for the lookups (`column_index`, `column_position`).
  column_finder finder;
  std::vector<bool> encrypted;
  std::vector<bool> watched;  // by column position
  row_map rows;
  bool persistent;
  bool create = true;
  bool binary = false;
  bool write_behind = false;
  bool folder_made = false;
  table_change_callback callback = nullptr;
  std::map<int, dbindex> indexes;
  // Number of index slots handed out (each row's links has this many).
  int index_slots = 0;
  // Rows whose last write failed (they are still dirty).
  std::set<int> unwritten;
  // Rows whose files were set aside as damaged by the last read_table.
  std::set<int> damaged;
  // Enciphered values that could not be deciphered when their row was read
  // (the column key was missing): row id -> column position -> stored
  // form. They read as empty and are written back unchanged until the
  // column is set.
  std::map<int, std::map<int, str>> sealed;
  // Rows and index file waiting for the open batch (see row_batch).
  std::vector<int> batched_rows;
  std::vector<int> batched_removals;
  bool batched_index = false;
  bool in_batch = false;
};

// Batches of row writes. Between begin_row_batch and the matching
// end_row_batch, the row files and index files that this thread's table
// changes would write one by one are collected instead; the outermost end
// writes them together: every file to a temporary file beside it, all of
// them flushed to disk at once, then each renamed over its row file, then
// each folder flushed once. A process killed at any moment leaves every row
// file old or new, never partial; a row that cannot be written stays dirty
// for retry_unwritten_rows. Files of rows removed in a batch are removed
// after the renames. Other threads keep writing row by row. Needs ctrl_run_mutex, as tables do.
void begin_row_batch();
// Ends a batch; at the outermost end writes it and returns the number of
// rows that could not be written (0 otherwise).
int end_row_batch();
// A batch is first written to temporary files, then listed in the file
// ".row-batch" of the working folder, then renamed into place: this call
// completes the renames of a batch whose process was stopped after listing
// it (and removes the list). Call it before the tables are read.
void finish_interrupted_batch();
// A batch for the lifetime of the object.
class row_batch {
 public:
  row_batch() { begin_row_batch(); }
  ~row_batch() { (void)end_row_batch(); }
  row_batch(row_batch const&) = delete;
  row_batch& operator=(row_batch const&) = delete;
};

// Writes and flushes to disk every row file whose write was handed to the
// row-file thread (tables written in the background) before it returns: for
// a stop of the process or of the machine.
void write_waiting_rows();

// The configuration files (row files, index files, the settings file) that
// this thread could not write so far: an interface compares the count
// before and after a change to tell whether all of it reached the disk (a
// full disk), and answers with an error when not. Files the row-file
// thread writes (registrations, call records) do not count.
int config_write_failures();
// Counts one more (the writers of this folder call it).
void count_config_write_failure();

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
// Removes the temporary files (".<name>.tmp<pid>-<n>") that stopped
// processes left in a folder whose files are written through them but which
// no table read at start-up lists (folders of late tables, recordings).
void remove_stale_temporaries(str const& folder);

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
