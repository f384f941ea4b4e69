#pragma once
// Helpers of the configuration tests: a fresh working folder per test (the
// tables and the settings file live relative to it), the control lock held
// as the table operations require, and access to the global log.

#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/internal/row_file_io.h"
#include "config/run_mutex.h"
#include "config/table.h"
#include "foundation/log.h"
#include "foundation/str.h"

namespace vantrel::testing_config {

// For its scope the process counts as one whose worker threads run
// (`single_threaded` cleared): row files go to the row-file thread and
// flushes are deferred, as in the running program.
class worker_threads_running {
 public:
  worker_threads_running() : before_(single_threaded.exchange(0)) {}
  ~worker_threads_running() { single_threaded = before_; }
  worker_threads_running(worker_threads_running const&) = delete;
  worker_threads_running& operator=(worker_threads_running const&) = delete;

 private:
  int before_;
};

// Creates a temporary folder, makes it the working folder, and on
// destruction goes back and removes it with everything inside. The folder
// is a new installation: no enciphered value has been read from it, so an
// empty `random` setting makes a new column key (an earlier test of the
// same process may have read enciphered rows from its own folder).
class temp_workdir {
 public:
  temp_workdir() {
    char buf[] = "/tmp/vantrel-config-XXXXXX";
    char* made = ::mkdtemp(buf);
    EXPECT_NE(made, nullptr);
    path = made ? made : "";
    char cwd[4096];
    old = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    EXPECT_EQ(::chdir(path.c_str()), 0);
    enciphered_values_seen = false;
  }
  ~temp_workdir() {
    // Rows of tables written behind (the call records) are written by
    // another thread relative to the working folder: they reach this
    // folder before it is left, not the folder the test returns to.
    row_file_io::settle_writes();
    if (::chdir(old.c_str()) != 0) return;
    if (path.size() > 5) {
      ::nftw(path.c_str(), [](char const* p, struct stat const*, int, FTW*) { return ::remove(p); },
             16, FTW_DEPTH | FTW_PHYS);
    }
  }
  temp_workdir(temp_workdir const&) = delete;
  temp_workdir& operator=(temp_workdir const&) = delete;
  std::string path;

 private:
  std::string old;
};

// Holds ctrl_run_mutex for the scope, as every table operation requires.
class ctrl_lock {
 public:
  ctrl_lock() { ctrl_run_mutex.lock("test", __LINE__); }
  ~ctrl_lock() { ctrl_run_mutex.unlock("test", __LINE__); }
  ctrl_lock(ctrl_lock const&) = delete;
  ctrl_lock& operator=(ctrl_lock const&) = delete;
};

// Turns logging on, empties the global log, and lists its messages.
inline void start_log_capture() {
  server_running = 1;
  for (int c = 0; c < log_category_count; c++) set_log_level(c, str("9"));
  set_log_size(1000);
  clear_log();
  // Forget the last message, so that a repeat of it is listed again.
  log_mutex.lock("start_log_capture", __LINE__);
  get_global_log().last_message = str();
  get_global_log().repeat_count = 0;
  log_mutex.unlock("start_log_capture", __LINE__);
}

inline std::vector<std::string> logged_messages() {
  std::vector<std::string> out;
  log_mutex.lock("logged_messages", __LINE__);
  for (auto const& e : get_global_log().entries) out.emplace_back(e.message.view());
  log_mutex.unlock("logged_messages", __LINE__);
  return out;
}

// The log since the last capture started, as "<level> <message>"; starts
// the capture again.
inline std::vector<std::string> take_leveled_log() {
  std::vector<std::string> out;
  log_mutex.lock("take_leveled_log", __LINE__);
  for (auto const& e : get_global_log().entries) {
    out.push_back(std::to_string(e.level) + " " + std::string(e.message.view()));
  }
  log_mutex.unlock("take_leveled_log", __LINE__);
  start_log_capture();
  return out;
}

inline bool has_line(std::vector<std::string> const& lines, std::string const& line) {
  for (auto const& l : lines) {
    if (l == line) return true;
  }
  return false;
}

inline bool logged(std::string const& needle) {
  for (auto const& m : logged_messages()) {
    if (m.find(needle) != std::string::npos) return true;
  }
  return false;
}

inline std::string s(str const& v) { return std::string(v.view()); }

// Runs a shell command; its standard output and error together.
inline std::string run_command(std::string const& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The bytes of a file; empty when it cannot be read.
inline std::string read_bytes(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace vantrel::testing_config
