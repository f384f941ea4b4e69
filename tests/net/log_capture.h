#pragma once
// Switches logging on for a test and collects the messages of the global log.
#include <string>
#include <vector>

#include "foundation/log.h"

namespace vantrel {

class log_capture {
 public:
  log_capture() {
    server_running = 1;
    for (int c = 0; c < log_category_count; c++) set_log_level(c, "9");
    set_log_size(1000);
    clear_log();
    // A distinct message ends any repeat count left by an earlier test.
    static int resets = 0;
    log_add_message(log_general, 0, 0, str(++resets, 0));
    clear_log();
  }
  ~log_capture() {
    server_running = 0;
    clear_log();
  }
  log_capture(log_capture const&) = delete;
  log_capture& operator=(log_capture const&) = delete;

  std::vector<std::string> messages() const {
    mutex_guard guard(log_mutex, "log_capture", __LINE__);
    std::vector<std::string> out;
    for (auto const& e : get_global_log().entries) out.emplace_back(e.message.view());
    return out;
  }
  int count(std::string const& text) const {
    int n = 0;
    for (auto const& m : messages()) n += m == text;
    return n;
  }
  int count_prefix(std::string const& prefix) const {
    int n = 0;
    for (auto const& m : messages()) n += m.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
};

}  // namespace vantrel
