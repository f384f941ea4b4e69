// The archive writer and reader of the configuration backup and the domain
// archive.
#include "config/tar_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "config/internal/row_cache.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"

namespace vantrel {

namespace {

int64_t padded(int64_t length) { return (length + tar_block - 1) / tar_block * tar_block; }

void log_over_full() {
  log_line(log_webserver, 5, "tar: Cannot add file because it would exceed the total size");
}

// The owner 500 and group 100 of every member, as the backup has always
// written them.
constexpr int tar_owner = 500;
constexpr int tar_group = 100;

}  // namespace

// ---- writing ------------------------------------------------------------------------------------

str tar_octal(uint64_t value, int digits) {
  str out('0', digits);
  char* b = out.get_buffer();
  for (int i = digits - 1; i >= 0; --i) {
    b[i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  return out;
}

str tar_header(str const& name, int64_t length, char type, int64_t time) {
  str h(static_cast<char>(0), tar_block);
  char* b = h.get_buffer();
  auto put = [b](int at, str const& text) {
    for (int i = 0; i < text.length(); i++) b[at + i] = static_cast<char>(text[i]);
  };
  put(0, name.leftstr(100));
  put(100, type == '5' ? str("0040755") : str("0100644"));
  put(108, tar_octal(tar_owner, 7));
  put(116, tar_octal(tar_group, 7));
  put(124, tar_octal(static_cast<uint64_t>(length), 11));
  put(136, tar_octal(static_cast<uint64_t>(time), 11));
  put(148, str(' ', 8));
  b[156] = type;
  // The checksum is the sum of all header bytes with its own field taken
  // as eight blanks; six octal digits, a zero byte, and the blank stays.
  unsigned sum = 0;
  for (int i = 0; i < tar_block; i++) sum += static_cast<unsigned char>(b[i]);
  put(148, tar_octal(sum, 6));
  b[154] = 0;
  return h;
}

bool tar_name_fits(str const& name) {
  if (name.empty() || name.length() > tar_name_max) return false;
  for (int i = 0; i < name.length(); i++) {
    if (name[i] <= ' ' || name[i] >= 128) return false;
  }
  return true;
}

tar_file::tar_file() : time(static_cast<int64_t>(atimestamp::now().get_time())) {}

bool tar_file::fits(int64_t more) {
  if (full) return false;
  if (limit > 0 && size + more + 2 * tar_block > limit) {
    log_over_full();
    full = true;
    parts.clear();
    return false;
  }
  return true;
}

bool tar_file::add_file(str const& name, str const& content) {
  if (!tar_name_fits(name)) {
    log_line(log_general, 2,
             str_format("tar: %s left out: its name cannot be stored in the archive",
                        str::arg_str(name)));
    return false;
  }
  int64_t const length = content.length();
  if (!fits(tar_block + padded(length))) return false;
  parts.push_back(tar_header(name, length, '0', time));
  parts.push_back(content);
  if (length % tar_block != 0) {
    parts.push_back(str(static_cast<char>(0), static_cast<int>(tar_block - length % tar_block)));
  }
  size += tar_block + padded(length);
  return true;
}

bool tar_file::add_directory(str const& path) {
  str const name = path + "/";
  if (!tar_name_fits(name)) {
    log_line(log_general, 2,
             str_format("tar: %s left out: its name cannot be stored in the archive",
                        str::arg_str(name)));
    return false;
  }
  if (!fits(tar_block)) return false;
  parts.push_back(tar_header(name, 0, '5', time));
  size += tar_block;
  return true;
}

bool tar_file::add_disk_file(str const& path) {
  str const content = load_file(path, 1);
  if (content.empty()) return true;
  return add_file(path, content);
}

bool tar_file::add_tree(str const& path) { return add_tree_at(path, 0); }

bool tar_file::add_tree_at(str const& path, int depth) {
  if (!add_directory(path) && full) return false;
  // A loop of links ends here.
  if (depth >= 32) return true;
  DIR* d = opendir(path.c_str());
  if (!d) return true;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string const n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  for (std::string const& n : names) {
    // The hidden files a row folder writes through (".<row>.tmp<pid>-<n>",
    // the spare ".spare.tmp<pid>-s") and its start-up cache are no part of
    // the configuration.
    if (n[0] == '.' && n.find(".tmp") != std::string::npos) continue;
    if (n == row_cache::file_name) continue;
    str const entry = path + "/" + str(std::string_view(n));
    struct stat st;
    if (stat(entry.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!add_tree_at(entry, depth + 1) && full) return false;
    } else if (S_ISREG(st.st_mode) && st.st_size > 0) {
      if (!add_disk_file(entry) && full) return false;
    }
  }
  return true;
}

bool tar_file::finish(std::vector<str>& out) {
  out.clear();
  if (full || (limit > 0 && size + 2 * tar_block > limit)) {
    parts.clear();
    return false;
  }
  parts.push_back(str(static_cast<char>(0), 2 * tar_block));
  size += 2 * tar_block;
  out.swap(parts);
  return true;
}

// ---- reading ------------------------------------------------------------------------------------

tar_header_fields read_tar_header(str const& block) {
  tar_header_fields h;
  if (block.length() < tar_block) return h;
  unsigned char const* b = block.get_bytes();
  // The name runs to the first zero byte, which must come at offset 98 or
  // before; every byte before it is printable ASCII without blanks.
  int end = -1;
  for (int i = 0; i <= tar_name_max; i++) {
    if (b[i] == 0) {
      end = i;
      break;
    }
    if (b[i] <= ' ' || b[i] >= 128) break;
  }
  if (end > 0) h.name = block.leftstr(end);
  if (h.name.empty()) {
    h.zero_block = std::all_of(b, b + tar_block, [](unsigned char c) { return c == 0; });
    return h;
  }
  h.length_field = block.midstr(124, 11);
  int64_t v = 0;
  for (int i = 124; i < 135; i++) {
    if (b[i] >= '0' && b[i] <= '7') {
      v = v * 8 + (b[i] - '0');
    } else if (b[i] == ' ') {
      v = v * 8;
    } else {
      v = -1;
      break;
    }
  }
  h.length = v;
  h.type = b[156];
  // A POSIX ustar header may carry the front of a long path in its prefix
  // field; the name alone would then name another file.
  static char const posix_magic[6] = {'u', 's', 't', 'a', 'r', 0};
  h.split_name = std::equal(posix_magic, posix_magic + 6, b + 257) && b[345] != 0;
  return h;
}

bool inside_working_folder(str const& name) {
  if (name.empty() || name[0] == '/') return false;
  int from = 0;
  while (from <= name.length()) {
    int slash = from;
    while (slash < name.length() && name[slash] != '/') ++slash;
    if (name.midstr(from, slash - from) == "..") return false;
    from = slash + 1;
  }
  return true;
}

tar_scan_result scan_tar(str const& archive, tar_scan_use use, str const& exempt) {
  tar_scan_result r;
  bool const restore = use == tar_scan_use::restore;
  auto refuse = [&r](str const& line) {
    log_line(log_general, 0, line);
    r.error = line;
    return r;
  };
  int64_t const total = archive.length();
  int64_t at = 0;
  while (at < total) {
    tar_header_fields const h = read_tar_header(archive.midstr(static_cast<int>(at), tar_block));
    if (h.zero_block) {
      at += tar_block;
      continue;
    }
    if (h.name.empty()) return refuse("Configuration: This is not a tar file");
    if (h.length < 0) {
      if (!restore) return refuse("Configuration: This is not a tar file");
      return refuse(str_format("Configuration: Invalid length %s", str::arg_str(h.length_field)));
    }
    str name = h.name;
    bool const slash = name[name.length() - 1] == '/';
    // Old archives (tar --format=v7) mark a regular file with a zero byte
    // and a folder by the "/" that ends its name.
    int const type = h.type == 0 ? (slash ? '5' : '0') : h.type;
    bool const folder = type == '5' && h.length == 0 && slash;
    bool const file = type == '0' && h.length > 0 && !slash;
    if ((restore ? !(folder || file) : !file) || h.split_name) {
      return refuse(str_format(restore ? "Configuration: This is not a tar file %s"
                                       : "Configuration: Cannot read tar file %s",
                               str::arg_str(h.name)));
    }
    if (at + tar_block + h.length > total) {
      return refuse(
          str_format("Configuration: Member %s runs past the end of the archive", str::arg_str(h.name)));
    }
    // Standard tar programs write a member "./" for the folder they pack
    // and put "./" before every name below it.
    while (name.length() > 2 && name[0] == '.' && name[1] == '/') name = name.midstr(2);
    bool const bare = name == "./";
    if (restore && !bare && name != exempt && !inside_working_folder(name)) {
      return refuse(str_format("Configuration: Member %s lies outside the working folder",
                               str::arg_str(h.name)));
    }
    if (!bare) {
      r.members.push_back(tar_member{
          name, type,
          file ? archive.midstr(static_cast<int>(at + tar_block), static_cast<int>(h.length))
               : str()});
    }
    at += tar_block + padded(h.length);
  }
  r.complete = true;
  return r;
}

}  // namespace vantrel
