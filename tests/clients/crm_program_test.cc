// The running program files an answered call in a CRM: extensions 100 and
// 101 each have a `crm_address` on a python3 CRM service in the same private
// network namespace (two paths of one service); a python3 phone 100 calls
// 101, which answers, and 100 hangs up after a second. Each party's CRM sees
// the call at the start of talk (login, a new Calls record) and again once
// the call's record is written (login, the same record updated): 100's as
// its "Outbound" call to 101, 101's as its "Inbound" call from 100.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/program_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

void write_crm_configuration(std::string const& dir) {
  set_setting_defaults();
  enciphered_values_seen = false;  // this folder gets a column key of its own
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  {
    testing_config::ctrl_lock lock;
    declare_tables();
    int const domain = testing_rows::make_domain("localhost");
    for (char const* name : {"100", "101"}) {
      int const row = tables::users.get(testing_rows::make_account(domain, name), "id").to_int();
      tables::extensions.set(row, "password", str("sip") + name);
      {
        tables::extensions.set(row, "crm_address",
                               str("http://127.0.0.1:8088/crm") + name + "/rest.php");
        tables::extensions.set(row, "crm_username", "agent");
        tables::extensions.set(row, "crm_password", "pw");
      }
      tables::extensions.write_row(row, false);
    }
    ctrl_write_setting(setting::log_event_webclient, str("9"));
    (void)save_config();
  }
  ASSERT_EQ(chdir(old), 0);
}

// What the CRM service kept for one path, in order.
std::vector<std::string> requests_of(std::string const& text, std::string const& path) {
  std::vector<std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\t" + path + "\t") != std::string::npos) out.push_back(line);
  }
  return out;
}

// Regression: an internal call reached only the callee's CRM; the caller's
// never heard of it.
TEST(clients_crm_program, internal_call_is_filed_in_the_crm_of_each_party) {
  if (!usable() || system("python3 -c '' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_crm_configuration(f.dir);
  std::string const out = f.base.path + "/out";
  mkdir(out.c_str(), 0700);
  std::string const seen = f.base.path + "/seen.txt";
  peer_process crm_service(f,
                           {"python3", VANTREL_SOURCE_DIR "/tests/fixtures/crm_peer.py", "--out",
                            seen, "--http", "8088"},
                           f.base.path + "/crm.txt");
  ASSERT_TRUE(crm_service.wait_for("ready", 20)) << crm_service.output();
  auto lines = [&] {
    std::string const text = read_file(seen);
    return std::count(text.begin(), text.end(), '\n');
  };
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    std::string const call =
        run("cd " + out + " && timeout 30 " + f.ns.exec() + "python3 " +
            std::string(VANTREL_TEST_DATA) + "/web/recorded_call.py localhost sip100 sip101 " +
            out + "/connected " + out + "/stop 1 2>&1");
    EXPECT_EQ(call.substr(0, call.find("rtp sent")), "register 101 200\nanswered 200\nbye 200\n")
        << call;
    for (int i = 0; i < 150 && lines() < 8; ++i) usleep(100000);
    server.stop(SIGTERM);
  }
  std::string const text = read_file(seen);
  ASSERT_EQ(lines(), 8) << text << crm_service.output() << f.output();
  std::string const md5 = std::string(md5_hex("pw").view());
  struct party {
    char const* path;
    char const* direction;
    char const* other;
  };
  for (party const& p : {party{"/crm100/rest.php", "Outbound", "101"},
                         party{"/crm101/rest.php", "Inbound", "100"}}) {
    SCOPED_TRACE(p.path);
    std::vector<std::string> const got = requests_of(text, p.path);
    ASSERT_EQ(got.size(), 4u) << text;
    // The start of talk: login, then a new record of this party's call.
    EXPECT_NE(got[0].find("\tlogin\t"), std::string::npos) << got[0];
    EXPECT_NE(got[0].find("{\"user_auth\": {\"password\": \"" + md5), std::string::npos);
    EXPECT_NE(got[1].find("\tset_entry\t"), std::string::npos) << got[1];
    EXPECT_NE(got[1].find(std::string(R"("direction": {"name": "direction", "value": ")") +
                          p.direction + "\"}"),
              std::string::npos)
        << got[1];
    EXPECT_NE(got[1].find(std::string(R"("name": {"name": "name", "value": ")") + p.other + "\"}"),
              std::string::npos)
        << got[1];
    EXPECT_EQ(got[1].find(R"("id": {"name": "id")"), std::string::npos) << got[1];
    // The record written: login again, the same record updated.
    EXPECT_NE(got[2].find("\tlogin\t"), std::string::npos) << got[2];
    EXPECT_NE(got[3].find("\tset_entry\t"), std::string::npos) << got[3];
    EXPECT_NE(got[3].find(std::string(R"("direction": {"name": "direction", "value": ")") +
                          p.direction + "\"}"),
              std::string::npos)
        << got[3];
    EXPECT_NE(got[3].find(R"("id": {"name": "id", "value": "call-1"})"), std::string::npos)
        << got[3];
  }
  // The program's log shows the requests without the digest or the session.
  std::string const log = f.output();
  EXPECT_NE(log.find("CRM send: http://127.0.0.1:8088/crm100/rest.php?method=login"),
            std::string::npos);
  EXPECT_EQ(log.find(md5), std::string::npos);
  EXPECT_EQ(log.find("sess-1"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
