// The built-in pages in a real browser: headless Chromium logs in as the
// system administrator, a domain administrator and a user, and follows the
// links of every menu it reaches. Each page answers 200 with no template tag
// left and a clean console, and the program logs no unknown command and no
// command run without a session.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/settings.h"
#include "crypto/digest.h"
#include "tests/server/program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_browser;

TEST(web_templates_page_walk_program, menus_of_every_session_type) {
  if (!usable() || !browser_present()) {
    GTEST_SKIP() << "needs root, ip, ss, chromium, chromium-driver and python3-selenium";
  }
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  testing_login::write_login_configuration(f.dir, std::string(md5_hex(str("adminpw")).view()));
  testing_login::login_tables_of(f.dir, [] {
    ctrl_write_setting(setting::session_timeout, str("300"));
    (void)save_config();
  });
  struct walk_row {
    browser_login login;
    char const* landed;
    std::set<std::string> pages;  // at least these
  };
  // The domain administrator's domain is named by the host it logs in at.
  std::vector<walk_row> const rows = {
      {{"http://127.0.0.1:8080", "admin", "adminpw"}, "/reg_index.htm", {"/reg_index.htm"}},
      {{"http://pbx.example:8080", "dadmin", "dpw"}, "/dom_index.htm", {"/dom_index.htm"}},
      {{"http://127.0.0.1:8080", "100", "pw100"},
       "/usr_index.htm",
       {"/usr_index.htm", "/usr_missed.htm", "/usr_dialed.htm", "/usr_received.htm",
        "/usr_directory.htm"}},
  };
  std::vector<browser_login> logins;
  for (auto const& r : rows) logins.push_back(r.login);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  std::string const out = browser_walk(f, logins, "MAP pbx.example 127.0.0.1");
  for (auto const& r : rows) {
    std::string const walk = walk_of(out, r.login.account);
    EXPECT_EQ(walk_landed(walk), r.landed) << r.login.account << "\n" << out;
    auto const pages = walked_pages(walk);
    for (auto const& page : r.pages) EXPECT_TRUE(pages.count(page)) << r.login.account << " " << page << "\n" << out;
    for (auto const& [page, result] : pages) EXPECT_EQ(result, "200 ok") << r.login.account << " " << page;
  }
  server.stop(SIGTERM);
  std::string const logs = testing_login::program_logs(f.dir) + f.output();
  EXPECT_EQ(logs.find("Unknown SSI command"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("Need a session"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
