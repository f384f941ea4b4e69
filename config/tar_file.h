#pragma once
// Tar archives of the configuration. `tar_file` builds one in memory as a
// list of byte pieces (the old pre-POSIX header with a type flag, which
// standard tar programs read), with an optional limit on its whole size;
// `scan_tar` checks a received archive from end to end and lists its
// members. Plain values without shared state; any thread may use its own.

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

constexpr int tar_block = 512;
// The longest member name the reader takes (the header's name field holds
// 100 bytes; the reader wants its zero byte at offset 98 or before).
constexpr int tar_name_max = 98;

class tar_file {
 public:
  // Empty, no limit, every member stamped with the current time.
  tar_file();

  // The largest archive in bytes: headers, contents, padding and the end
  // blocks; 0 or less for none.
  void set_limit(int64_t bytes) { limit = bytes; }
  // A file member. Refused (false) when its name cannot be read back (see
  // tar_name_fits) or the member would not fit under the limit; after one
  // refusal for the limit the archive is over-full and takes nothing more.
  bool add_file(str const& name, str const& content);
  // A directory member named by the path and a "/".
  bool add_directory(str const& path);
  // The file's content under its path; an unreadable or empty file is left
  // out (true: nothing went wrong with the archive).
  bool add_disk_file(str const& path);
  // The folder's directory member, then everything below it in the order
  // the host lists it. Links are followed (the administrator's own, such as
  // a recordings folder on another disk); names that cannot be stored are
  // left out with a log line. A missing folder gives its member alone.
  bool add_tree(str const& path);
  // Appends the two end blocks and hands out the pieces; false and `out`
  // empty when the archive is over-full or the end blocks do not fit.
  [[nodiscard]] bool finish(std::vector<str>& out);

  bool over_full() const { return full; }
  int64_t bytes() const { return size; }

 private:
  bool fits(int64_t more);
  bool add_tree_at(str const& path, int depth);

  std::vector<str> parts;
  int64_t size = 0;
  int64_t time = 0;
  int64_t limit = 0;
  bool full = false;
};

// `value` as exactly `digits` octal digits, most significant first (higher
// digits dropped).
str tar_octal(uint64_t value, int digits);
// The header of one member: name, length, type '0' (file) or '5' (folder),
// modification time; the checksum filled in.
str tar_header(str const& name, int64_t length, char type, int64_t time);
// Whether the reader takes this name: 1 to 98 bytes from '!' to DEL.
bool tar_name_fits(str const& name);

// A path that stays inside the working folder: relative, no ".." part.
bool inside_working_folder(str const& path);

// One header as the reader sees it.
struct tar_header_fields {
  str name;          // empty for a zero block or a name that cannot be read
  str length_field;  // the 11 bytes of the length
  int64_t length = -1;  // -1 when the field is not octal
  int type = 0;         // the type flag byte
  bool zero_block = false;
  bool split_name = false;  // a POSIX ustar header with a name prefix
};
// Reads the header at the front of `block` (a remainder of fewer than 512
// bytes is never a zero block and has no name).
tar_header_fields read_tar_header(str const& block);

struct tar_member {
  str name;   // relative to the working folder, "./" dropped
  int type;   // '0' file, '5' folder (name ends in "/")
  str data;   // a file's bytes (shares the archive's buffer)
};

// What a scan accepts: the restore takes folders and files and refuses
// names outside the working folder (except `exempt`, the settings file);
// the member reader takes files only and uses names as keys.
enum class tar_scan_use { restore, members };

struct tar_scan_result {
  std::vector<tar_member> members;
  bool complete = false;  // the whole archive was read without refusal
  str error;              // the log line of a refusal
};

// Walks the whole archive. Zero blocks are skipped; a bare "./" folder is
// skipped and a leading "./" dropped. Every length is read in 64 bits and a
// member running past the end refuses the archive. Members before a
// refusal are kept in the result.
tar_scan_result scan_tar(str const& archive, tar_scan_use use, str const& exempt = str());

}  // namespace vantrel
