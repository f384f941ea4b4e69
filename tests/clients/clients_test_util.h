#pragma once
// Helpers of the e-mail client tests: a fresh working folder with the
// settings and tables, ctrl_run_mutex held, the log captured.

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/schema.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/fixtures/python_run.h"
#include "tests/fixtures/web_server_recorders.h"

namespace vantrel::testing_clients {

using testing_config::logged;
using testing_config::s;

struct mail_fixture {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  mail_fixture() {
    set_setting_defaults();
    declare_tables();
    testing_config::start_log_capture();
  }
};

// The message files of "spool" in name order (oldest serial first).
inline std::vector<std::string> spool_messages() {
  std::vector<std::string> names;
  if (DIR* d = ::opendir("spool")) {
    while (dirent* e = ::readdir(d)) {
      std::string const name = e->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".msg") names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string read_text(std::string const& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream out;
  out << f.rdbuf();
  return out.str();
}

using testing_python::run_python;
using testing_python::write_text;

}  // namespace vantrel::testing_clients
