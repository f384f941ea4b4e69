// The built-in pages in a real browser: headless Chromium logs in as the
// system administrator, a domain administrator and a user, and follows the
// links of every menu it reaches: each role reaches every built-in page of
// its own by links alone (but the pages of one row, opened with its id). Each page answers 200 with no template tag
// left and a clean console, and the program logs no unknown command and no
// command run without a session. Then callers' display names made of markup
// on the user's missed-call page: each is its cell's text, with no element
// inside the cell, no dialog and a clean console. One program serves both
// (the call lists are read while the walk runs).
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "config/schema.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "foundation/format.h"
#include "config/internal/row_file_io.h"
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
      tables::cdre.set(row, "f",
                       str("\"") + str(name) + str("\" <sip:+15550001@trunk.example>;tag=1"));
      tables::cdre.set(row, "s", str_format("%d.000", str::arg_int(start++)));
      tables::cdre.write_row(row, false);
    }
    ctrl_write_setting(setting::session_timeout, str("300"));
    (void)save_config();
    // The call lists are written behind: on disk before the folder is left.
    row_file_io::settle_writes();
  });
}

TEST(web_templates_page_walk_program, menus_and_hostile_caller_names) {
  if (!usable() || !browser_present()) {
    GTEST_SKIP() << "needs root, ip, ss, chromium, chromium-driver and python3-selenium";
  }
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  testing_login::write_login_configuration(f.dir, std::string(md5_hex(str("adminpw")).view()));
  add_missed_calls(f.dir);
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
  // Every built-in page of a role is reached by links from its start page,
  // but the pages of one row (opened from their list with the row's id).
  std::set<std::string> const of_one_row = {"dom_account.htm", "dom_plan.htm", "dom_trunk.htm",
                                            "usr_queue.htm"};
  std::string const listing =
      run("ls " + std::string(VANTREL_SOURCE_DIR) + "/web/templates/pages");
  std::vector<walk_row> wanted = rows;
  for (size_t at = 0; at < listing.size();) {
    size_t const end = listing.find('\n', at);
    std::string const name = listing.substr(at, end - at);
    at = end == std::string::npos ? listing.size() : end + 1;
    if (name.size() < 8 || name.substr(name.size() - 4) != ".htm" || of_one_row.count(name) ||
        name.find("_top.htm") != std::string::npos) {
      continue;
    }
    std::string const role = name.substr(0, 4);
    int const index = role == "reg_" ? 0 : role == "dom_" ? 1 : role == "usr_" ? 2 : -1;
    if (index >= 0) wanted[index].pages.insert("/" + name);
  }
  ASSERT_GT(wanted[0].pages.size(), 10u);
  std::vector<browser_login> logins;
  for (auto const& r : rows) logins.push_back(r.login);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  std::string const out = browser_walk(f, logins, "MAP pbx.example 127.0.0.1");
  for (auto const& r : wanted) {
    std::string const walk = walk_of(out, r.login.account);
    EXPECT_EQ(walk_landed(walk), r.landed) << r.login.account << "\n" << out;
    auto const pages = walked_pages(walk);
    for (auto const& page : r.pages)
      EXPECT_TRUE(pages.count(page)) << r.login.account << " " << page << "\n" << out;
    for (auto const& [page, result] : pages)
      EXPECT_EQ(result, "200 ok") << r.login.account << " " << page;
  }

  // The call lists are read ten seconds after the start (by the thread of
  // the midnight jobs, with pauses between rows).
  std::string read;
  for (int i = 0; i < 300 && read.find("Table cdre: Finished reading") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    read = testing_login::program_logs(f.dir);
  }
  ASSERT_NE(read.find("Table cdre: Finished reading"), std::string::npos) << read;
  std::string const shown = browser_show(f, {"http://127.0.0.1:8080", "100", "pw100"},
                                         "usr_missed.htm", "#calls td.name");
  EXPECT_EQ(shown, std::string("landed /usr_index.htm\nalerts 0\ntext ") + closing_cell +
                       "\ntext " + hostile + "\ninside 0\nalerts 0\npage /usr_missed.htm 200 ok\n");

  server.stop(SIGTERM);
  std::string const logs = testing_login::program_logs(f.dir) + f.output();
  EXPECT_EQ(logs.find("Unknown SSI command"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("Need a session"), std::string::npos);
  // Every text the pages and menus name is in the dictionary.
  EXPECT_EQ(logs.find("Dictionary: Item"), std::string::npos) << logs;
}

}  // namespace
}  // namespace vantrel
