#pragma once
// Descriptors that poll reported invalid (POLLNVAL): logged once and not
// watched again while they stay closed, so that a socket closed behind its
// owner's back cannot make a thread spin. The owner's tables keep their
// entries; a descriptor that is open again is watched again. One per
// thread; no lock.

#include <set>

namespace vantrel {

class invalid_descriptors {
 public:
  // 0 for a descriptor to leave out of this pass.
  int watch(int fd);
  // Notes a descriptor poll reported invalid; logs "<thread>: descriptor
  // %d is not open, no longer watched" (general, level 2) the first time.
  void report(int fd, char const* thread);
  int size() const { return static_cast<int>(fds_.size()); }

 private:
  std::set<int> fds_;
};

}  // namespace vantrel
