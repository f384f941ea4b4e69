#pragma once
// Whole-file helpers on `str` paths and contents. Backslashes in paths are
// taken as slashes by the read and write helpers; missing parent folders are
// created when writing. Failures give an empty or zero result and a log line
// (general category, level 1). No lock of their own; any thread may call.

#include <ctime>

#include "foundation/str.h"

namespace vantrel {

str to_forward_slashes(str const& path);
// The whole file; empty on any failure. With quiet 1 a failed status query
// is not logged.
str load_file(str const& path, int quiet = 0);
// Replaces the file with `data` (parent folders created): the data goes to
// a temporary file in the same folder, which is flushed to disk and then
// renamed over the old file, so a failed write leaves the old file intact.
// New files get mode 0600 (they may hold secrets). 1 on success, 0 on
// failure. The flag is accepted for callers that pass one; it has no effect.
[[nodiscard]] int save_file(str const& data, str const& path, int flag = 0);
// Appends with one write; 1 on success, 0 on failure.
[[nodiscard]] int append_file(str const& data, str const& path);
// Creates the parent folders of a file path (never its last component).
void create_directories(str const& path);
// One line per entry, each ending CR LF: the name, with details also
// " dir <size>" or " file <size>". Empty on failure or for an empty folder.
str list_directory(str const& folder, int details = 0);
void remove_file(str const& path, int quiet = 0);
void rename_file(str const& old_path, str const& new_path);
// 1 when the file's size is above 0.
int file_exists(str const& path);
// Size in bytes (low 32 bits); 0 on failure.
int file_size(str const& path);
// Modification time in seconds since 1970; 0 on failure.
time_t file_time(str const& path);
// "dir", "file", or empty (anything else or failure). Links are followed.
str file_type(str const& path);

}  // namespace vantrel
