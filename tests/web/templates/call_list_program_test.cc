// A caller's display name made of markup, on the user's missed-call page
// of the running program: headless Chromium shows it as the cell's text,
// with no element inside the cell, no dialog and a clean console.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "tests/server/program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_browser;

char const hostile[] = "<img src=x onerror=alert(1)>";
char const closing_cell[] = "</td><script>alert(2)</script>";

// Missed calls of 100@localhost from callers with those display names (the
// second newer), as the calls' records leave them in the account's list.
void add_missed_calls(std::string const& dir) {
  testing_login::login_tables_of(dir, [] {
    declare_cdr_tables();
    int const alias = tables::user_alias.find2(str("name"), str("100"), str("domain"), str("1"));
    str const account = tables::user_alias.get(alias, str("user"));
    int start = 1765800000;
    for (char const* name : {hostile, closing_cell}) {
      int const row = tables::cdre.create_row(false);
      tables::cdre.set(row, "u", account);
      tables::cdre.set(row, "ct", "m");
      tables::cdre.set(row, "f", str("\"") + str(name) + str("\" <sip:+15550001@trunk.example>;tag=1"));
      tables::cdre.set(row, "s", str_format("%d.000", str::arg_int(start++)));
      tables::cdre.write_row(row, false);
    }
    ctrl_write_setting(setting::session_timeout, str("300"));
    (void)save_config();
  });
}

TEST(web_templates_call_list_program, hostile_display_name_is_text) {
  if (!usable() || !browser_present()) {
    GTEST_SKIP() << "needs root, ip, ss, chromium, chromium-driver and python3-selenium";
  }
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  testing_login::write_login_configuration(f.dir, "");
  add_missed_calls(f.dir);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  // The call lists are read ten seconds after the start (by the thread of
  // the midnight jobs, with pauses between rows).
  std::string read;
  for (int i = 0; i < 300 && read.find("Table cdre: Finished reading") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    read = testing_login::program_logs(f.dir);
  }
  ASSERT_NE(read.find("Table cdre: Finished reading"), std::string::npos) << read;
  std::string const out = browser_show(f, {"http://127.0.0.1:8080", "100", "pw100"},
                                       "usr_missed.htm", "#calls td.name");
  server.stop(SIGTERM);
  EXPECT_EQ(out, std::string("landed /usr_index.htm\nalerts 0\ntext ") + closing_cell + "\ntext " +
                     hostile + "\ninside 0\nalerts 0\npage /usr_missed.htm 200 ok\n");
}

}  // namespace
}  // namespace vantrel
