// A caller's display name made of markup, on the user's missed-call page
// of the running program: headless Chromium shows it as the cell's text,
// with no element inside the cell, no dialog and a clean console.
#include <gtest/gtest.h>

#include <string>

#include "config/schema.h"
#include "config/settings.h"
#include "tests/server/program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_browser;

char const hostile[] = "<img src=x onerror=alert(1)>";

// A missed call of 100@localhost from a caller with that display name, as
// the call's record leaves it in the account's call list.
void add_missed_call(std::string const& dir) {
  testing_login::login_tables_of(dir, [] {
    declare_cdr_tables();
    int const alias = tables::user_alias.find2(str("name"), str("100"), str("domain"), str("1"));
    str const account = tables::user_alias.get(alias, str("user"));
    int const row = tables::cdre.create_row(false);
    tables::cdre.set(row, "u", account);
    tables::cdre.set(row, "ct", "m");
    tables::cdre.set(row, "f", str("\"") + str(hostile) + str("\" <sip:+15550001@trunk.example>;tag=1"));
    tables::cdre.set(row, "s", "1765800000.000");
    tables::cdre.write_row(row, false);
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
  add_missed_call(f.dir);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  std::string const out = browser_show(f, {"http://127.0.0.1:8080", "100", "pw100"},
                                       "usr_missed.htm", "#calls td.name");
  server.stop(SIGTERM);
  EXPECT_EQ(out, std::string("landed /usr_index.htm\nalerts 0\ntext ") + hostile +
                     "\ninside 0\nalerts 0\npage /usr_missed.htm 200 ok\n");
}

}  // namespace
}  // namespace vantrel
