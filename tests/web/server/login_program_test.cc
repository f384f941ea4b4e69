// Log-in on the running program in a private network namespace, with curl
// and a cookie jar: one table of log-in forms (form, Host) with the answer,
// its Location, how long it was held back and the start page the session
// then gets; log-out, restored sessions, the one-shot post, pages with
// Basic credentials and the block after ten wrong passwords; the log
// lines, which name sessions by their tag only. The system administrator's
// stored password needs a second start.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "config/settings.h"
#include "crypto/digest.h"
#include "tests/server/program_util.h"
#include "tests/web/server/login_program_util.h"
#include "web/server/sessions.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

// One log-in from a fresh cookie jar: the log-in page, then the form with
// the session's cookie and the Host, then (after `pause` seconds) the root.
struct login_row {
  std::string name;
  std::string host;
  std::string form;
  int pause = 0;
  std::string status;    // of the form's answer
  std::string location;  // "" none
  int held_s = 0;        // the answer came after about that many seconds
  std::string root;      // the page the root gives afterwards
};

// The id is the one the form's answer sets (the log-in page sets none).
std::string login_row_script(login_row const& r, std::string const& url) {
  std::string const n = r.name;
  return "(\ncurl -s -m 10 -c " + n + ".jar -b " + n + ".jar -D " + n + ".page -o " + n +
         ".page.body " + url + "/login.htm\n" + "s=$(date +%s%N)\ncurl -s -m 15 -D " + n + ".h -o " + n +
         ".b -H 'Host: " + r.host + "' --data '" + r.form + "' " + url +
         "/login.htm\ne=$(date +%s%N)\necho $(( (e - s) / 1000000 )) > " + n + ".ms\n" +
         "id=$(sed -n 's/^Set-Cookie: session=\\([0-9a-z]*\\).*/\\1/p' " + n + ".h)\necho \"$id\" > " + n +
         ".id\nsleep " + std::to_string(r.pause) + "\ncurl -s -m 10 -H \"Cookie: session=$id\" -o " + n +
         ".root " + url + "/\n) &\n";
}

std::string login_md5(std::string const& text) { return std::string(md5_hex(str(text.c_str())).view()); }

bool login_tools_present() {
  return system("curl --version >/dev/null 2>&1") == 0 && system("md5sum --version >/dev/null 2>&1") == 0;
}

TEST(web_server_login_program, log_in_log_out_restore_and_credentials) {
  if (!usable() || !login_tools_present()) GTEST_SKIP() << "needs root, ip, ss, curl, md5sum and the program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_login_configuration(f.dir, "", "3");
  std::string const out = f.base.path + "/out";
  mkdir(out.c_str(), 0700);
  std::string const url = "http://127.0.0.1:8080";

  std::vector<login_row> const rows = {
      {"user", "127.0.0.1", "login=1&login_account=100&login_password=pw100", 0, "302 Moved Temporarily",
       "usr_index.htm", 1, "usr_index.htm"},
      {"user_address", "pbx.example", "login=1&login_account=100%40localhost&login_password=pw100", 0,
       "302 Moved Temporarily", "usr_index.htm", 1, "usr_index.htm"},
      // Every failed log-in is held back five seconds.
      {"user_wrong", "127.0.0.1", "login=1&login_account=100&login_password=x", 0, "200 Ok", "", 5,
       "login.htm"},
      {"domain_admin", "pbx.example:8080", "login=1&login_account=dadmin&login_password=dpw", 0,
       "302 Moved Temporarily", "dom_index.htm", 1, "dom_index.htm"},
      {"domain_admin_wrong", "pbx.example", "login=1&login_account=dadmin&login_password=x", 0, "200 Ok",
       "", 5, "login.htm"},
      {"deleted_domain", "127.0.0.1", "login=1&login_account=dgone%40gone.example&login_password=x", 0,
       "200 Ok", "", 5, "login.htm"},
      // Without a stored password, from this machine: the password page
      // first.
      {"system_admin_no_password", "127.0.0.1", "login=1&login_account=admin&login_password=", 0,
       "302 Moved Temporarily", "reg_password.htm", 1, "reg_index.htm"},
      // A global administrator whose name is also an extension's address,
      // with the same password: the administrator log-in ends the step.
      {"global_admin_named_like_account", "127.0.0.1",
       "login=1&login_account=200%40localhost&login_password=same", 0, "302 Moved Temporarily",
       "reg_index.htm", 1, "reg_index.htm"},
      {"plus_one", "127.0.0.1",
       "login=1&login_account=978-555-0100&login_extension=100&login_password=pbx100", 0,
       "302 Moved Temporarily", "usr_index.htm", 1, "usr_index.htm"},
      {"start_page_elsewhere", "pbx.example",
       "login=1&login_account=dadmin&login_password=dpw&dom_link=http%3A%2F%2Fx.example%2F", 0,
       "302 Moved Temporarily", "dom_index.htm", 1, "dom_index.htm"},
      // The session lives 3 s without requests; remembered, it outlives
      // that.
      {"remembered", "127.0.0.1", "login=1&login_account=100&login_password=pw100&login_cookie=true", 4,
       "302 Moved Temporarily", "usr_index.htm", 1, "usr_index.htm"},
      {"not_remembered", "127.0.0.1", "login=1&login_account=100&login_password=pw100", 4,
       "302 Moved Temporarily", "usr_index.htm", 1, "login.htm"},
  };

  std::string script = "cd " + out + "\n";
  for (auto const& r : rows) script += login_row_script(r, url);
  // Log-out, then the same cookie again.
  script +=
      "(\ncurl -s -m 10 -c out.jar -b out.jar -o /dev/null " + url + "/login.htm\n"
      "curl -s -m 10 -c out.jar -b out.jar -o /dev/null --data 'login=1&login_account=300&login_password=pw300' " +
      url + "/login.htm\ncurl -s -m 10 -b out.jar -D logout.h -o /dev/null " + url +
      "/logout.htm\nsleep 0.2\ncurl -s -m 10 -b out.jar -o logout.root " + url + "/\n"
      "awk '$6==\"session\"{print $7}' out.jar > logout.id\n) &\n";
  // Restored sessions: a remembered log-in's cookie under an id no session
  // has (as after a restart) brings it back; a check made with md5sum from
  // the password (the way of old) does not.
  script += "(\ncurl -s -m 10 -D remember.h -o /dev/null --data "
            "'login=1&login_account=100&login_password=pw100&login_cookie=true' " + url + "/login.htm\n"
            "rest=$(sed -n 's/^Set-Cookie: session=[0-9a-z]*-\\([^;]*\\).*/\\1/p' remember.h)\n"
            "curl -s -m 10 -D restore_right.h -o restore_right.root -H \"Cookie: session=restoreright00000001-$rest\" " +
            url + "/\n) &\n";
  script += "(\ncheck=$(printf '%s' '100:pw100:restorewrong00000001' | md5sum | cut -d' ' -f1)\n"
            "curl -s -m 10 -D restore_wrong.h -o restore_wrong.root -H \"Cookie: session=restorewrong00000001-100-user-$check\" " +
            url + "/\n) &\n";
  // Pages with Basic credentials: a setting is stored, a right over other
  // users' calls is not; no credentials get the challenge.
  script += "curl -s -m 10 -u 100@localhost:pw100 -D basic_cfa.h -o /dev/null '" + url +
            "/usr_page.htm?auth=basic&name=cfa&value=%2B4930123' &\n";
  script += "curl -s -m 10 -u 100@localhost:pw100 -D basic_barge.h -o /dev/null '" + url +
            "/usr_page.htm?auth=basic&name=barge&value=*' &\n";
  script += "curl -s -m 10 -D basic_none.h -o /dev/null '" + url + "/usr_page.htm?auth=basic' &\n";
  script += "wait\n";
  std::ofstream(f.base.path + "/rows.sh") << script;

  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
    run("timeout 40 " + f.ns.exec() + "sh " + f.base.path + "/rows.sh");

    // Ten wrong web passwords from one address block it (at once: each
    // answer is held back five seconds).
    std::string blocked = "cd " + out + "\n";
    for (int i = 0; i < 10; i++) {
      blocked += "curl -s -m 15 --interface 127.0.0.2 -o /dev/null -w '%{http_code} ' --data "
                 "'login=1&login_account=100&login_password=guess' " + url + "/login.htm > blocked_guess" +
                 std::to_string(i) + " &\n";
    }
    blocked += "wait; cat blocked_guess*; echo; curl -s -m 5 --interface 127.0.0.2 -o /dev/null -w '%{http_code}' " + url +
               "/login.htm; echo\n";
    std::ofstream(f.base.path + "/blocked.sh") << blocked;
    std::string const guesses = run("timeout 60 " + f.ns.exec() + "sh " + f.base.path + "/blocked.sh");
    EXPECT_EQ(guesses, "200 200 200 200 200 200 200 200 200 200 \n000\n");
    server.stop(SIGTERM);
  }

  for (auto const& r : rows) {
    std::string const head = read_file(out + "/" + r.name + ".h");
    std::string const where = r.name + "\n" + head;
    EXPECT_EQ(login_first_line(head), "HTTP/1.1 " + r.status) << where;
    EXPECT_EQ(login_header_line(head, "Location"), r.location) << where;
    int const ms = std::atoi(read_file(out + "/" + r.name + ".ms").c_str());
    EXPECT_GE(ms, r.held_s * 1000 - 50) << where;
    // The rows run at once, and each log-in writes rows: a margin.
    EXPECT_LT(ms, r.held_s * 1000 + 2500) << where;
    EXPECT_EQ(login_page_of(read_file(out + "/" + r.name + ".root")), r.root) << where;
    // The log-in page hands out no cookie; a log-in's answer carries the
    // session's id.
    EXPECT_EQ(login_header_line(read_file(out + "/" + r.name + ".page"), "Set-Cookie"), "") << where;
    std::string const id = read_file(out + "/" + r.name + ".id");
    if (!r.location.empty()) {
      EXPECT_EQ(id.size(), 21u) << where;
      for (char c : id.substr(0, 20)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << where;
      EXPECT_NE(login_header_line(head, "Set-Cookie").find("; HttpOnly; SameSite=Lax"), std::string::npos)
          << where;
    }
  }
  EXPECT_EQ(login_header_line(read_file(out + "/logout.h"), "Location"), "login.htm");
  EXPECT_EQ(login_page_of(read_file(out + "/logout.root")), "login.htm");
  EXPECT_EQ(login_page_of(read_file(out + "/restore_right.root")), "usr_index.htm");
  EXPECT_EQ(login_page_of(read_file(out + "/restore_wrong.root")), "login.htm");
  EXPECT_EQ(login_first_line(read_file(out + "/basic_cfa.h")), "HTTP/1.1 404 Not Found");  // no such page yet
  EXPECT_EQ(login_first_line(read_file(out + "/basic_none.h")), "HTTP/1.1 401 Unauthorized");
  std::string const extension = read_file(f.dir + "/extensions/1.xml");
  EXPECT_NE(extension.find("<cfa>+4930123</cfa>"), std::string::npos) << extension;
  EXPECT_EQ(extension.find("<barge>"), std::string::npos) << extension;

  std::string const tag_of_logout = std::string(
      session_tag(str(read_file(out + "/logout.id").substr(0, 20).c_str())).view());
  std::vector<std::string> const lines = {
      "Administrator logged in from IP address 127.0.0.1, session ",
      "Administrator 200@localhost logged in from 127.0.0.1 (session=",
      "Login attempt with wrong password from IP address 127.0.0.1",
      "Login attempt for dgone@gone.example on domain that does not exist",
      "Logging out user session " + tag_of_logout + " from IP address 127.0.0.1",
      "Restoring existing session " + std::string(session_tag(str("restoreright00000001")).view()),
      "Login attempt with wrong password from IP address 127.0.0.1",
      "Session could not be restored",
      "No Auth: Challenge the sender",
      "Setting barge of account",
      "Rejecting blacklisted IP address 127.0.0.2"};
  std::string const text = wait_login_logged(f.dir, lines);
  for (auto const& l : lines) EXPECT_NE(text.find(l), std::string::npos) << l;
  // No session id in the log.
  for (auto const& r : rows) {
    std::string const id = read_file(out + "/" + r.name + ".id").substr(0, 20);
    if (id.size() == 20) {
      EXPECT_EQ(text.find(id), std::string::npos) << r.name;
    }
  }
  EXPECT_EQ(text.find("restoreright00000001"), std::string::npos);
}

TEST(web_server_login_program, stored_administrator_password_and_one_shot_post) {
  if (!usable() || !login_tools_present()) GTEST_SKIP() << "needs root, ip, ss, curl, md5sum and the program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  std::string const stored = login_md5("adminpw");
  write_login_configuration(f.dir, stored, "3");
  std::string const out = f.base.path + "/out";
  mkdir(out.c_str(), 0700);
  std::string const url = "http://127.0.0.1:8080";
  std::vector<login_row> const rows = {
      {"stored", "127.0.0.1", "login=1&login_account=admin&login_password=adminpw", 0,
       "302 Moved Temporarily", "reg_index.htm", 1, "reg_index.htm"},
      {"empty_refused", "127.0.0.1", "login=1&login_account=admin&login_password=", 0, "200 Ok", "", 5,
       "login.htm"},
  };
  std::string script = "cd " + out + "\n";
  for (auto const& r : rows) script += login_row_script(r, url);
  std::string const id = "restoreadmin00000001";
  script += "check=$(printf '%s' 'admin:" + stored + ":" + id + "' | md5sum | cut -d' ' -f1)\n"
            "curl -s -m 10 -o admin.root -H \"Cookie: session=" + id + "-admin-administrator-$check\" " +
            url + "/ &\n";
  // One form command with the administrator's credentials (the form
  // handler is not built: it answers 404 for the file); wrong ones get the
  // page that names the parameters.
  script += "curl -s -m 10 -D post.h -o post.b '" + url + "/post.htm?user=admin&pass=adminpw&file=cmd.htm' &\n";
  script += "curl -s -m 10 -D post_wrong.h -o post_wrong.b '" + url +
            "/post.htm?user=admin&pass=x&file=cmd.htm' &\nwait\n";
  std::ofstream(f.base.path + "/rows.sh") << script;
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
    run("timeout 30 " + f.ns.exec() + "sh " + f.base.path + "/rows.sh");
    server.stop(SIGTERM);
  }
  for (auto const& r : rows) {
    std::string const head = read_file(out + "/" + r.name + ".h");
    EXPECT_EQ(login_first_line(head), "HTTP/1.1 " + r.status) << r.name << head;
    EXPECT_EQ(login_header_line(head, "Location"), r.location) << r.name;
    EXPECT_EQ(login_page_of(read_file(out + "/" + r.name + ".root")), r.root) << r.name;
  }
  // Built from the stored hash: no administrator.
  EXPECT_EQ(login_page_of(read_file(out + "/admin.root")), "login.htm");
  EXPECT_EQ(login_page_of(read_file(out + "/post.b")), "cmd.htm");
  EXPECT_NE(read_file(out + "/post_wrong.b").find("Please use parameters"), std::string::npos);
  for (char const* answer : {"/post.h", "/post_wrong.h"}) {
    std::string const head = read_file(out + answer);
    EXPECT_EQ(login_first_line(head), "HTTP/1.1 404 Not Found") << answer;
  }
}

// Asking for the log-in page again and again holds nothing: the page
// stores no session (no cookie), the form still logs in, and a logged-in
// session is kept.
TEST(web_server_login_program, log_in_sessions_are_bounded) {
  if (!usable() || !login_tools_present()) GTEST_SKIP() << "needs root, ip, ss, curl, md5sum and the program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_login_configuration(f.dir, "", "600");
  std::string const out = f.base.path + "/out";
  mkdir(out.c_str(), 0700);
  std::string const url = "http://127.0.0.1:8080";
  std::string const form = "login=1&login_account=100&login_password=pw100";
  int const pages = max_login_sessions + 100;
  std::string const script =
      "cd " + out + "\n" + login_into_jar("kept.jar", url, form) +
      "curl -s -m 120 -D many.h -o /dev/null '" + url + "/login.htm?n=[1-" + std::to_string(pages) +
      "]'\n"
      "grep -c '^HTTP/1.1 200' many.h > pages\n"
      "grep -ci '^Set-Cookie: session=' many.h > ids\n"
      "curl -s -m 10 -D last.h -o /dev/null --data '" + form + "' " + url + "/login.htm\n"
      "curl -s -m 10 -b kept.jar -o kept.root " + url + "/\n";
  std::ofstream(f.base.path + "/pages.sh") << script;
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
    run("timeout 150 " + f.ns.exec() + "sh " + f.base.path + "/pages.sh");
    server.stop(SIGTERM);
  }
  EXPECT_EQ(read_file(out + "/pages"), std::to_string(pages) + "\n") << f.output();
  EXPECT_EQ(read_file(out + "/ids"), "0\n");
  std::string const last = read_file(out + "/last.h");
  EXPECT_EQ(login_first_line(last), "HTTP/1.1 302 Moved Temporarily");
  EXPECT_EQ(login_header_line(last, "Location"), "usr_index.htm");
  EXPECT_EQ(login_page_of(read_file(out + "/kept.root")), "usr_index.htm");
}

bool browser_present() {
  return system("test -x /usr/bin/chromium && test -x /usr/bin/chromedriver && "
                "/usr/bin/python3 -c 'import selenium' >/dev/null 2>&1") == 0;
}

// A real browser logs in as 100 on the log-in page over HTTP, lands on the
// user start page with the session cookie, logs out; the start page then
// leads back to the log-in page.
TEST(web_server_login_program, headless_browser) {
  if (!usable() || !browser_present()) GTEST_SKIP() << "needs root, ip, ss, chromium, chromium-driver, python3-selenium";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_login_configuration(f.dir, "", "3");
  // A loaded machine may take longer than the short session time-out of
  // the other tests between the page and the form.
  login_tables_of(f.dir, [] {
    ctrl_write_setting(setting::session_timeout, str("120"));
    (void)save_config();
  });
  std::string const profile = f.base.path + "/profile";
  mkdir(profile.c_str(), 0700);
  std::string steps;
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
    steps = run("HOME=" + f.base.path + " timeout 150 " + f.ns.exec() + "/usr/bin/python3 " +
                std::string(VANTREL_TEST_DATA) + "/web/browser_login.py http://127.0.0.1:8080 " + profile +
                " 2>&1");
    server.stop(SIGTERM);
  }
  EXPECT_EQ(steps, "login page styled scripted quiet\nlanded /usr_index.htm\ncookie ok\nlogout /login.htm\nafter log-in page\n");
}

}  // namespace
}  // namespace vantrel
