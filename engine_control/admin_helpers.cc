// find_dial_plan and remove_directory_files.
#include "engine_control/admin_helpers.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

int find_dial_plan(int domain, str const& name) {
  return tables::dial_plan.find2("domain", str(domain, 0), "name", name);
}

namespace {

constexpr int open_folder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Empties the open folder `dir` (taken over and closed here).
void remove_files_in(int dir, int depth) {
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
      // Folders whose names begin with "." keep everything in them.
      if (name[0] == '.' || depth >= 64) continue;
      int const sub = openat(dir, name.c_str(), open_folder);
      if (sub >= 0) remove_files_in(sub, depth + 1);
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      struct stat target;
      if (fstatat(dir, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode)) continue;
    }
    (void)unlinkat(dir, name.c_str(), 0);
  }
  closedir(d);
}

void refuse(str const& path) {
  log_line(log_general, 3,
           str_format("remove_directory_files: %s is no folder inside the working folder",
                      str::arg_str(path)));
}

}  // namespace

void remove_directory_files(str const& path) {
  std::string const p(path.view());
  if (p.empty() || p[0] == '/') return refuse(path);
  // Walk down from the working folder one part at a time, refusing ".."
  // and following no link.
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
    int const next = openat(dir, part.c_str(), open_folder);
    int const error = errno;
    ::close(dir);
    if (next < 0) {
      // A missing folder changes nothing; a link or a file along the path is
      // refused.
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
  remove_files_in(dir, 0);
}

}  // namespace vantrel
