// The lock that keeps a second server out of a working folder.
#include "server/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "foundation/format.h"

namespace vantrel {

char const instance_lock_name[] = "vantrel.lock";

namespace {

int lock_fd = -1;

void write_text(int fd, str const& text) {
  char const* p = text.c_str();
  size_t n = text.length();
  while (n > 0) {
    ssize_t const w = ::write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

str current_folder() {
  char cwd[4096];
  return getcwd(cwd, sizeof cwd) ? str(cwd) : str(".");
}

// The holder's pid from the file; 0 when it has not written it (yet).
int read_holder_pid(int fd) {
  // The holder writes its pid right after taking the lock: a start that
  // lost the race waits a moment for it.
  for (int attempt = 0; attempt < 20; attempt++) {
    char buffer[32] = {};
    ssize_t const n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    int const pid = n > 0 ? atoi(buffer) : 0;
    if (pid > 0) return pid;
    usleep(10000);
  }
  return 0;
}

}  // namespace

int take_instance_lock(int err_fd) {
  if (lock_fd >= 0) return 1;
  int const fd = ::open(instance_lock_name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    write_text(err_fd,
               str_format("Could not create %s/%S: %S\n", str::arg_str(current_folder()),
                          str::arg_cstr(instance_lock_name), str::arg_cstr(strerror(errno))));
    return 0;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int const error = errno;
    str const folder = current_folder();
    if (error == EWOULDBLOCK) {
      int const pid = read_holder_pid(fd);
      if (pid > 0) {
        write_text(err_fd, str_format("Folder %s is in use by another server (pid %d)\n",
                                      str::arg_str(folder), str::arg_int(pid)));
      } else {
        write_text(err_fd,
                   str_format("Folder %s is in use by another server\n", str::arg_str(folder)));
      }
    } else {
      write_text(err_fd,
                 str_format("Could not lock %s/%S: %S\n", str::arg_str(folder),
                            str::arg_cstr(instance_lock_name), str::arg_cstr(strerror(error))));
    }
    ::close(fd);
    return 0;
  }
  lock_fd = fd;
  record_instance_pid();
  return 1;
}

void record_instance_pid() {
  if (lock_fd < 0) return;
  // Written over the old text and then cut to length, so that a reader
  // never finds the file empty once it held a pid.
  str const text = str_format("%d\n", str::arg_int(static_cast<int>(getpid())));
  if (::pwrite(lock_fd, text.c_str(), text.length(), 0) == static_cast<ssize_t>(text.length())) {
    (void)!ftruncate(lock_fd, text.length());
  }
}

void release_instance_lock() {
  if (lock_fd < 0) return;
  ::close(lock_fd);
  lock_fd = -1;
}

}  // namespace vantrel
