// The control side's TrunkStatus reader: the row's status columns, the log
// line once per change and the notices by send_email.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/security.h"
#include "engine_control/trunk_messages.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

using testing_config::s;

struct notice {
  int domain;
  std::string subject, body;
};
std::vector<notice> notices;
int row_callbacks = 0;

void record_notice(int domain, int, str const& subject, str const& body, str const&) {
  notices.push_back({domain, s(subject), s(body)});
}

struct status_scope {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int row = 0;
  explicit status_scope(char const* send_email) {
    set_setting_defaults();
    declare_tables();
    notices.clear();
    row_callbacks = 0;
    notice_hook.install({record_notice});
    testing_config::start_log_capture();
    row = tables::trunks.create_row(true);
    tables::trunks.set(row, "name", "Provider A");
    tables::trunks.set(row, "domain", "3");
    tables::trunks.set(row, "send_email", send_email, true);
    tables::trunks.set_change_callback([](str const&, int) { row_callbacks++; });
  }
  ~status_scope() {
    tables::trunks.set_change_callback(nullptr);
    notice_hook.reset();
  }
  void status(std::string const& message, std::string const& minor, std::string const& report = "") {
    std::string content = "<Trunk>" + std::to_string(row) + "</Trunk><Message>" + message + "</Message>";
    if (!minor.empty()) content += "<Minor>" + minor + "</Minor>";
    if (!report.empty()) content += "<Report>" + report + "</Report>";
    soap_trunk_status(str(content.c_str()));
  }
  int lines(std::string const& needle) {
    int n = 0;
    for (auto const& m : testing_config::logged_messages()) n += m.find(needle) != std::string::npos;
    return n;
  }
};

TEST(trunk_status_reader, logs_and_notifies_once_per_change) {
  status_scope scope("true");
  scope.status("200 OK", "1800 s");
  scope.status("200 OK", "900 s");
  EXPECT_EQ(s(tables::trunks.get(scope.row, "status")), "200 OK");
  EXPECT_EQ(s(tables::trunks.get(scope.row, "minor")), "900 s");  // updated silently
  std::string const change =
      "Provider A (" + std::to_string(scope.row) + ") changed to \"200 OK\" (1800 s)";
  EXPECT_EQ(scope.lines("Trunk status " + change), 1);
  EXPECT_EQ(scope.lines("Trunk status"), 1);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].domain, 3);
  EXPECT_EQ(notices[0].subject, "Status change on trunk Provider A");
  std::string joined = notices[0].body;
  for (char& c : joined)
    if (c == '\r' || c == '\n') c = ' ';
  EXPECT_NE(joined.find("notification email. Do not reply."), std::string::npos) << notices[0].body;
  for (size_t i = 0, line = 0; i <= notices[0].body.size(); i++, line++) {
    if (i == notices[0].body.size() || notices[0].body[i] == '\n') {
      EXPECT_LE(line, 73u);
      line = 0;
    }
  }
  // The failure is a change again; the row writes start no SetupTrunk.
  scope.status("403 Forbidden", "Registration failed, retry after 60 seconds");
  EXPECT_EQ(scope.lines("Trunk status"), 2);
  EXPECT_EQ(notices.size(), 2u);
  EXPECT_EQ(row_callbacks, 0);
  EXPECT_FALSE(tables::trunks.row_dirty(scope.row));
}

TEST(trunk_status_reader, notices_follow_send_email) {
  struct row {
    char const* send_email;
    size_t status_notices, metric_notices;
  } const rows[] = {{"true", 1, 0}, {"metrics", 0, 1}, {"all", 1, 1}, {"", 0, 0}, {"TRUE", 0, 0}};
  for (auto const& r : rows) {
    status_scope scope(r.send_email);
    scope.status("200 OK", "1800 s", "x-RegData: RPN=127.0.0.1");
    size_t status = 0, metrics = 0;
    for (auto const& n : notices) {
      status += n.subject == "Status change on trunk Provider A";
      metrics += n.subject == "Registration Metrics for trunk Provider A" &&
                 n.body == "x-RegData: RPN=127.0.0.1";
    }
    EXPECT_EQ(status, r.status_notices) << r.send_email;
    EXPECT_EQ(metrics, r.metric_notices) << r.send_email;
  }
}

TEST(trunk_status_reader, unknown_rows_are_dropped) {
  status_scope scope("all");
  for (char const* key : {"99", "", "x"}) {
    soap_trunk_status(str((std::string("<Trunk>") + key + "</Trunk><Message>200 OK</Message>").c_str()));
  }
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(scope.lines("Trunk status"), 0);
  EXPECT_TRUE(tables::trunks.get(scope.row, "status").empty());
}

}  // namespace
}  // namespace vantrel
