// The start-up cache of a table folder: its file form and its checks.
//
//   "VTRC", u32 version, u32 column count, per column u16 position,
//   u16 name length, name; u32 entry count; per entry (ids ascending)
//   u32 id, u64 inode, i64 size, i64 modified, i64 changed (ns),
//   u16 sealed count, u32 cells length, the sealed positions (u16 each),
//   the cells; u64 checksum of everything before it.
//
// Numbers are in the machine's own order: the cache never leaves it.

#include "config/internal/row_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace vantrel::row_cache {

namespace {

// Raised whenever the cache's form or the packing of cells changes.
constexpr uint32_t version = 1;
constexpr char magic[4] = {'V', 'T', 'R', 'C'};
// Larger caches are not read (a folder of a million rows stays below).
constexpr size_t most_bytes = size_t{1} << 30;

template <typename T>
void put(std::string& out, T v) {
  out.append(reinterpret_cast<char const*>(&v), sizeof v);
}

template <typename T>
bool get(std::string_view& in, T& v) {
  if (in.size() < sizeof v) return false;
  std::memcpy(&v, in.data(), sizeof v);
  in.remove_prefix(sizeof v);
  return true;
}

bool get_bytes(std::string_view& in, size_t n, std::string_view& v) {
  if (in.size() < n) return false;
  v = in.substr(0, n);
  in.remove_prefix(n);
  return true;
}

// A 64-bit checksum, eight bytes a step: it finds damage, not intent (who
// can write the cache can write the row files).
uint64_t checksum(std::string_view data) {
  uint64_t h = 0x6a09e667f3bcc909ull ^ data.size();
  size_t i = 0;
  for (; i + 8 <= data.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, data.data() + i, 8);
    h = (h ^ w) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 31;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, data.data() + i, data.size() - i);
  h = (h ^ tail) * 0x9e3779b97f4a7c15ull;
  h ^= h >> 29;
  return h;
}

void put_columns(std::string& out, column_list const& columns) {
  out.append(magic, sizeof magic);
  put(out, version);
  put(out, static_cast<uint32_t>(columns.size()));
  for (auto const& [name, position] : columns) {
    put(out, static_cast<uint16_t>(position));
    put(out, static_cast<uint16_t>(name.size()));
    out.append(name);
  }
}

int64_t nanoseconds(timespec const& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

bool identity_from(struct stat const& st, identity& who) {
  if (st.st_size < 0 || !S_ISREG(st.st_mode)) return false;
  who.inode = static_cast<uint64_t>(st.st_ino);
  who.size = static_cast<int64_t>(st.st_size);
  who.modified_ns = nanoseconds(st.st_mtim);
  who.changed_ns = nanoseconds(st.st_ctim);
  return true;
}

bool identity_of(int fd, identity& who) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && identity_from(st, who);
}

bool identity_at(int dir, char const* file, identity& who) {
  struct stat st;
  return ::fstatat(dir, file, &st, 0) == 0 && identity_from(st, who);
}

namespace {

// One entry at `at` of `in`, checked for its bounds.
bool parse_entry(std::string_view in, size_t& at, entry& e) {
  std::string_view rest = in.substr(at);
  size_t const before = rest.size();
  uint32_t id = 0;
  uint16_t sealed = 0;
  uint32_t length = 0;
  bool const whole = get(rest, id) && get(rest, e.who.inode) && get(rest, e.who.size) &&
                     get(rest, e.who.modified_ns) && get(rest, e.who.changed_ns) &&
                     get(rest, sealed) && get(rest, length) &&
                     get_bytes(rest, size_t{sealed} * 2, e.sealed) &&
                     get_bytes(rest, length, e.cells);
  if (!whole || id == 0 || id > 999999999) return false;
  e.id = static_cast<int>(id);
  at += before - rest.size();
  return true;
}

}  // namespace

reader::~reader() {
  if (base) ::munmap(base, bytes);
}

bool reader::open(int dir, column_list const& columns, std::string& why) {
  why.clear();
  int fd = ::openat(dir, file_name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool const sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
                     static_cast<size_t>(st.st_size) <= most_bytes;
  void* mapped =
      sized ? ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
            : MAP_FAILED;
  ::close(fd);
  if (mapped == MAP_FAILED) {
    why = sized ? "could not be read" : "not a file of a fitting size";
    return false;
  }
  base = static_cast<char*>(mapped);
  bytes = static_cast<size_t>(st.st_size);
  std::string_view in(base, bytes);
  std::string expected;
  put_columns(expected, columns);
  uint64_t sum = 0;
  if (in.size() < expected.size() + sizeof(uint32_t) + sizeof sum) {
    why = "cut short";
    return false;
  }
  std::memcpy(&sum, in.data() + in.size() - sizeof sum, sizeof sum);
  in.remove_suffix(sizeof sum);
  if (checksum(in) != sum) {
    why = "its checksum does not match";
    return false;
  }
  if (in.substr(0, 8) != std::string_view(expected).substr(0, 8)) {
    why = "another form";
    return false;
  }
  if (in.substr(0, expected.size()) != expected) {
    why = "other columns";
    return false;
  }
  in.remove_prefix(expected.size());
  uint32_t listed = 0;
  (void)get(in, listed);
  // Every entry whole and the ids ascending, before any is used.
  size_t at = 0;
  int last = 0;
  entry e;
  for (uint32_t k = 0; k < listed; k++) {
    if (!parse_entry(in, at, e) || e.id <= last) {
      why = "its entries are damaged";
      return false;
    }
    last = e.id;
  }
  if (at != in.size()) {
    why = "its entries are damaged";
    return false;
  }
  entries = in;
  count = listed;
  cursor = 0;
  cursor_place = 0;
  return true;
}

bool reader::find(int id, entry& out) {
  entry e;
  while (cursor_place < count) {
    size_t at = cursor;
    if (!parse_entry(entries, at, e)) return false;
    if (e.id > id) return false;
    e.place = cursor_place;
    cursor = at;
    cursor_place++;
    if (e.id == id) {
      out = e;
      return true;
    }
  }
  return false;
}

bool reader::next(size_t& at, entry& out) const {
  if (at >= entries.size()) return false;
  return parse_entry(entries, at, out);
}

writer::writer(column_list const& columns) {
  std::string head;
  put_columns(head, columns);
  append(head.data(), head.size());
  count_at = used;
  uint32_t const none = 0;
  append(&none, sizeof none);
}

writer::~writer() {
  if (base) ::munmap(base, capacity);
}

void writer::append(void const* data, size_t n) {
  if (failed) return;
  if (capacity - used < n) {
    size_t grown = capacity ? capacity : size_t{1} << 20;
    while (grown - used < n) grown *= 2;
    void* p =
        base ? ::mremap(base, capacity, grown, MREMAP_MAYMOVE)
             : ::mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      failed = true;
      return;
    }
    base = static_cast<char*>(p);
    capacity = grown;
  }
  std::memcpy(base + used, data, n);
  used += n;
}

void writer::add(entry const& e) {
  char head[4 + 4 * 8 + 2 + 4];
  auto const id = static_cast<uint32_t>(e.id);
  auto const sealed = static_cast<uint16_t>(e.sealed.size() / 2);
  auto const length = static_cast<uint32_t>(e.cells.size());
  char* at = head;
  for (auto [p, n] : {std::pair<void const*, size_t>{&id, 4},
                      {&e.who.inode, 8},
                      {&e.who.size, 8},
                      {&e.who.modified_ns, 8},
                      {&e.who.changed_ns, 8},
                      {&sealed, 2},
                      {&length, 4}}) {
    std::memcpy(at, p, n);
    at += n;
  }
  append(head, sizeof head);
  append(e.sealed.data(), e.sealed.size());
  append(e.cells.data(), e.cells.size());
  entries++;
}

std::string_view writer::finish() {
  if (failed || !base) return {};
  std::memcpy(base + count_at, &entries, sizeof entries);
  uint64_t const sum = checksum(std::string_view(base, used));
  append(&sum, sizeof sum);
  if (failed) return {};
  return std::string_view(base, used);
}

counts& last_counts() {
  static counts c;
  return c;
}

}  // namespace vantrel::row_cache
