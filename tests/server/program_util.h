#pragma once
// Helpers of the tests that run the program `vantrel` in a private network
// namespace: shell commands, files, a server process with bounded stops and
// waits, and the fixture of a fresh working folder.
#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/config/config_test_util.h"
#include "tests/server/netns.h"

namespace vantrel::testing_program {

inline std::string const program = std::string(VANTREL_BINARY_DIR) + "/vantrel";

// The standard output of a shell command.
inline std::string run(std::string const& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

inline std::string read_file(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// How many descriptors the process holds open (-1: it is gone).
inline int open_descriptors(pid_t pid) {
  DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

// The process's resident memory in KiB (-1: it is gone).
inline long resident_kib(pid_t pid) {
  std::string const status = read_file("/proc/" + std::to_string(pid) + "/status");
  size_t const at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// AddressSanitizer options added for the programs started while it lives
// (a sanitized program reads them at its start).
class added_asan_options {
 public:
  explicit added_asan_options(std::string const& options) {
    char const* old = getenv("ASAN_OPTIONS");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("ASAN_OPTIONS", (old_ + (had_ ? ":" : "") + options).c_str(), 1);
  }
  ~added_asan_options() {
    if (had_)
      setenv("ASAN_OPTIONS", old_.c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
  }
  added_asan_options(added_asan_options const&) = delete;
  added_asan_options& operator=(added_asan_options const&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

// The web ports of most tests: 8080 and 8443.
inline std::vector<std::string> const test_ports = {"--http-port", "8080", "--https-port", "8443"};

// The program in the foreground inside the namespace, on `dir`, with the given
// port options (an empty list: the ports of the configuration); its output
// goes to `dir`/../vantrel-output.txt.
class server_process {
 public:
  server_process(testing_support::private_netns const& ns, std::string const& dir,
                 std::vector<std::string> const& ports = test_ports) {
    std::vector<std::string> words = {"ip",    "netns", "exec",      ns.name(), program, "--no-daemon",
                                      "--dir", dir,     "--default", ""};
    words.insert(words.end(), ports.begin(), ports.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string const output = dir + "/../vantrel-output.txt";
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      execvp("ip", argv.data());
      _exit(127);
    }
  }
  ~server_process() { stop(SIGKILL); }
  server_process(server_process const&) = delete;
  server_process& operator=(server_process const&) = delete;

  // `ip netns exec` runs the program in its own place: this is its pid.
  pid_t pid() const { return pid_; }
  // Sends the signal and waits (at most 10 s) for the end; the exit status.
  int stop(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = -1;
    for (int i = 0; i < 200; i++) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

// Waits (at most 15 s) until the namespace lists a TCP listener on the port
// for both families.
inline bool wait_listening(testing_support::private_netns const& ns, int port) {
  // The address is followed by a blank, so that port 80 does not match 8080.
  std::string const v4 = "0.0.0.0:" + std::to_string(port) + " ";
  std::string const v6 = "[::]:" + std::to_string(port) + " ";
  for (int i = 0; i < 150; i++) {
    std::string const out = run(ns.exec() + "ss -ltnH 2>/dev/null");
    if (out.find(v4) != std::string::npos && out.find(v6) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Waits (at most 15 s) until the namespace lists the SIP UDP socket (5060).
inline bool wait_sip(testing_support::private_netns const& ns) {
  for (int i = 0; i < 150; i++) {
    if (run(ns.exec() + "ss -lunH 2>/dev/null").find("0.0.0.0:5060 ") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A namespace and a fresh folder `dir` (below a temporary base folder).
struct fixture {
  testing_support::private_netns ns;
  testing_config::temp_workdir base;
  std::string dir;
  fixture() : dir(base.path + "/run") { mkdir(dir.c_str(), 0700); }
  std::string output() const { return read_file(base.path + "/vantrel-output.txt"); }
};

// Whether the program can be run in a namespace here. A program that is
// missing fails the test (the build makes it before the tests), so that a
// moved program cannot turn these tests into silent skips.
inline bool usable() {
  EXPECT_EQ(access(program.c_str(), X_OK), 0) << "the program is missing: " << program;
  return access(program.c_str(), X_OK) == 0 && geteuid() == 0 &&
         system("ip -V >/dev/null 2>&1") == 0 && system("ss -V >/dev/null 2>&1") == 0;
}

// How often `line` occurs in `text`.
inline int count_of(std::string const& text, std::string const& line) {
  int n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
  return n;
}

// The "name: value" lines of a program's output, by name.
inline std::map<std::string, std::string> lines_by_name(std::string const& out) {
  std::map<std::string, std::string> m;
  size_t at = 0;
  while (at < out.size()) {
    size_t const end = out.find('\n', at);
    std::string const line =
        out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t const colon = line.find(": ");
    if (colon != std::string::npos) m[line.substr(0, colon)] = line.substr(colon + 2);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return m;
}

// A suite whose tests share one running program (`Server`, with `f` and
// `up()`), made once when curl and the namespace tools are there.
template <class Server>
class shared_server_suite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (usable() && system("command -v curl >/dev/null 2>&1") == 0) server_ = new Server();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "needs root, ip, ss, curl and the program";
    ASSERT_TRUE(server_->up()) << server_->f.output();
  }
  static inline Server* server_ = nullptr;
};

}  // namespace vantrel::testing_program
