// The memory and object report.
#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "foundation/timeout.h"
#include "server/meminfo.h"
#include "tests/server/server_test_util.h"

namespace vantrel {
namespace {

TEST(server_meminfo, report_lines) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  testing_server::make_domain("example.com");
  // Timers an earlier test left in the control queue count as well.
  int const pending = ctrl_timeout_queue.size();
  timeout a;
  timeout b;
  a.callback(ctrl_timeout_queue, sec_to_ns(100), callback_argument([] {}));
  b.callback(ctrl_timeout_queue, sec_to_ns(100), callback_argument([] {}));
  std::string const report = testing_config::s(get_meminfo());
  int lines = 0;
  for (size_t at = 0; (at = report.find("\r\n", at)) != std::string::npos; at += 2) lines++;
  EXPECT_EQ(lines, 32 + 35);
  EXPECT_EQ(report.rfind("call_port_index: 0\r\nsip_connections: 0\r\n", 0), 0u);
  EXPECT_NE(report.find("http_thread_queue: " + std::to_string(pending + 2) + "\r\n"),
            std::string::npos);
  // The domains table: next id 2, one row, its columns and its one index.
  size_t const d = report.find("\r\ndomains: idx=2 size=1 col=");
  ASSERT_NE(d, std::string::npos);
  EXPECT_NE(report.find(" 1 1\r\n", d), std::string::npos);
  EXPECT_NE(report.find("\r\ncalls: idx=1 size=0 col="), std::string::npos);
  EXPECT_NE(report.find("\r\ncsta_sessions: idx="), std::string::npos);
}

}  // namespace
}  // namespace vantrel
