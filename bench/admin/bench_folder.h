#pragma once
// The working folder of an administration benchmark: a fresh temporary
// folder made the working folder, ctrl_run_mutex held and the tables
// declared for the object's life; the folder and everything in it go at the
// end. Header-only, one object per benchmark program.

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"

namespace vantrel::bench_admin {

class bench_folder {
 public:
  bench_folder() {
    char buf[] = "/tmp/vantrel-bench-XXXXXX";
    if (::mkdtemp(buf) == nullptr || ::chdir(buf) != 0) return;
    path = buf;
    ctrl_run_mutex.lock("bench", __LINE__);
    set_setting_defaults();
    declare_tables();
  }
  ~bench_folder() {
    if (path.empty()) return;
    ctrl_run_mutex.unlock("bench", __LINE__);
    if (::chdir("/tmp") != 0) return;
    ::nftw(
        path.c_str(), [](char const* p, struct stat const*, int, FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  bench_folder(bench_folder const&) = delete;
  bench_folder& operator=(bench_folder const&) = delete;
  bool ready() const { return !path.empty(); }

  std::string path;  // empty when no folder could be made
};

}  // namespace vantrel::bench_admin
