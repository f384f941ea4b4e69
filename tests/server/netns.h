#pragma once
// A private network namespace for tests: only `lo` up, so nothing a test
// sends can leave the machine. Created with `ip netns add`, removed by the
// destructor. Needs root; `usable()` is false otherwise (tests then skip).
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace vantrel::testing_support {

class private_netns {
 public:
  private_netns() {
    static int counter = 0;
    name_ = "vantrel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    if (geteuid() != 0 || system("ip -V >/dev/null 2>&1") != 0) return;
    if (system(("ip netns add " + name_ + " 2>/dev/null").c_str()) != 0) return;
    created_ = true;
    usable_ = system(("ip netns exec " + name_ + " ip link set lo up").c_str()) == 0;
  }
  ~private_netns() {
    if (created_) (void)!system(("ip netns delete " + name_).c_str());
  }
  private_netns(private_netns const&) = delete;
  private_netns& operator=(private_netns const&) = delete;

  bool usable() const { return usable_; }
  std::string const& name() const { return name_; }
  // "ip netns exec <name> " to put before a command.
  std::string exec() const { return "ip netns exec " + name_ + " "; }
  // Moves the calling thread into the namespace (sockets it opens from now
  // on belong there). Returns false on failure.
  bool enter_this_thread() const {
    int fd = open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool const ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
  }

 private:
  std::string name_;
  bool created_ = false;
  bool usable_ = false;
};

// The calling thread in a private namespace of its own while the object
// lives (processes it forks meanwhile start there too); back in the
// namespace it came from afterwards.
class thread_in_netns {
 public:
  thread_in_netns() {
    home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    entered_ = home_ >= 0 && ns_.usable() && ns_.enter_this_thread();
  }
  ~thread_in_netns() {
    if (entered_) (void)setns(home_, CLONE_NEWNET);
    if (home_ >= 0) close(home_);
  }
  thread_in_netns(thread_in_netns const&) = delete;
  thread_in_netns& operator=(thread_in_netns const&) = delete;

  bool entered() const { return entered_; }

 private:
  private_netns ns_;
  int home_ = -1;
  bool entered_ = false;
};

}  // namespace vantrel::testing_support
