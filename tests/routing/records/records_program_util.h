#pragma once
// Helpers of the call-record tests of the whole program: the configuration
// written before the start (domain "localhost" with extensions 100 and 101
// and the installation's collectors) and the python3 call from 100 to 101.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/program_util.h"

namespace vantrel::testing_records_program {

// The folder's configuration: `collectors` is the installation's
// `soap_cdr_adr`; `more` adds rows and settings (domain "localhost" and
// the extensions row of 101) under the run mutex before the save.
inline void write_call_configuration(std::string const& dir, std::string const& collectors,
                                     std::function<void(int domain, int row_101)> const& more) {
  set_setting_defaults();
  enciphered_values_seen = false;  // this folder gets a column key of its own
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  ctrl_run_mutex.lock("write_call_configuration", __LINE__);
  declare_tables();
  {
    using namespace testing_rows;
    int const local = make_domain("localhost");
    // The callers' own From texts are kept (display names included).
    tables::domains.set(local, "canon", "false");
    tables::domains.set(local, "email_from", "pbx@example.com", true);
    int row_101 = 0;
    for (auto const& [name, sip] : {std::pair{"100", "sip100"}, std::pair{"101", "sip101"}}) {
      int const account = make_account(local, name);
      int const row = tables::users.get(account, "id").to_int();
      tables::extensions.set(row, "password", sip);
      tables::extensions.write_row(row, false);
      if (std::string(name) == "101") row_101 = row;
    }
    for (int setting : {setting::log_event_general, setting::log_event_email, setting::log_event_soap}) {
      ctrl_write_setting(setting, str("9"));
    }
    ctrl_write_setting(setting::soap_cdr_adr, str(collectors.c_str()));
    if (more) more(local, row_101);
    (void)save_config();
  }
  ctrl_run_mutex.unlock("write_call_configuration", __LINE__);
  ASSERT_EQ(chdir(old), 0);
}

// 100 calls 101, they talk for about two seconds and 100 hangs up; the
// phones' step lines (`display`: 100's display name, none when empty).
inline std::string recorded_call(testing_program::fixture const& f, std::string const& out,
                                 std::string const& display = "") {
  std::string const caller = display.empty() ? "" : "CALLER_DISPLAY='" + display + "' ";
  return testing_program::run("cd " + out + " && " + caller + "timeout 30 " + f.ns.exec() +
                              "/usr/bin/python3 " + std::string(VANTREL_TEST_DATA) +
                              "/web/recorded_call.py localhost sip100 sip101 " + out +
                              "/connected " + out + "/stop 2 2>&1");
}

}  // namespace vantrel::testing_records_program
