// The disk side of `table`: one directory per table holding "index.txt" (the
// next row id) and one row file per row, "<id>.xml", in XML or the binary
// TLVB form. Enciphered columns are stored as a 16-byte vector followed by the
// value under AES-128 in CFB-128 mode with the column key.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/internal/row_cache.h"
#include "config/internal/row_cells.h"
#include "config/internal/row_file_format.h"
#include "config/internal/row_file_io.h"
#include "config/internal/row_prepare.h"
#include "config/run_mutex.h"
#include "config/settings.h"
#include "config/table.h"
#include "crypto/aes.h"
#include "foundation/encoding.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/mutex.h"
#include "foundation/random.h"
#include "foundation/xml.h"

namespace vantrel {

namespace {

str const xml_declaration("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
constexpr int setting_random = 91;

// The built-in part of the column key, used when no key file exists.
char const builtin_column_key[] = "q7Vh#2Lp@Xe9!tRz";

bool key_loaded = false;
str key_text;
// Set once the missing key has been reported, so a load logs it once.
bool missing_key_reported = false;

// Parses a decimal row id of at most nine digits (leading zeros allowed);
// 0 when the text is no such number.
int parse_row_id(str const& text) {
  if (!text.is_number() || text.empty()) return 0;
  std::string_view v = text.view();
  while (v.size() > 1 && v.front() == '0') v.remove_prefix(1);
  if (v.size() > 9) return -1;
  int id = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), id);
  if (ec != std::errc() || p != v.data() + v.size()) return 0;
  return id;
}

}  // namespace

str column_key_file_name("column.key");
bool enciphered_values_seen = false;

void reload_column_key_file() {
  key_loaded = true;
  key_text = str(builtin_column_key);
  str content = load_file(column_key_file_name, 1).trim(str(" \t\r\n"));
  if (content.empty()) return;
  struct stat st;
  if (::stat(column_key_file_name.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    log_line(log_general, 0,
             str_format("Table: key file %s can be read by others; it should have mode 0600",
                        str::arg_str(column_key_file_name)));
  }
  key_text = content;
}

str fixed_column_key() {
  if (!key_loaded) reload_column_key_file();
  return key_text;
}

namespace {

// The column key last made, and the texts it was made from: the same
// `random` setting and fixed key give the same key without decoding again.
struct key_cache {
  str random;
  str fixed;
  str key;
};
key_cache last_key;

// Initialisation vectors come from a pool of random bytes, filled from the
// system generator 1 KiB at a time; a forked child starts a pool of its own.
str fresh_vector() {
  thread_local unsigned char pool[1024];
  thread_local size_t used = sizeof pool;
  thread_local long owner = 0;
  long const pid = row_file_io::process_id();
  if (used + 16 > sizeof pool || owner != pid) {
    random_fill(pool, sizeof pool);
    used = 0;
    owner = pid;
  }
  str iv(pool + used, 16);
  // Handed-out bytes are not kept.
  std::memset(pool + used, 0, 16);
  used += 16;
  return iv;
}

}  // namespace

// The column key, or false when it cannot be had: the `random` setting is
// empty while enciphered values exist (a new key would make every stored
// secret decipher to garbage).
static bool column_key(str& key) {
  str random = ctrl_read_registry(setting_random);
  if (random.empty()) {
    if (enciphered_values_seen) {
      if (!missing_key_reported) {
        missing_key_reported = true;
        log_line(log_general, 0,
                 str("Table: the setting random is empty while enciphered values exist; "
                     "they stay unreadable until it is restored"));
      }
      return false;
    }
    str bytes = random_bytes(16);
    ctrl_write_registry(setting_random, base64_encode(bytes, 65536), true);
    key = str_xor(bytes, fixed_column_key());
    return true;
  }
  missing_key_reported = false;
  str fixed = fixed_column_key();
  if (random != last_key.random || fixed != last_key.fixed) {
    last_key.key = str_xor(base64_decode(random), fixed);
    last_key.random = random;
    last_key.fixed = fixed;
  }
  key = last_key.key;
  return true;
}

str table::encrypt_value(str const& value) {
  str iv = fresh_vector();
  if (value.empty()) return iv;
  str key;
  if (!column_key(key)) return str();
  aes cipher;
  cipher.setup(128, 1);
  cipher.set_encrypt_key(key, iv);
  return iv + cipher.encrypt(value);
}

// Deciphers a stored value; false when the key is missing.
static bool decipher(str const& stored, str& plain) {
  plain = str();
  if (stored.length() <= 16) return true;
  enciphered_values_seen = true;
  str key;
  if (!column_key(key)) return false;
  aes cipher;
  cipher.setup(128, 1);
  cipher.set_decrypt_key(key, stored.leftstr(16));
  plain = cipher.decrypt(stored.midstr(16));
  return true;
}

str table::decrypt_value(str const& stored) {
  str plain;
  (void)decipher(stored, plain);
  return plain;
}

// ---- writing ----------------------------------------------------------------

str table::path_of(int id) const {
  return str_format("%s/%d.xml", str::arg_str(name), str::arg_int(id));
}

bool table::build_row_file(int id, row const& r, std::string& out) {
  // The row's values by column position, for the walk in name order.
  thread_local std::vector<std::string_view> at;
  at.assign(columns.size(), std::string_view());
  row_cells::reader cells(r.cells);
  int position;
  std::string_view value;
  while (cells.next(position, value)) {
    if (position < static_cast<int>(at.size())) at[position] = value;
  }
  auto sealed_row = sealed.find(id);
  out.clear();
  if (binary) {
    out += "TLVB";
  } else {
    out += xml_declaration.view();
    out += "<row";
  }
  bool any = false;
  for (auto const& [col, p] : columns) {
    std::string_view stored = at[p];
    str enciphered;
    bool enc = p < static_cast<int>(encrypted.size()) && encrypted[p];
    if (enc) {
      std::map<int, str>::const_iterator s;
      if (sealed_row != sealed.end() &&
          (s = sealed_row->second.find(p)) != sealed_row->second.end()) {
        stored = s->second.view();
      } else {
        enciphered = encrypt_value(str(stored));
        if (enciphered.empty()) return false;
        stored = enciphered.view();
      }
    }
    if (stored.empty()) continue;
    if (binary) {
      if (col.length() > 0x7fff) continue;
      row_file_format::append_tlvb(out, col.view(), enc, stored);
      continue;
    }
    if (!any) out += '>';
    any = true;
    out += '<';
    out += col.view();
    if (enc) {
      out += " encrypted=\"true\">";
      out += base64_encode(str(stored), 65536).view();
    } else {
      out += '>';
      row_file_format::append_escaped(out, stored);
    }
    out += "</";
    out += col.view();
    out += '>';
  }
  if (!binary) out += any ? "</row>" : "/>";
  return true;
}

str table::row_file_content(int id) {
  auto rit = rows.find(id);
  std::string out;
  if (rit == rows.end() || !build_row_file(id, rit->second, out)) return str();
  return str(out.data(), static_cast<int>(out.size()));
}

bool table::ensure_folder() {
  if (folder_made) return true;
  create_directories(name + str("/index.txt"));
  folder_made = true;
  return true;
}

bool table::write_file_now(str const& path, std::string_view data) {
  (void)ensure_folder();
  if (int failed = row_file_io::take_failed_flushes(); failed > 0) {
    log_line(log_general, 1, str_format("Could not flush %d row files to disk", str::arg_int(failed)));
  }
  for (std::string const& failed : row_file_io::take_failed_writes()) {
    log_line(log_general, 1, str_format("Could not write %s", str::arg_str(str(failed))));
  }
  std::string target(path.view());
  if (write_behind && row_file_io::write_later(target, data)) return true;
  size_t const slash = target.rfind('/');
  std::string const spare =
      row_file_io::spare_name(slash == std::string::npos ? std::string_view(".")
                                                         : std::string_view(target).substr(0, slash));
  // While the worker threads run, the flush to disk is left to the
  // background flusher (row_file_io::flush_later), so that a burst of row
  // writes costs one flush per interval, not one each.
  bool const deferred = !single_threaded.load(std::memory_order_relaxed);
  int written = row_file_io::write_spare(spare, data, !deferred);
  if (written == 0 && errno == ENOENT) {
    // The folder went away after it was made: make it again, once.
    folder_made = false;
    (void)ensure_folder();
    written = row_file_io::write_spare(spare, data, !deferred);
  }
  if (written == 0) {
    log_line(log_general, 1, str_format("Could not open %s for writing", str::arg_str(path)));
    count_config_write_failure();
    return false;
  }
  if (written < 0 || row_file_io::trade_spare(spare, target) < 0) {
    ::unlink(spare.c_str());
    log_line(log_general, 1, str_format("Could not write %s", str::arg_str(path)));
    count_config_write_failure();
    return false;
  }
  if (deferred && !row_file_io::flush_later(std::move(target)) &&
      !row_file_io::flush_file(AT_FDCWD, std::string(path.view()))) {
    log_line(log_general, 1, str_format("Could not flush %s to disk", str::arg_str(path)));
  }
  return true;
}

void table::write_row_now(int id, row& r) {
  thread_local std::string content;
  if (!build_row_file(id, r, content)) {
    log_line(log_general, 0,
             str_format("Table %s: row %d not written, its enciphered columns "
                        "cannot be enciphered",
                        str::arg_str(name), str::arg_int(id)));
    count_config_write_failure();
    unwritten.insert(id);
  } else if (write_file_now(path_of(id), content)) {
    r.dirty = 0;
    r.on_disk = true;
    unwritten.erase(id);
  } else {
    // The row stays dirty, so its next write or retry_unwritten_rows
    // stores it.
    unwritten.insert(id);
  }
}

void table::write_row(int id, bool notify) {
  if (id == 0 || !persistent) return;
  if (!name.empty()) {
    auto rit = rows.find(id);
    if (rit == rows.end()) {
      unwritten.erase(id);
      if (!batch_row(id, true) &&
          !(write_behind && row_file_io::remove_later(std::string(path_of(id).view())))) {
        remove_file(path_of(id), 1);
      }
    } else if (rit->second.dirty) {
      // The next row id reaches the disk before any row file that holds an
      // id it covers.
      write_index();
      if (!batch_row(id, false)) write_row_now(id, rit->second);
    }
  }
  if (notify && callback) callback(name, id);
}

int table::retry_unwritten_rows() {
  std::set<int> ids;
  ids.swap(unwritten);
  for (int id : ids) write_row(id, false);
  return static_cast<int>(unwritten.size());
}

void table::write_index() {
  if (!persistent || index == index_written || name.empty()) return;
  if (batch_index()) return;
  str text(index, 0);
  if (write_file_now(name + str("/index.txt"), text.view())) index_written = index;
}

void table::read_index() {
  str text = load_file(name + str("/index.txt"), 1).trim(str(" \t\r\n"));
  int value = parse_row_id(text);
  if (value < 1 || value > table_max_row_id) value = 1;
  index = value;
}

// ---- reading ----------------------------------------------------------------

bool table::load_row_content(int id, std::string_view content, bool index_later,
                             bool in_folder) {
  thread_local std::vector<row_file_format::record> records;
  thread_local std::vector<str> hold;
  thread_local std::vector<std::pair<int, std::string_view>> cells;
  records.clear();
  hold.clear();
  int bad = 0;
  if (content.empty() || !row_file_format::parse(content, records, hold, bad)) {
    str const what = content.empty() ? str("is empty")
                     : bad >= 0      ? str_format("is damaged at byte %d", str::arg_int(bad))
                                     : str("is damaged");
    str line = str_format("Table %s: row file %d.xml %s, not loaded", str::arg_str(name),
                          str::arg_int(id), str::arg_str(what));
    if (in_folder && !name.empty()) {
      // Kept for whoever repairs it: a renamed file is no row file, and a
      // good file put back in its place is read again at the next start.
      str const path = path_of(id);
      rename_file(path, path + ".damaged");
      damaged.insert(id);
      line += str_format("; kept as %d.xml.damaged", str::arg_int(id));
    }
    log_line(log_general, 0, line);
    return false;
  }
  auto rit = rows.find(id);
  bool const existed = rit != rows.end();
  row& r = existed ? rit->second : insert_new_row(id);
  // The row's own values stay where the file has none; a value of the file
  // replaces it, the file's last one of a column winning.
  cells.clear();
  row_cells::reader own(r.cells);
  int p;
  std::string_view v;
  while (own.next(p, v)) cells.push_back({p, v});
  for (auto const& rec : records) {
    if (rec.name.empty()) continue;
    p = column_position(rec.name);
    if (p < 0) continue;
    if (!rec.mark) {
      cells.push_back({p, rec.value});
      continue;
    }
    str plain;
    if (decipher(str(rec.value), plain)) {
      hold.push_back(plain);
      cells.push_back({p, hold.back().view()});
    } else {
      cells.push_back({p, std::string_view()});
      sealed[id][p] = str(rec.value);
    }
  }
  // Insertion sort: rows have few values, most already in order, and equal
  // positions keep their order (the later one wins below).
  for (size_t i = 1; i < cells.size(); i++) {
    auto moving = cells[i];
    size_t j = i;
    for (; j > 0 && cells[j - 1].first > moving.first; j--) cells[j] = cells[j - 1];
    cells[j] = moving;
  }
  size_t kept = 0;
  for (size_t i = 0; i < cells.size(); i++) {
    if (i + 1 < cells.size() && cells[i + 1].first == cells[i].first) continue;
    cells[kept++] = cells[i];
  }
  cells.resize(kept);
  row_cells::packed packed = row_cells::pack(cells);
  if (existed) unindex_row(r);
  r.cells = std::move(packed);
  changed();
  r.on_disk = true;
  if (existed || !index_later) index_row(id, r);
  return true;
}

table::row& table::read_cells_later(int id, std::string_view cells) {
  row& r = insert_new_row(id);
  r.cells = row_cells::packed(cells);
  r.on_disk = true;
  return r;
}

int read_row(table& t, int id) {
  ctrl_run_mutex.must_own("read_row", __LINE__);
  srv_run_mutex.must_not_own("read_row", __LINE__);
  std::string_view content;
  if (!row_file_io::load(AT_FDCWD, t.path_of(id).c_str(), content)) return 0;
  return t.load_row_content(id, content, false, true) ? 1 : 0;
}

namespace {

// A row file is rewritten through a hidden temporary file
// ".<row>.tmp<pid>-<n>" that replaces it by rename; a process killed in
// between leaves the temporary behind. Those of other processes are removed
// when the table is read; the row file they would have replaced is whole.
void remove_stale_temporary(int folder, std::string_view entry) {
  size_t at = entry.find(".tmp");
  if (at == std::string_view::npos) return;
  str rest(entry.substr(at + 4));
  int dash = rest.find(str("-"));
  if (dash <= 0 || !rest.leftstr(dash).is_number()) return;
  if (rest.leftstr(dash).to_int() == static_cast<int>(getpid())) return;
  ::unlinkat(folder, std::string(entry).c_str(), 0);
}

// The row id of a directory entry written by this system: "<id>.xml" with
// the id in plain decimal (no leading zero, at most nine digits); 0 for any
// other name.
int plain_row_id(char const* entry) {
  int id = 0;
  int digits = 0;
  char const* c = entry;
  if (*c == '0') return 0;
  for (; *c >= '0' && *c <= '9'; c++) {
    if (++digits > 9) return 0;
    id = id * 10 + (*c - '0');
  }
  return digits > 0 && std::strcmp(c, ".xml") == 0 ? id : 0;
}

}  // namespace

namespace {

// A row file read by one of the threads of run_in_parallel into its slot of
// a buffer made before, and there packed into the cells of its row when it
// can be (the threads allocate nothing: memory new to a thread would cost a
// page fault per page read, and the process's allocator is not theirs).
struct file_read {
  int folder;
  char name[16];
  char* slot;
  long size;    // bytes read; -1 when unreadable; slot_bytes when it may hold more
  long packed;  // length of the packed cells now in the slot; -1: the content is there
  bool deciphered;
  // The start-up cache's entry of the row, when it has one.
  bool has_cached;
  row_cache::entry cached;
  // Taken from the cache (its file unchanged); else, for a new cache, the
  // file's identity when read and where its stored cells and the positions
  // of their enciphered values lie in the slot (stored_length -1: none).
  bool from_cache;
  row_cache::identity who;
  long stored_at;
  long stored_length;
  long sealed_count;
};

struct read_run {
  file_read* files;
  row_prepare::context const* prepare;
  int columns;
  // A new cache is made: files read give their identity and stored cells.
  bool caching;
  // Files changed at or after this time (the file system's clock when the
  // reading began) stay out of the cache.
  int64_t fresh_ns;
};

constexpr size_t slot_bytes = 2048;
constexpr size_t slice_files = 512;
constexpr size_t most_sealed = 64;
// A folder of fewer rows is read without a cache.
constexpr size_t least_rows_cached = 16;

// A row from the cache: its file has the identity the cache names, and the
// stored cells are well formed (enciphered values deciphered into the slot).
bool take_cached(read_run const& run, file_read& f) {
  row_cache::identity now;
  row_cache::entry const& e = f.cached;
  if (!row_cache::identity_at(f.folder, f.name, now) || !(now == e.who)) return false;
  uint16_t sealed[most_sealed];
  size_t const count = e.sealed.size() / 2;
  if (count > most_sealed) return false;
  std::memcpy(sealed, e.sealed.data(), e.sealed.size());
  bool deciphered = false;
  long const n = row_prepare::unseal(*run.prepare, e.cells, sealed, count, run.columns, f.slot,
                                     slot_bytes, deciphered);
  if (n < 0) return false;
  f.packed = n;
  f.deciphered = deciphered;
  f.from_cache = true;
  return true;
}

void read_job(void* context, size_t i) {
  read_run const& run = *static_cast<read_run*>(context);
  file_read& f = run.files[i];
  f.packed = -1;
  f.deciphered = false;
  f.from_cache = false;
  f.stored_length = -1;
  if (f.has_cached && take_cached(run, f)) return;
  struct stat st;
  f.size =
      row_file_io::load_into(f.folder, f.name, f.slot, slot_bytes, run.caching ? &st : nullptr);
  if (f.size <= 0 || static_cast<size_t>(f.size) >= slot_bytes) return;
  std::string_view const content(f.slot, static_cast<size_t>(f.size));
  char cells[slot_bytes];
  if (!run.caching) {
    long n = row_prepare::pack(*run.prepare, content, cells, sizeof cells, f.deciphered);
    if (n < 0) return;
    std::memcpy(f.slot, cells, static_cast<size_t>(n));
    f.packed = n;
    return;
  }
  // Packed as stored, then deciphered: the cache keeps enciphered values
  // as the file has them.
  uint16_t sealed[most_sealed];
  size_t count = 0;
  long const n = row_prepare::pack_stored(*run.prepare, content, cells, sizeof cells, sealed,
                                          most_sealed, count);
  if (n < 0) return;
  bool const cacheable = row_cache::identity_from(st, f.who) && f.who.changed_ns < run.fresh_ns &&
                         f.who.modified_ns < run.fresh_ns;
  if (count == 0) {
    std::memcpy(f.slot, cells, static_cast<size_t>(n));
    f.packed = n;
    if (cacheable) {
      f.stored_at = 0;
      f.stored_length = n;
      f.sealed_count = 0;
    }
    return;
  }
  char plain[slot_bytes];
  long const m = row_prepare::unseal(*run.prepare, std::string_view(cells, static_cast<size_t>(n)),
                                     sealed, count, run.columns, plain, sizeof plain, f.deciphered);
  if (m < 0) return;
  std::memcpy(f.slot, plain, static_cast<size_t>(m));
  f.packed = m;
  size_t const sealed_bytes = count * sizeof sealed[0];
  if (cacheable && static_cast<size_t>(m + n) + sealed_bytes <= slot_bytes) {
    std::memcpy(f.slot + m, cells, static_cast<size_t>(n));
    std::memcpy(f.slot + m + n, sealed, sealed_bytes);
    f.stored_at = m;
    f.stored_length = n;
    f.sealed_count = static_cast<long>(count);
  }
}

// The new start-up cache, made only once it differs from the old one:
// while every row so far was taken from the old cache in its order, nothing
// is built.
struct cache_maker {
  row_cache::reader const* old = nullptr;  // null without one
  row_cache::column_list const* columns = nullptr;
  std::unique_ptr<row_cache::writer> made;
  size_t matched = 0;  // the old cache's first entries, taken in order

  void differ() {
    if (made) return;
    made = std::make_unique<row_cache::writer>(*columns);
    size_t at = 0;
    row_cache::entry e;
    for (size_t k = 0; k < matched && old && old->next(at, e); k++) made->add(e);
  }
  void taken(row_cache::entry const& e) {
    if (!made && e.place == matched) {
      matched++;
      return;
    }
    differ();
    made->add(e);
  }
  void read(row_cache::entry const& e) {
    differ();
    made->add(e);
  }
  // Whether the new cache differs from the old one.
  bool differs() const { return made || !old || matched != old->size(); }
};

// Reads the files of `order` on helper threads, a slice at a time, and
// enters them in that order (index entries made later): while this thread
// enters one slice, the helpers read the next into the other half of the
// buffer. The helpers pack the files they can; the others, and a file that
// fills its slot (read again whole), are read on this thread.
//
// With a start-up cache (`cache`), a row whose file is unchanged is taken
// from it; with a new one (`made`), every row taken or read (and not
// changed since the reading began) goes into it.
void read_files_in_parallel(table& t, int folder, std::vector<int> const& listed,
                            std::vector<int> const& order, row_prepare::context const& prepare,
                            std::vector<table::row*>& placed, row_cache::reader* cache,
                            cache_maker* made, int64_t fresh_ns, row_cache::counts& counts) {
  if (order.empty()) return;
  size_t const slots = std::min(order.size(), slice_files);
  row_file_io::mapped_buffer buffer(2 * slots * slot_bytes);
  if (!buffer.data()) {
    for (int k : order) (void)read_row(t, listed[static_cast<size_t>(k)]);
    return;
  }
  std::vector<file_read> files(2 * slots);
  int columns = 0;
  for (auto const& [name, p] : prepare.columns) columns = std::max(columns, p + 1);
  read_run runs[2] = {{files.data(), &prepare, columns, made != nullptr, fresh_ns},
                      {files.data() + slots, &prepare, columns, made != nullptr, fresh_ns}};
  row_file_io::parallel_jobs jobs;
  auto start = [&](size_t from) {
    int const half = static_cast<int>((from / slots) % 2);
    size_t const to = std::min(order.size(), from + slots);
    for (size_t i = from; i < to; i++) {
      file_read& f = runs[half].files[i - from];
      f.folder = folder;
      f.slot = buffer.data() + (half * slots + (i - from)) * slot_bytes;
      f.size = -1;
      f.packed = -1;
      int const id = listed[static_cast<size_t>(order[i])];
      f.has_cached = cache && cache->find(id, f.cached);
      std::snprintf(f.name, sizeof f.name, "%d.xml", id);
    }
    // A small table is read here; a large one on four helpers.
    if (to - from < 64) {
      for (size_t i = 0; i < to - from; i++) read_job(&runs[half], i);
    } else {
      jobs.start(to - from, 4, read_job, &runs[half]);
    }
  };
  start(0);
  for (size_t from = 0; from < order.size(); from += slots) {
    jobs.wait();
    if (from + slots < order.size()) start(from + slots);
    size_t const to = std::min(order.size(), from + slots);
    file_read const* half = runs[(from / slots) % 2].files;
    for (size_t i = from; i < to; i++) {
      file_read const& f = half[i - from];
      int const id = listed[static_cast<size_t>(order[i])];
      if (f.packed >= 0) {
        if (f.deciphered) enciphered_values_seen = true;
        placed[static_cast<size_t>(order[i])] =
            &t.read_cells_later(id, std::string_view(f.slot, static_cast<size_t>(f.packed)));
        if (f.from_cache) {
          counts.taken++;
          if (made) made->taken(f.cached);
        } else {
          counts.read++;
          if (made && f.stored_length >= 0) {
            row_cache::entry e;
            e.id = id;
            e.who = f.who;
            e.cells = std::string_view(f.slot + f.stored_at, static_cast<size_t>(f.stored_length));
            e.sealed = std::string_view(f.slot + f.stored_at + f.stored_length,
                                        static_cast<size_t>(f.sealed_count) * 2);
            made->read(e);
          }
        }
        continue;
      }
      counts.read++;
      std::string_view content;
      if (f.size >= 0 && static_cast<size_t>(f.size) < slot_bytes) {
        content = std::string_view(f.slot, static_cast<size_t>(f.size));
      } else if (f.size < 0 || !row_file_io::load(folder, f.name, content)) {
        continue;
      }
      (void)t.read_row_content_later(id, content);
    }
  }
}

// Reads the files of `order` as read_files_in_parallel, with the folder's
// start-up cache when it has a fitting one, and leaves a new cache behind
// when the rows read differ from the old one's. The new cache is written to
// a temporary file made before the reading begins: its change time is the
// file system's clock then, and a row file changed at or after it is left
// out (a later change within the same tick could keep its times).
void read_with_cache(table& t, int fd, std::vector<int> const& listed,
                     std::vector<int> const& order, row_prepare::context const& prepare,
                     std::vector<table::row*>& placed) {
  row_cache::counts& counts = row_cache::last_counts();
  counts = {};
  row_cache::reader cache;
  std::string why;
  bool const fitting = cache.open(fd, prepare.columns, why);
  if (!fitting && !why.empty()) {
    log_line(log_general, 1,
             str_format("Table %s: start-up cache not used (%s); rows read from their files",
                        str::arg_str(t.get_name()), str::arg_str(str(why))));
  }
  std::string const temp = row_file_io::temporary_name(row_cache::file_name);
  int const out = ::openat(fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  row_cache::identity begun;
  bool const caching = out >= 0 && row_cache::identity_of(out, begun);
  cache_maker maker;
  maker.old = fitting ? &cache : nullptr;
  maker.columns = &prepare.columns;
  read_files_in_parallel(t, fd, listed, order, prepare, placed, fitting ? &cache : nullptr,
                         caching ? &maker : nullptr, std::min(begun.changed_ns, begun.modified_ns),
                         counts);
  if (out < 0) return;
  bool written = false;
  if (caching && maker.differs()) {
    maker.differ();
    std::string_view const content = maker.made->finish();
    size_t done = 0;
    while (done < content.size()) {
      ssize_t n = ::write(out, content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Not flushed: a cache cut short by a crash fails its checksum.
    written = !content.empty() && done == content.size() &&
              ::renameat(fd, temp.c_str(), fd, row_cache::file_name) == 0;
    if (!written) {
      log_line(
          log_general, 1,
          str_format("Table %s: could not write its start-up cache", str::arg_str(t.get_name())));
    }
  }
  ::close(out);
  if (!written) ::unlinkat(fd, temp.c_str(), 0);
  counts.written = written;
}

}  // namespace

void write_waiting_rows() { row_file_io::flush_pending(); }

namespace {

thread_local int write_failures = 0;

}  // namespace

int config_write_failures() { return write_failures; }
void count_config_write_failure() { write_failures++; }

// The folder is listed in one pass; each listed entry is judged there. Then
// the row files are read, every file into the same buffer of the thread.
//
// Rows enter the indexes in the order of the listing. When the table starts
// empty and reads without pauses, the files are read in ascending id order
// (rows are appended to the row map) and the index entries of all rows are
// made at the end, sorted by value and listing order: the same indexes,
// without a search per entry. Otherwise each row enters the indexes as its
// file is read, in listing order.
//
// With a pause the caller's ctrl_run_mutex is released and taken again
// between batches; the callers hold it through start-up code the
// thread-safety analysis does not see, so it is not asked to check here.
void read_table(table& t, str const& name, int pause_ms, int rows_per_pause,
                bool keep_rows) VANTREL_NO_THREAD_SAFETY_ANALYSIS {
  // Files of this folder may still wait on the row-file thread (a written
  // row, then its removal): reading between the two would bring a deleted
  // row back.
  row_file_io::settle_writes();
  int kept_index = t.index;
  if (!keep_rows) {
    for (auto& [p, ix] : t.indexes) ix.clear();
    t.rows.clear();
    t.changed();
    t.unwritten.clear();
    t.sealed.clear();
    t.damaged.clear();
  }
  t.index = 1;
  t.name = name;
  t.folder_made = false;
  t.read_index();
  if (keep_rows && kept_index > t.index) t.index = kept_index;
  if (!t.persistent) return;
  DIR* folder = ::opendir(name.c_str());
  if (!folder) return;
  t.folder_made = true;
  int const fd = ::dirfd(folder);

  // 1. The listing: row ids in listing order.
  std::vector<int> listed;
  while (dirent* e = ::readdir(folder)) {
    char const* entry = e->d_name;
    if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0) continue;
    if (entry[0] == '.') {
      remove_stale_temporary(fd, entry);
      continue;
    }
    int id = plain_row_id(entry);
    if (id == 0) {
      // Any other name qualifies when its text before the first "." is a
      // number and the rest is ".xml" (as "007.xml", read as row 7).
      str full(entry);
      str stem = full.word(0, '.');
      if (!stem.is_number() || stem.empty()) continue;
      if (full != stem + str(".xml")) continue;
      id = parse_row_id(stem);
      if (id < 0) {
        log_line(log_general, 1,
                 str_format("Table %s: row file %s has an id out of range, not loaded",
                            str::arg_str(name), str::arg_str(full)));
      }
    }
    if (id > 0) listed.push_back(id);
  }

  // 2. The rows. `placed` keeps the rows the reading threads packed, by
  // listing place, for the index entries below.
  std::vector<table::row*> placed;
  std::vector<int> order(listed.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
  bool at_end = !keep_rows && pause_ms <= 0 && t.rows.empty();
  if (at_end) {
    std::sort(order.begin(), order.end(), [&](int a, int b) { return listed[a] < listed[b]; });
    // A row named twice (as 7.xml and 007.xml) is read twice, as listed.
    for (size_t i = 1; i < order.size() && at_end; i++) {
      if (listed[order[i]] == listed[order[i - 1]]) at_end = false;
    }
    if (!at_end) {
      for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
    }
  }
  if (at_end) {
    if (!order.empty()) {
      ctrl_run_mutex.must_own("read_row", __LINE__);
      srv_run_mutex.must_not_own("read_row", __LINE__);
    }
    // What the reading threads need of the table: its column names, and
    // the column key when one exists (never made here: a file with an
    // enciphered value and no key goes to the row reader).
    row_prepare::context prepare;
    for (auto const& [col, p] : t.columns) prepare.columns.push_back({col.view(), p});
    aes cipher;
    str key;
    bool const any_enciphered =
        std::find(t.encrypted.begin(), t.encrypted.end(), true) != t.encrypted.end();
    if (any_enciphered && !ctrl_read_registry(setting_random).empty() && column_key(key)) {
      cipher.setup(128, aes::mode_cfb);
      cipher.set_decrypt_key(key, str());
      prepare.cipher = &cipher;
    }
    placed.assign(listed.size(), nullptr);
    if (order.size() >= least_rows_cached) {
      read_with_cache(t, fd, listed, order, prepare, placed);
    } else {
      row_cache::counts unused;
      read_files_in_parallel(t, fd, listed, order, prepare, placed, nullptr, nullptr, 0, unused);
    }
    order.clear();
  }
  bool checked = false;
  int counted = 0;
  for (int k : order) {
    int const id = listed[k];
    if (!(keep_rows && t.has_row(id))) {
      if (!checked) {
        ctrl_run_mutex.must_own("read_row", __LINE__);
        srv_run_mutex.must_not_own("read_row", __LINE__);
        checked = true;
      }
      char file[16];
      std::snprintf(file, sizeof file, "%d.xml", id);
      std::string_view content;
      if (row_file_io::load(fd, file, content)) (void)t.load_row_content(id, content, at_end, true);
    }
    if (pause_ms > 0 && ++counted >= rows_per_pause) {
      counted = 0;
      ctrl_run_mutex.must_own("read_table", __LINE__);
      ctrl_run_mutex.unlock("read_table", __LINE__);
      ::usleep(static_cast<useconds_t>(pause_ms) * 1000);
      ctrl_run_mutex.lock("read_table", __LINE__);
    }
  }
  ::closedir(folder);
  if (!at_end) return;

  // 3. The indexes, entries of one value in listing order.
  struct placed_row {
    int place;  // in the listing
    int id;
    table::row* r;
  };
  std::vector<placed_row> by_place;  // the rows read
  by_place.reserve(listed.size());
  for (size_t i = 0; i < listed.size(); i++) {
    table::row* r = placed[i];
    if (!r) {
      auto it = t.rows.find(listed[i]);
      if (it == t.rows.end()) continue;
      r = &it->second;
    }
    by_place.push_back({static_cast<int>(i), listed[i], r});
  }
  struct entry {
    std::string_view key;
    int place;
    table::row* r;
    int id;
  };
  std::vector<entry> entries;
  entries.reserve(by_place.size());
  for (auto& [p, ix] : t.indexes) {
    entries.clear();
    for (placed_row const& pr : by_place) {
      entries.push_back({row_cells::find(pr.r->cells, p), pr.place, pr.r, pr.id});
    }
    std::sort(entries.begin(), entries.end(), [](entry const& a, entry const& b) {
      return a.key != b.key ? a.key < b.key : a.place < b.place;
    });
    for (entry const& e : entries) {
      e.r->links[ix.slot] = t.add_entry(ix, e.id, e.key);
    }
  }
}

void name_late_table(table& t, str const& name) {
  int before = t.index;
  t.name = name;
  t.read_index();
  if (before > t.index) t.index = before;
  // The folder is not read now: temporary files that stopped processes left
  // in it are removed here, or they would stay for good.
  remove_stale_temporaries(name);
  str listing = list_directory(name, 0);
  while (!listing.empty()) {
    str entry = listing.cut_line();
    str stem = entry.word(0, '.');
    if (entry != stem + str(".xml")) continue;
    int id = parse_row_id(stem);
    if (id > 0 && id >= t.index) t.index = id + 1;
  }
}

void remove_stale_temporaries(str const& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  int const fd = ::dirfd(d);
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') stale.push_back(e->d_name);
  }
  for (std::string const& entry : stale) remove_stale_temporary(fd, entry);
  ::closedir(d);
}

// ---- column declarations file -----------------------------------------------

void table::write_columns() {
  str out = xml_declaration + str("<table>");
  for (auto const& [col, p] : columns) {
    out += "<row";
    if (indexes.count(p)) out += " index=\"true\"";
    if (p < static_cast<int>(encrypted.size()) && encrypted[p]) out += " encrypted=\"true\"";
    out += ">";
    out += xml_escape(col);
    out += "</row>";
  }
  out += "</table>";
  (void)save_file(out, name + str("/table.xml"));
}

void table::read_columns() {
  columns.clear();
  finder.clear();
  encrypted.clear();
  indexes.clear();
  rows.clear();
  changed();
  xml_tree root(load_file(name + str("/table.xml"), 0), true);
  if (root.get_name() != "table") return;
  str rest = root.get_value();
  while (!rest.empty()) {
    xml_tree child(xml_cut_element(rest), false);
    if (child.get_name() != "row") continue;
    str col = child.get_text();
    if (col.empty()) continue;
    add_column(col, child.get_attribute("index") == "true",
               child.get_attribute("encrypted") == "true");
  }
}

}  // namespace vantrel
