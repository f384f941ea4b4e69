// The configuration replacements and a domain's log levels against the
// running program in a private network namespace (one start for all
// cases): an empty upload and an archive with a member outside the working
// folder change nothing, a GNU tar of a seeded configuration is restored
// row for row;
// the default restore without a default archive is skipped; a fetched
// configuration answers before its slow python3 peer does; the log levels
// that a domain administrator saves, by curl and in headless Chromium,
// are stored in the domain's file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "config/schema.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

char const system_admin_login[] = "login=1&login_account=200@localhost&login_password=same";
char const system_domain_login[] = "login=1&login_account=ladmin&login_password=lpw";

struct system_server {
  fixture f;
  std::unique_ptr<server_process> server;

  system_server() {
    // Sessions end after 15 s: the browser's case waits for one to expire.
    write_login_configuration(f.dir, "", "15");
    login_tables_of(f.dir, [] { add_login_admin("ladmin", "1", "lpw"); });
    // A second configuration with a third domain: the seeded archive.
    std::string const seeded = f.base.path + "/seeded";
    mkdir(seeded.c_str(), 0700);
    write_login_configuration(seeded, "");
    login_tables_of(seeded, [] { testing_rows::make_domain("seeded.example"); });
    run("cd " + seeded + " && tar -cf ../seeded.tar domains domain_alias");
    server = std::make_unique<server_process>(f.ns, f.dir);
  }

  bool up() { return f.ns.usable() && wait_listening(f.ns, 8080); }

  // Logs in with the form, then runs curl with the arguments on the page;
  // the answer's body.
  std::string curl_as(std::string const& form, std::string const& arguments,
                      std::string const& page) {
    static int next = 0;
    std::string const jar = f.base.path + "/sjar" + std::to_string(++next);
    std::string const script = f.base.path + "/spost" + std::to_string(next) + ".sh";
    std::ofstream(script) << login_into_jar(jar, "http://127.0.0.1:8080", form)
                          << "curl -s -m 20 -b " << jar << " " << arguments
                          << " 'http://127.0.0.1:8080/" << page << "'\n";
    return run("timeout 40 " + f.ns.exec() + "sh " + script);
  }
};

class web_forms_system_program : public shared_server_suite<system_server> {};

TEST_F(web_forms_system_program, domain_log_levels_reach_the_domain_file) {
  system_server& p = *server_;
  p.curl_as(system_domain_login,
            "--data 'domain_log_level=Save&general=9&sip=3&length=900'", "dom_log.htm");
  std::string const file = read_file(p.f.dir + "/domains/1.xml");
  EXPECT_NE(file.find("general=9 length=900 sip=3"), std::string::npos) << file;
  // The page shows the stored levels back.
  std::string const page = p.curl_as(system_domain_login, "", "dom_log.htm");
  EXPECT_NE(page.find("id=\"general\" name=\"general\" size=\"3\" value=\"9\""), std::string::npos)
      << page;
}

TEST_F(web_forms_system_program, restores_and_fetches) {
  system_server& p = *server_;
  // An empty upload: nothing happens.
  std::ofstream(p.f.base.path + "/empty.tar");
  p.curl_as(system_admin_login, "-F savetar=1 -F 'tar=@" + p.f.base.path + "/empty.tar'",
            "reg_system.htm");
  // An archive with a member outside the working folder: refused whole.
  run("cd " + p.f.base.path + " && mkdir -p hostile/run && echo x > hostile/a.txt && "
      "tar -P -cf hostile.tar -C hostile/run ../a.txt ../../hostile/a.txt");
  p.curl_as(system_admin_login, "-F savetar=1 -F 'tar=@" + p.f.base.path + "/hostile.tar'",
            "reg_system.htm");
  EXPECT_NE(access((p.f.dir + "/domains/1.xml").c_str(), F_OK), -1);
  EXPECT_EQ(access((p.f.base.path + "/a.txt").c_str(), F_OK), -1);
  EXPECT_EQ(run("tar -P -tf " + p.f.base.path + "/hostile.tar"), "../a.txt\n../../hostile/a.txt\n");

  // Without a default archive (the program runs with an empty name) the
  // restore button is not taken: the page itself answers.
  std::string const page = p.curl_as(system_admin_login, "--data 'restore=1'", "reg_system.htm");
  EXPECT_NE(page.find("data-page=\"reg_system.htm\""), std::string::npos) << page;

  // A configuration fetched from a peer that answers after 4 s: the page
  // comes first.
  std::string const peer = p.f.base.path + "/slow_peer.py";
  std::ofstream(peer) << "import http.server, time\n"
                         "class H(http.server.BaseHTTPRequestHandler):\n"
                         "    def do_GET(self):\n"
                         "        time.sleep(4)\n"
                         "        self.send_response(404)\n"
                         "        self.end_headers()\n"
                         "    def log_message(self, *a):\n"
                         "        pass\n"
                         "http.server.HTTPServer(('127.0.0.1', 8099), H).handle_request()\n";
  run("(timeout 15 " + p.f.ns.exec() + "/usr/bin/python3 " + peer + " >/dev/null 2>&1 &)");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto const start = std::chrono::steady_clock::now();
  std::string const fetched = p.curl_as(
      system_admin_login, "--data 'getconfig=1&pnp_uri=http://127.0.0.1:8099/c.xml'",
      "reg_system.htm");
  auto const took = std::chrono::steady_clock::now() - start;
  EXPECT_NE(fetched.find("data-page=\"reg_system.htm\""), std::string::npos) << fetched;
  EXPECT_LT(took, std::chrono::milliseconds(3500));

  // The seeded archive replaces the domains: three of them afterwards.
  p.curl_as(system_admin_login, "-F savetar=1 -F 'tar=@" + p.f.base.path + "/seeded.tar'",
            "reg_system.htm");
  std::string const logs =
      wait_login_logged(p.f.dir, {"Configuration: Successfully loaded configuration"});
  EXPECT_NE(logs.find("Configuration: Successfully loaded configuration"), std::string::npos);
  std::string const status = p.curl_as(system_admin_login, "", "reg_status.htm");
  EXPECT_NE(status.find("Total Domains: 3,"), std::string::npos) << status;
  // Every row of the archive is in the working folder under its name (the
  // program writes the rows back with its own defaults and key).
  EXPECT_EQ(run("cd " + p.f.base.path + "/seeded && for m in $(tar -tf ../seeded.tar); do "
                "[ -d \"$m\" ] || [ \"$(grep -o '<name>[^<]*</name>' \"$m\")\" = "
                "\"$(grep -o '<name>[^<]*</name>' '" + p.f.dir + "'/\"$m\")\" ] || "
                "echo \"differs $m\"; done"),
            "");
}

// Headless Chromium on the domain log page: the levels it saves are in the
// domain's file, shown back on the page and applied to the domain's log.
TEST_F(web_forms_system_program, browser_saves_domain_log_levels) {
  if (!testing_browser::browser_present())
    GTEST_SKIP() << "needs chromium, chromium-driver and python3-selenium";
  system_server& p = *server_;
  std::string const profile = p.f.base.path + "/log_profile";
  mkdir(profile.c_str(), 0700);
  std::string const shown =
      run("HOME=" + p.f.base.path + " timeout 150 " + p.f.ns.exec() + "/usr/bin/python3 " +
          std::string(VANTREL_TEST_DATA) + "/web/browser_domain_log.py " + profile +
          " http://127.0.0.1:8080 ladmin lpw 2>&1");
  EXPECT_NE(shown.find("general shown 9\n"), std::string::npos) << shown;
  // The domain's log now keeps the web server's lines: a session that
  // expires after the save is on a later view of the page, none before.
  EXPECT_NE(shown.find("before 0\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find(": Remove http session "), std::string::npos) << shown;
  std::string const file = read_file(p.f.dir + "/domains/1.xml");
  EXPECT_NE(file.find("general=9"), std::string::npos) << file;
  EXPECT_NE(file.find("webserver=9"), std::string::npos) << file;
}

}  // namespace
}  // namespace vantrel
