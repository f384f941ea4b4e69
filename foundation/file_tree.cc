// remove_directory_files and remove_tree_files.
#include "foundation/file_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

constexpr int open_folder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Empties the open folder `dir` (taken over and closed here).
void remove_files_in(int dir, file_tree_filter const& filter, int depth) {
  DIR* d = fdopendir(dir);
  if (!d) {
    ::close(dir);
    return;
  }
  // Names first, so that removing entries does not disturb the listing.
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string const name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  for (std::string const& name : names) {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!filter.enter_folder(name) || depth >= 64) continue;
      int const sub = openat(dir, name.c_str(), open_folder | O_NOFOLLOW);
      if (sub >= 0) remove_files_in(sub, filter, depth + 1);
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      struct stat target;
      if (fstatat(dir, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode)) continue;
    }
    if (filter.remove_file(name)) (void)unlinkat(dir, name.c_str(), 0);
  }
  closedir(d);
}

void refuse(str const& path) {
  log_line(log_general, 3,
           str_format("remove_directory_files: %s is no folder inside the working folder",
                      str::arg_str(path)));
}

}  // namespace

void remove_directory_files(str const& path, bool follow_links) {
  // Folders whose names begin with "." keep everything in them.
  static file_tree_filter const every_file = {
      [](std::string const&) { return true; },
      [](std::string const& name) { return name[0] != '.'; }};
  remove_tree_files(path, every_file, follow_links);
}

void remove_tree_files(str const& path, file_tree_filter const& filter, bool follow_links) {
  std::string const p(path.view());
  if (p.empty() || p[0] == '/') return refuse(path);
  int const flags = open_folder | (follow_links ? 0 : O_NOFOLLOW);
  // Walk down from the working folder one part at a time, refusing "..".
  int dir = ::open(".", open_folder);
  if (dir < 0) return;
  size_t pos = 0;
  int parts = 0;
  while (pos <= p.size()) {
    size_t const slash = p.find('/', pos);
    std::string const part = p.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    pos = slash == std::string::npos ? p.size() + 1 : slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      ::close(dir);
      return refuse(path);
    }
    int const next = openat(dir, part.c_str(), flags);
    int const error = errno;
    ::close(dir);
    if (next < 0) {
      // A missing folder changes nothing; a link (unless followed) or a file
      // along the path is refused.
      if (error != ENOENT) refuse(path);
      return;
    }
    dir = next;
    ++parts;
  }
  // The working folder itself is not a folder inside it.
  if (parts == 0) {
    ::close(dir);
    return refuse(path);
  }
  remove_files_in(dir, filter, 0);
}

int remove_file_below(str const& folder, str const& path) {
  std::string const base(folder.view());
  std::string const p(to_forward_slashes(path).view());
  if (base.empty() || base[0] == '/' || p.size() <= base.size() + 1 ||
      p.compare(0, base.size(), base) != 0 || p[base.size()] != '/') {
    return -1;
  }
  std::vector<std::string> parts;
  size_t pos = base.size() + 1;
  while (pos <= p.size()) {
    size_t const slash = p.find('/', pos);
    size_t const end = slash == std::string::npos ? p.size() : slash;
    std::string const part = p.substr(pos, end - pos);
    if (part.empty() || part == "." || part == "..") return -1;
    parts.push_back(part);
    pos = end + 1;
  }
  int dir = ::open(base.c_str(), open_folder);
  if (dir < 0) return errno == ENOENT ? 0 : -1;
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    int const next = openat(dir, parts[i].c_str(), open_folder | O_NOFOLLOW);
    int const error = errno;
    ::close(dir);
    if (next < 0) return error == ENOENT ? 0 : -1;
    dir = next;
  }
  struct stat st;
  int result = 0;
  if (fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
    result = unlinkat(dir, parts.back().c_str(), 0) == 0 ? 1 : 0;
  }
  ::close(dir);
  return result;
}

}  // namespace vantrel
