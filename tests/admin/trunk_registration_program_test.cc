// A registering trunk stored before the start, through the whole program
// in a private network namespace: init_trunks hands it to the engine, which
// registers it at a python3 registrar on loopback; the registrar's Digest
// challenge is answered with the stored (enciphered) password, and the
// accepted registration comes back as the trunk's status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// Runs `work` with the program's folder as the working folder and its
// tables declared (read from disk), under ctrl_run_mutex.
template <class function>
bool in_folder(std::string const& dir, function work) {
  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) return false;
  ctrl_run_mutex.lock("trunk_registration", __LINE__);
  declare_tables();
  work();
  ctrl_run_mutex.unlock("trunk_registration", __LINE__);
  return chdir(old) == 0;
}

TEST(trunk_registration_program, stored_trunk_registers_with_its_password) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, python3 and the built program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  set_setting_defaults();
  // A fresh folder gets a column key of its own, even after tests of this
  // process that enciphered values under another one.
  enciphered_values_seen = false;
  ASSERT_TRUE(in_folder(f.dir, [] {
    int const d = testing_rows::make_domain("pbx.example");
    int const t = testing_rows::make_trunk(d, "Provider");
    for (auto const& [column, value] :
         std::initializer_list<std::pair<char const*, char const*>>{
             {"type", "register"},
             {"reg_account", "4930555"},
             {"reg_registrar", "127.0.0.1:5070"},
             {"reg_user", "trunk<user>"},
             {"reg_pass", "s3cr&t \"pw\""},
             {"uuid", "urn:uuid:1b4e28ba-2fa1-4d2e-883f-0016d3cca427"},
             {"status", "stale"},
             {"minor", "stale too"}})
      tables::trunks.set(t, column, value);
    tables::trunks.write_row(t, false);
    (void)save_config();  // the column key's setting goes with the rows
  }));
  ASSERT_EQ(access((f.dir + "/trunks/1.xml").c_str(), R_OK), 0);
  std::string out;
  std::thread registrar([&] {
    out = run(f.ns.exec() + "timeout 30 python3 " + VANTREL_TEST_DATA +
              "/admin/trunk_registrar.py 5070 'trunk<user>' 's3cr&t \"pw\"' 20 2>&1");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the registrar binds first
  std::string status, minor;
  {
    server_process server(f.ns, f.dir);
    registrar.join();
    // The 200 comes back as TrunkStatus and is written to the row.
    for (int i = 0; i < 100 && status != "200 OK"; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      in_folder(f.dir, [&] {
        int const t = tables::trunks.first_id();
        status = std::string(tables::trunks.get(t, "status").view());
        minor = std::string(tables::trunks.get(t, "minor").view());
      });
    }
    server.stop(SIGTERM);
  }
  for (char const* line : {"request REGISTER sip:127.0.0.1:5070 SIP/2.0", "challenged",
                           "accepted trunk<user>"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out << "\n" << f.output();
  EXPECT_NE(out.find("to <sip:4930555@"), std::string::npos) << out;
  EXPECT_EQ(status, "200 OK");
  EXPECT_NE(minor, "stale too");
}

}  // namespace
}  // namespace vantrel
