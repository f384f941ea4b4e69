// Whole-file helpers.
#include "foundation/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

constexpr int write_chunk = 262144;

// Writes all of `data`, in chunks, continuing after short writes.
bool write_all(int fd, unsigned char const* data, int length) {
  int done = 0;
  while (done < length) {
    int chunk = length - done < write_chunk ? length - done : write_chunk;
    ssize_t n = ::write(fd, data + done, static_cast<size_t>(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<int>(n);
  }
  return true;
}

std::atomic<unsigned> temp_counter{0};

}  // namespace

str to_forward_slashes(str const& path) {
  if (!path.contains('\\')) return path;
  str result = path;
  char* bytes = result.get_buffer();
  for (int i = 0; i < result.length(); i++) {
    if (bytes[i] == '\\') bytes[i] = '/';
  }
  return result;
}

str load_file(str const& path_in, int quiet) {
  if (path_in.empty()) return str();
  str path = to_forward_slashes(path_in);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return str();
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    if (quiet != 1) log_line(log_general, 1, str_format("Could not fstat %s", str::arg_str(path)));
    ::close(fd);
    return str();
  }
  str result;
  if (info.st_size > 0) {
    if (info.st_size > 0x7fffffff) {
      ::close(fd);
      return str();
    }
    int size = static_cast<int>(info.st_size);
    result = str('\0', size);
    char* buffer = result.get_buffer();
    int done = 0;
    // A regular file is read with as many calls as the system needs.
    while (done < size) {
      ssize_t n = ::read(fd, buffer + done, static_cast<size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<int>(n);
    }
    if (done != size) result.clear();
  } else {
    char chunk[2048];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.append(chunk, static_cast<int>(n));
    }
  }
  ::close(fd);
  return result;
}

int save_file(str const& data, str const& path_in, int /*flag*/) {
  str path = to_forward_slashes(path_in);
  create_directories(path);
  // The new content goes to a private temporary file next to the target and
  // replaces it only when it is completely on disk.
  // Its name starts with a dot, so that folder readers that take file names
  // as row numbers never mistake a left-over temporary file for data.
  int slash = path.rfind(str("/"));
  str temp = str_format("%s.%s.tmp%d-%u", str::arg_str(path.leftstr(slash + 1)),
                        str::arg_str(path.midstr(slash + 1)),
                        str::arg_int(static_cast<int>(getpid())),
                        str::arg_unsigned_int(temp_counter++));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    log_line(log_general, 1, str_format("Could not open %s for writing", str::arg_str(path)));
    return 0;
  }
  bool ok = write_all(fd, data.get_bytes(), data.length());
  if (!ok) log_line(log_general, 1, str_format("Could not write %s", str::arg_str(path)));
  if (ok && fsync(fd) != 0) {
    log_line(log_general, 1, str_format("Could not write %s", str::arg_str(path)));
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    log_line(log_general, 1, str_format("Could not write %s", str::arg_str(path)));
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    log_line(log_general, 1, str_format("Could not write %s", str::arg_str(path)));
    ok = false;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok ? 1 : 0;
}

int append_file(str const& data, str const& path_in) {
  str path = to_forward_slashes(path_in);
  create_directories(path);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    log_line(log_general, 1, str_format("Could not open %s for writing", str::arg_str(path)));
    return 0;
  }
  int result = 1;
  if (!data.empty()) {
    ssize_t n = ::write(fd, data.get_bytes(), static_cast<size_t>(data.length()));
    if (n != data.length()) {
      log_line(log_general, 1, str_format("Could not write %s", str::arg_str(path)));
      result = 0;
    }
  }
  ::close(fd);
  return result;
}

void create_directories(str const& path_in) {
  str path = to_forward_slashes(path_in);
  std::string_view v = path.view();
  std::string prefix;
  if (!v.empty() && v.front() == '/') prefix = "/";
  bool first = true;
  size_t pos = 0;
  while (pos < v.size()) {
    while (pos < v.size() && v[pos] == '/') pos++;
    if (pos >= v.size()) break;
    size_t end = v.find('/', pos);
    if (end == std::string_view::npos) end = v.size();
    if (!first) {
      ::mkdir(prefix.c_str(), 0777);
      prefix += '/';
    }
    prefix.append(v.substr(pos, end - pos));
    first = false;
    pos = end;
  }
}

str list_directory(str const& folder_in, int details) {
  str folder = to_forward_slashes(folder_in);
  if (folder.length() > 1 && folder[folder.length() - 1] == '/') folder = folder.leftstr(folder.length() - 1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return str();
  str result;
  while (dirent* entry = ::readdir(dir)) {
    str name(entry->d_name);
    if (name == "." || name == "..") continue;
    result += name;
    if (details == 1) {
      str full = folder + str("/") + name;
      struct stat info {};
      char const* type = "file";
      long long size = 0;
      if (::lstat(full.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
          char target[256];
          ssize_t n = ::readlink(full.c_str(), target, sizeof target - 1);
          if (n > 0) {
            target[n] = 0;
            struct stat target_info {};
            if (::lstat(target, &target_info) == 0) info = target_info;
          }
        }
        type = S_ISDIR(info.st_mode) ? "dir" : "file";
        size = static_cast<long long>(info.st_size);
      }
      char text[64];
      std::snprintf(text, sizeof text, " %s %d", type, static_cast<int>(static_cast<uint32_t>(size)));
      result += text;
    }
    result += str_crlf;
  }
  ::closedir(dir);
  return result;
}

void remove_file(str const& path, int quiet) {
  if (::unlink(path.c_str()) != 0 && quiet != 1)
    log_line(log_general, 1, str_format("Cannot remove file %s", str::arg_str(path)));
}

void rename_file(str const& old_path, str const& new_path) {
  if (::rename(old_path.c_str(), new_path.c_str()) != 0)
    log_line(
        log_general, 1,
        str_format("Cannot rename file %s to %s", str::arg_str(old_path), str::arg_str(new_path)));
}

namespace {

bool stat_path(str const& path_in, struct stat& info) {
  if (path_in.empty()) return false;
  str path = to_forward_slashes(path_in);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool ok = fstat(fd, &info) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

int file_exists(str const& path) { return file_size(path) > 0 ? 1 : 0; }

int file_size(str const& path) {
  struct stat info {};
  if (!stat_path(path, info)) return 0;
  return static_cast<int>(static_cast<uint32_t>(info.st_size));
}

time_t file_time(str const& path) {
  struct stat info {};
  if (!stat_path(path, info)) return 0;
  return info.st_mtime;
}

str file_type(str const& path) {
  struct stat info {};
  if (!stat_path(path, info)) return str();
  if (S_ISDIR(info.st_mode)) return str_dir;
  if (S_ISREG(info.st_mode)) return str_file;
  return str();
}

}  // namespace vantrel
