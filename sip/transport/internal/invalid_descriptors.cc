// Descriptors left out after poll reported them invalid.
#include "sip/transport/internal/invalid_descriptors.h"

#include <fcntl.h>

#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

int invalid_descriptors::watch(int fd) {
  if (fds_.empty()) return 1;
  auto it = fds_.find(fd);
  if (it == fds_.end()) return 1;
  if (::fcntl(fd, F_GETFD) == -1) return 0;
  fds_.erase(it);
  return 1;
}

void invalid_descriptors::report(int fd, char const* thread) {
  if (!fds_.insert(fd).second) return;
  if (log_enabled(log_general, 2))
    log_line(log_general, 2,
             str_format("%S: descriptor %d is not open, no longer watched", str::arg_cstr(thread),
                        str::arg_int(fd)));
}

}  // namespace vantrel
