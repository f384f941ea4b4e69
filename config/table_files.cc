// The disk side of `table`: one directory per table holding "index.txt" (the
// next row id) and one row file per row, "<id>.xml", in XML or the binary
// TLVB form. Enciphered columns are stored as a 16-byte vector followed by the
// value under AES-128 in CFB-128 mode with the column key.

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "config/table.h"
#include "crypto/aes.h"
#include "foundation/encoding.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/xml.h"

namespace vantrel {

namespace {

str const xml_declaration("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
str const tlvb_magic("TLVB");
constexpr int setting_random = 91;

// The built-in part of the column key, used when no key file exists.
char const builtin_column_key[] = "q7Vh#2Lp@Xe9!tRz";

bool key_loaded = false;
str key_text;
// Set once the missing key has been reported, so a load logs it once.
bool missing_key_reported = false;

void put_u16(str& out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xff);
  out += static_cast<char>(v & 0xff);
}

void put_u32(str& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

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

struct tlvb_record {
  str name;
  bool mark;
  str value;
};

// Splits a TLVB body into records; false when a length runs past the end.
bool parse_tlvb(str const& body, std::vector<tlvb_record>& out, int& bad_offset) {
  unsigned char const* b = body.get_bytes();
  uint32_t size = static_cast<uint32_t>(body.length());
  uint32_t pos = 0;
  while (pos < size) {
    bad_offset = static_cast<int>(pos) + 4;
    if (size - pos < 2) return false;
    uint32_t field = (static_cast<uint32_t>(b[pos]) << 8) | b[pos + 1];
    uint32_t name_len = field & 0x7fff;
    pos += 2;
    if (size - pos < name_len) return false;
    str name(b + pos, static_cast<int>(name_len));
    pos += name_len;
    if (size - pos < 4) return false;
    uint32_t value_len = (static_cast<uint32_t>(b[pos]) << 24) |
                         (static_cast<uint32_t>(b[pos + 1]) << 16) |
                         (static_cast<uint32_t>(b[pos + 2]) << 8) | b[pos + 3];
    pos += 4;
    if (size - pos < value_len) return false;
    out.push_back({name, (field & 0x8000) != 0, str(b + pos, static_cast<int>(value_len))});
    pos += value_len;
  }
  return true;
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
  key = str_xor(base64_decode(random), fixed_column_key());
  return true;
}

str table::encrypt_value(str const& value) {
  str iv = random_bytes(16);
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

str table::path_of(int id) const { return str_format("%s/%d.xml", str::arg_str(name), str::arg_int(id)); }

bool table::build_row_file(row const& r, str& out) {
  out = binary ? tlvb_magic : xml_declaration + str("<row");
  bool any = false;
  for (auto const& [col, p] : columns) {
    str stored = r.values[p];
    bool enc = p < static_cast<int>(encrypted.size()) && encrypted[p];
    if (enc) {
      auto s = r.sealed.find(p);
      if (s != r.sealed.end()) {
        stored = s->second;
      } else {
        stored = encrypt_value(stored);
        if (stored.empty()) return false;
      }
    }
    if (stored.empty()) continue;
    if (binary) {
      if (col.length() > 0x7fff) continue;
      put_u16(out, static_cast<unsigned>(col.length()) | (enc ? 0x8000u : 0u));
      out += col;
      put_u32(out, static_cast<uint32_t>(stored.length()));
      out += stored;
      continue;
    }
    if (!any) out += ">";
    any = true;
    out += "<";
    out += col;
    if (enc) {
      out += " encrypted=\"true\">";
      out += base64_encode(stored, 65536);
    } else {
      out += ">";
      out += xml_escape(stored);
    }
    out += "</";
    out += col;
    out += ">";
  }
  if (!binary) out += any ? str("</row>") : str("/>");
  return true;
}

str table::row_file_content(int id) {
  auto rit = rows.find(id);
  str out;
  if (rit == rows.end() || !build_row_file(rit->second, out)) return str();
  return out;
}

void table::write_row(int id, bool notify) {
  if (id == 0 || !persistent) return;
  if (!name.empty()) {
    str path = path_of(id);
    auto rit = rows.find(id);
    if (rit == rows.end()) {
      remove_file(path, 1);
      unwritten.erase(id);
    } else if (rit->second.dirty) {
      str content;
      if (!build_row_file(rit->second, content)) {
        log_line(log_general, 0,
                 str_format("Table %s: row %d not written, its enciphered columns "
                            "cannot be enciphered",
                            str::arg_str(name), str::arg_int(id)));
        unwritten.insert(id);
      } else if (save_file(content, path)) {
        rit->second.dirty = 0;
        unwritten.erase(id);
      } else {
        // The row stays dirty, so its next write or retry_unwritten_rows
        // stores it.
        unwritten.insert(id);
      }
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
  if (save_file(str(index, 0), name + str("/index.txt"))) index_written = index;
}

void table::read_index() {
  str text = load_file(name + str("/index.txt"), 1).trim(str(" \t\r\n"));
  int value = parse_row_id(text);
  if (value < 1 || value > table_max_row_id) value = 1;
  index = value;
}

// ---- reading ----------------------------------------------------------------

bool table::load_row_content(int id, str const& content) {
  std::vector<tlvb_record> records;
  bool tlvb = content.leftstr(4) == tlvb_magic;
  if (tlvb) {
    int bad = 0;
    if (!parse_tlvb(content.midstr(4), records, bad)) {
      log_line(log_general, 0,
               str_format("Table %s: row file %d.xml is damaged at byte %d, not loaded",
                          str::arg_str(name), str::arg_int(id), str::arg_int(bad)));
      return false;
    }
  } else {
    xml_tree root(content, true);
    if (root.get_name() == "row") {
      str rest = root.get_value();
      while (!rest.empty()) {
        xml_tree child(xml_cut_element(rest), false);
        if (child.get_name().empty()) continue;
        bool enc = child.get_attribute("encrypted") == "true";
        records.push_back({child.get_name(), enc,
                           enc ? base64_decode(child.get_text()) : child.get_text()});
      }
    }
  }
  auto rit = rows.find(id);
  if (rit == rows.end()) {
    insert_new_row(id);
    rit = rows.find(id);
  }
  row& r = rit->second;
  if (r.values.size() < columns.size()) r.values.resize(columns.size());
  for (auto const& rec : records) {
    if (rec.name.empty()) continue;
    int p = column_index(rec.name);
    if (p < 0) continue;
    if (!rec.mark) {
      r.values[p] = rec.value;
      continue;
    }
    str plain;
    if (decipher(rec.value, plain)) {
      r.values[p] = plain;
    } else {
      r.values[p] = str();
      r.sealed[p] = rec.value;
    }
  }
  for (auto& [p, ix] : indexes) {
    ix.remove(id);
    ix.add(id, r.values[p]);
  }
  return true;
}

int read_row(table& t, int id) {
  ctrl_run_mutex.must_own("read_row", __LINE__);
  srv_run_mutex.must_not_own("read_row", __LINE__);
  str content = load_file(t.path_of(id), 0);
  if (content.empty()) return 0;
  return t.load_row_content(id, content) ? 1 : 0;
}

// A row file is rewritten through a hidden temporary file ".<row>.tmp<pid>-<n>"
// that replaces it by rename; a process killed in between leaves the
// temporary behind. Those of other processes are removed when the table is
// read; the old row file they would have replaced is still whole.
static void remove_stale_temporary(str const& folder, str const& entry) {
  int at = entry.find(str(".tmp"));
  if (at < 0) return;
  str rest = entry.midstr(at + 4);
  int dash = rest.find(str("-"));
  if (dash <= 0 || !rest.leftstr(dash).is_number()) return;
  if (rest.leftstr(dash).to_int() == static_cast<int>(getpid())) return;
  remove_file(folder + str("/") + entry, 1);
}

void read_table(table& t, str const& name, int pause_ms, int rows_per_pause, bool keep_rows) {
  int kept_index = t.index;
  if (!keep_rows) {
    t.rows.clear();
    t.unwritten.clear();
    for (auto& [p, ix] : t.indexes) ix.clear();
  }
  t.index = 1;
  t.name = name;
  t.read_index();
  if (keep_rows && kept_index > t.index) t.index = kept_index;
  if (!t.persistent) return;
  str listing = list_directory(name, 0);
  int counted = 0;
  while (!listing.empty()) {
    str entry = listing.cut_line();
    if (entry.empty()) continue;
    if (entry[0] == '.') {
      remove_stale_temporary(name, entry);
      continue;
    }
    str stem = entry.word(0, '.');
    if (!stem.is_number() || stem.empty()) continue;
    if (entry != stem + str(".xml")) continue;
    int id = parse_row_id(stem);
    if (id < 0) {
      log_line(log_general, 1,
               str_format("Table %s: row file %s has an id out of range, not loaded",
                          str::arg_str(name), str::arg_str(entry)));
    } else if (id > 0 && !(keep_rows && t.has_row(id))) {
      (void)read_row(t, id);
    }
    if (pause_ms > 0 && ++counted >= rows_per_pause) {
      counted = 0;
      ctrl_run_mutex.must_own("read_table", __LINE__);
      ctrl_run_mutex.unlock("read_table", __LINE__);
      ::usleep(static_cast<useconds_t>(pause_ms) * 1000);
      ctrl_run_mutex.lock("read_table", __LINE__);
    }
  }
}

void name_late_table(table& t, str const& name) {
  int before = t.index;
  t.name = name;
  t.read_index();
  if (before > t.index) t.index = before;
  str listing = list_directory(name, 0);
  while (!listing.empty()) {
    str entry = listing.cut_line();
    str stem = entry.word(0, '.');
    if (entry != stem + str(".xml")) continue;
    int id = parse_row_id(stem);
    if (id > 0 && id >= t.index) t.index = id + 1;
  }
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
  encrypted.clear();
  indexes.clear();
  rows.clear();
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
