#pragma once
// A peer program of the HTTP client tests, run inside the test's private
// network namespace: its output goes to a file, its input is a pipe that
// stays open until the end; the destructor ends it (SIGTERM) and reaps it.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/config/config_test_util.h"

namespace vantrel::testing_clients {

// A peer program in the namespace; its output goes to a file, its input is
// a pipe that stays open until the end (openssl s_server ends at the end of
// its input).
class peer {
 public:
  peer(std::string const& netns, std::string const& output, std::vector<std::string> words)
      : output_(output) {
    int input[2] = {-1, -1};
    if (pipe2(input, O_CLOEXEC) != 0) return;
    input_ = input[1];
    // Made before the fork: the child of a threaded test must not allocate.
    std::string const ns_path = "/run/netns/" + netns;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int const ns_fd = open(ns_path.c_str(), O_RDONLY | O_CLOEXEC);
      if (ns_fd < 0 || setns(ns_fd, CLONE_NEWNET) != 0) _exit(127);
      int const out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(input[0], 0);
      dup2(out, 1);
      dup2(out, 2);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(input[0]);
  }
  ~peer() {
    if (input_ >= 0) close(input_);
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  peer(peer const&) = delete;
  peer& operator=(peer const&) = delete;
  std::string output() const { return testing_config::read_bytes(output_); }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string output_;
};

}  // namespace vantrel::testing_clients
