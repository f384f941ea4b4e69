// The running program files an answered call in a CRM: extension 100 has a
// `crm_address` on a python3 CRM service in the same private network
// namespace, and so has 101; a python3 phone 100 calls 101, which answers,
// and 100 hangs up after a second. The CRM sees the call at the start of
// talk (login, a new Calls record) and again once the call's record is
// written (login, the same record updated): as 100's "Outbound" call to 101
// when call control names the placing account, else as 101's "Inbound"
// call from 100.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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
        tables::extensions.set(row, "crm_address", "http://127.0.0.1:8088/crm/rest.php");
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

TEST(clients_crm_program, answered_call_is_filed_at_talk_and_at_its_record) {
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
    for (int i = 0; i < 100 && lines() < 4; ++i) usleep(100000);
    server.stop(SIGTERM);
  }
  std::string const text = read_file(seen);
  ASSERT_EQ(lines(), 4) << text << crm_service.output() << f.output();
  std::string const md5 = std::string(md5_hex("pw").view());
  size_t const first_login = text.find("8088\tlogin\t/crm/rest.php\t{\"user_auth\": {\"password\": \"" + md5);
  EXPECT_EQ(first_login, 0u) << text;
  // The start of talk: a new record of 100's outgoing call to 101.
  size_t const create = text.find("\tset_entry\t");
  ASSERT_NE(create, std::string::npos);
  std::string const first = text.substr(create, text.find('\n', create) - create);
  bool const outbound =
      first.find(R"("direction": {"name": "direction", "value": "Outbound"})") != std::string::npos;
  std::string const direction = outbound ? "Outbound" : "Inbound";
  EXPECT_NE(first.find(R"("direction": {"name": "direction", "value": ")" + direction + "\"}"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find(R"("name": {"name": "name", "value": ")" +
                       std::string(outbound ? "101" : "100") + "\"}"),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find(R"("id": {"name": "id")"), std::string::npos) << first;
  // The record written: login again, the same record updated.
  EXPECT_NE(text.find("\tlogin\t", create), std::string::npos);
  size_t const update = text.find("\tset_entry\t", create + 1);
  ASSERT_NE(update, std::string::npos) << text;
  EXPECT_NE(text.find(R"("id": {"name": "id", "value": "call-1"})", update), std::string::npos)
      << text;
  // The program's log shows the requests without the digest or the session.
  std::string const log = f.output();
  EXPECT_NE(log.find("CRM send: http://127.0.0.1:8088/crm/rest.php?method=login"),
            std::string::npos);
  EXPECT_EQ(log.find(md5), std::string::npos);
  EXPECT_EQ(log.find("sess-1"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
