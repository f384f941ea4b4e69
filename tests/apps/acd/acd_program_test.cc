// Agents log in and out of a queue from the phone, through the whole
// program in a private network namespace: extension 101 subscribes to
// feature events with SetAgentState "loggedOn", queue 500 then lists it and
// an availability row is open; "loggedOff" empties the list and closes the
// row with the reason "logout".
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// The contents of every row file of a table folder, in name order.
std::vector<std::string> row_files(std::string const& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string const name = e->d_name;
      if (name.size() > 4 && name.substr(0, 5) != "index" && name[0] != '.') names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (auto const& name : names) out.push_back(read_file(folder + "/" + name));
  return out;
}

// Waits (at most 5 s) until the log shows the line.
bool wait_for_line(fixture const& f, std::string const& line) {
  for (int i = 0; i < 50; i++) {
    if (f.output().find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

sipp_run set_agent_state(fixture const& f, std::string const& name, std::string const& state) {
  return sipp(f, name, "subscribe_feature_event.xml",
              {{"100@", "101@"}, {"username=100", "username=101"},
               {"password=secret", "password=secret101"}, {"<device>100", "<device>101"},
               {"STATE", state}},
              5071, "127.0.0.1:5060 -timeout 10 -timeout_error -recv_timeout 3000");
}

TEST(acd_program, agent_logs_in_and_out_by_feature_event) {
  if (!usable() || system("command -v sipp >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and sipp";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_localhost(f.dir);
  write_extension(f.dir, 1, "101", "secret101", 3);
  // Queue 500: users row 2 with its alias and `acds` row 1; anyone may join.
  write_row(f.dir, "users", 2, "<alias>2</alias><domain>1</domain><type>acds</type><id>1</id>", 3);
  write_row(f.dir, "user_alias", 2, "<user>2</user><domain>1</domain><name>500</name>", 3);
  write_row(f.dir, "acds", 1, "<jump>*</jump>", 2);
  write_pbx_settings(f.dir, "<log_event_app>9</log_event_app><log_event_sip>9</log_event_sip>");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();

  sipp_run const on = set_agent_state(f, "loggedon", "loggedOn");
  ASSERT_EQ(on.status, 0) << on.messages << f.output();
  ASSERT_TRUE(wait_for_line(f, "Agent 101@localhost is logged into 500@localhost")) << f.output();
  EXPECT_NE(f.output().find("Agents 101 are in the ACD 500"), std::string::npos);
  auto queue_rows = row_files(f.dir + "/acds");
  ASSERT_EQ(queue_rows.size(), 1u);
  EXPECT_NE(queue_rows[0].find("101"), std::string::npos);
  auto login_rows = row_files(f.dir + "/login");
  ASSERT_EQ(login_rows.size(), 1u) << f.output();
  EXPECT_EQ(login_rows[0].find("logout"), std::string::npos);

  sipp_run const off = set_agent_state(f, "loggedoff", "loggedOff");
  ASSERT_EQ(off.status, 0) << off.messages << f.output();
  ASSERT_TRUE(wait_for_line(f, "Agent 101@localhost is logged out of 500@localhost")) << f.output();
  EXPECT_NE(f.output().find("No agents will be in the ACD 500"), std::string::npos);
  queue_rows = row_files(f.dir + "/acds");
  ASSERT_EQ(queue_rows.size(), 1u);
  EXPECT_EQ(queue_rows[0].find("101"), std::string::npos);
  login_rows = row_files(f.dir + "/login");
  ASSERT_EQ(login_rows.size(), 1u);
  EXPECT_NE(login_rows[0].find("logout"), std::string::npos);
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
