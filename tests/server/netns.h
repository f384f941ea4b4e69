#pragma once
// A private network namespace for tests: only `lo` up, so nothing a test
// sends can leave the machine. Created with `ip netns add`, removed by the
// destructor. Needs root; `usable()` is false otherwise (tests then skip).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vantrel::testing_support {

class private_netns {
 public:
  private_netns() {
    static int counter = 0;
    name_ = "vantrel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    if (geteuid() != 0 || system("ip -V >/dev/null 2>&1") != 0) return;
    // A namespace of this name can only be left over from a killed test
    // whose process id this one now has: it is replaced.
    if (system(("ip netns add " + name_ + " 2>/dev/null").c_str()) != 0 &&
        (system(("ip netns delete " + name_ + " 2>/dev/null").c_str()) != 0 ||
         system(("ip netns add " + name_ + " 2>/dev/null").c_str()) != 0))
      return;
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

// A peer program (`args`, looked up in PATH) run inside the namespace from
// `folder` with its input and output on /dev/null; the destructor stops it
// (SIGTERM) and reaps it.
struct netns_process {
  pid_t pid = -1;
  netns_process(std::string const& netns, std::string const& folder, std::vector<std::string> args) {
    // Made before the fork: the child of a threaded test must not allocate.
    std::string const ns_path = "/run/netns/" + netns;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      int const ns_fd = open(ns_path.c_str(), O_RDONLY | O_CLOEXEC);
      if (ns_fd < 0 || setns(ns_fd, CLONE_NEWNET) != 0 || chdir(folder.c_str()) != 0) _exit(127);
      int const null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~netns_process() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  netns_process(netns_process const&) = delete;
  netns_process& operator=(netns_process const&) = delete;
};

}  // namespace vantrel::testing_support
