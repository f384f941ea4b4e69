#pragma once
// The start-up cache of a table folder, ".rows.cache": for each row whose
// file was read at the last start, the file's identity then (inode, size,
// modification and change times in nanoseconds) and the row's cells as the
// file stores them (enciphered values still enciphered; `sealed` lists their
// positions). A start takes a row from the cache only when its listed file
// still has that identity, so a file changed, replaced, added or removed
// since is read as ever. The header names the format and the table's
// columns, and a checksum covers the whole file: any doubt and the cache is
// not used. Files changed at or after the moment the reading began are left
// out (a change within the same tick of the file system's clock would keep
// their times).

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::row_cache {

// The file's name in each table folder. Hidden: no row file, no part of a
// backup or export, removed with the row files of a restored folder.
inline constexpr char file_name[] = ".rows.cache";

struct identity {
  uint64_t inode = 0;
  int64_t size = -1;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(identity const&) const = default;
};

// The identity of a file by its status, of an open file, or of `file` in
// `dir` (links followed, as the reader opens them); false when it cannot be
// had or is no regular file.
bool identity_from(struct stat const& st, identity& who);
bool identity_of(int fd, identity& who);
bool identity_at(int dir, char const* file, identity& who);

struct entry {
  int id = 0;
  identity who;
  std::string_view cells;   // stored cells (row_cells form)
  std::string_view sealed;  // positions of enciphered cells, uint16 each
  size_t place = 0;         // in the cache, from 0
};

// (column name, position) of the table, as row_prepare::context has them.
using column_list = std::vector<std::pair<std::string_view, int>>;

// A cache mapped and checked whole (nothing of it on the heap: the memory
// goes back to the system when the reader ends).
class reader {
 public:
  reader() = default;
  ~reader();
  reader(reader const&) = delete;
  reader& operator=(reader const&) = delete;
  // Maps the cache of the folder `dir`: true when there is one fit for
  // `columns`; false with `why` empty when there is none, or with the reason
  // for refusing it.
  bool open(int dir, column_list const& columns, std::string& why);
  // The entry of row `id`, or false. Ids must be asked in ascending order.
  bool find(int id, entry& out);
  // The entries in order, from the first (`at` starts at 0).
  bool next(size_t& at, entry& out) const;
  size_t size() const { return count; }

 private:
  char* base = nullptr;
  size_t bytes = 0;
  std::string_view entries;  // the entries' part
  size_t count = 0;
  size_t cursor = 0;  // offset of the next entry `find` reads
  size_t cursor_place = 0;
};

// A new cache, entries added in ascending id order, built in memory mapped
// for it.
class writer {
 public:
  explicit writer(column_list const& columns);
  ~writer();
  writer(writer const&) = delete;
  writer& operator=(writer const&) = delete;
  void add(entry const& e);
  size_t size() const { return entries; }
  // The whole file, checksum appended (valid while the writer lives); empty
  // when no memory could be had.
  std::string_view finish();

 private:
  void append(void const* data, size_t n);
  char* base = nullptr;
  size_t capacity = 0;
  size_t used = 0;
  size_t count_at = 0;
  uint32_t entries = 0;
  bool failed = false;
};

// Taken and read rows of the last table read with its cache (for tests).
struct counts {
  int taken = 0;
  int read = 0;
  bool written = false;
};
counts& last_counts();

}  // namespace vantrel::row_cache
