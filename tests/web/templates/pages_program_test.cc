// The web file sender of the running program in a private network
// namespace, with curl: the log-in page, robots.txt and the built-in
// favicon as any browser gets them before logging in (a template's type
// and no-cache lines, a built-in file's date and public caching); after an
// administrator's log-in the page kinds, the 304 answers of a static file,
// the logo by the setting app_logo and the escaped 404 page. Headless
// Chromium renders the log-in page's probe regions and opens the 404 page
// of a name full of markup without running any of it.
//
// The tests that need a log-in skip while the program makes no session for
// the log-in page (the log-in itself is built elsewhere).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "tests/server/program_util.h"
#include "tests/web/server/login_program_util.h"
#include "tests/web/templates/http_answer.h"

namespace vantrel {
namespace {

using namespace testing_program;

char const admin_password[] = "probe-pass";
// MD5 of admin_password, as pbx.xml keeps the administrator's password.
char const admin_password_md5[] = "e7eb3fb6c64d90b3524029a299a82c85";

using reply = testing_templates::http_answer;

// The answers of `curl -si` one after another (bodies by Content-Length).
std::vector<reply> parse_replies(std::string const& bytes) {
  std::vector<reply> out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t const line_end = bytes.find("\r\n", at);
    size_t const head_end = bytes.find("\r\n\r\n", at);
    if (line_end == std::string::npos || head_end == std::string::npos) break;
    reply r;
    std::string const line = bytes.substr(at, line_end - at);
    r.status = line.substr(line.find(' ') + 1);
    r.head = bytes.substr(line_end + 2, head_end - line_end);
    size_t const length = r.value("Content-Length") == "(none)"
                              ? 0
                              : static_cast<size_t>(std::stoul(r.value("Content-Length")));
    r.body = bytes.substr(head_end + 4, length);
    out.push_back(r);
    at = head_end + 4 + length;
  }
  return out;
}

// The probe files of the web folder ("html/" beside pbx.xml).
char const login_probe[] =
    "<html><body><h1 id=\"title\">{lng enabled}</h1>"
    "{ssi start_enabled fax}<p id=\"shown\">fax</p>{ssi end_enabled fax}"
    "{ssi start_enabled windows}<p id=\"hidden\">windows</p>{ssi end_enabled windows}"
    "{ssi lang_on en}<p id=\"english\">en</p>{ssi lang_off en}</body></html>";
char const login_probe_shown[] =
    "<html><body><h1 id=\"title\">Enabled</h1><p id=\"shown\">fax</p>"
    "<p id=\"english\">en</p></body></html>";

class running_program {
 public:
  explicit running_program(std::string const& app_logo = "") {
    std::ofstream(f.dir + "/pbx.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config><pw_user>admin</pw_user>"
        << "<pw_pass>" << admin_password_md5 << "</pw_pass><app_logo>" << app_logo
        << "</app_logo><log_event_webserver>9</log_event_webserver></pbx-config>";
    std::string const html = f.dir + "/html/";
    run("mkdir -p " + html + "img " + f.dir + "/own");
    std::ofstream(html + "login.htm") << login_probe;
    std::ofstream(html + "robots.txt") << "{lng enabled}";
    std::ofstream(html + "index.htm") << "<p>{lng enabled}</p>{ssi if x 1}hidden{ssi fi x 1}";
    std::ofstream(html + "report.xml") << "<r>{lng enabled}</r>";
    std::ofstream(html + "notes.txt") << "{lng enabled}";
    std::ofstream(html + "a.b.htm") << "{lng enabled}";
    std::ofstream(html + "img/probe.gif") << "GIF89a-probe";
    std::ofstream(f.dir + "/own/logo.png") << "\x89PNG-own-logo";
    server = std::make_unique<server_process>(f.ns, f.dir);
  }

  bool up() { return f.ns.usable() && wait_listening(f.ns, 8080); }

  std::string curl(std::string const& options) {
    return run("timeout 20 " + f.ns.exec() + "curl -s -S --path-as-is -b " + jar() + " -c " +
               jar() + " " + options + " 2>&1");
  }

  // The session id of the cookie jar (empty for none).
  std::string session_id() {
    std::string const cookies = read_file(jar());
    size_t const at = cookies.find("\tsession\t");
    return at == std::string::npos ? "" : cookies.substr(at + 9, 20);
  }

  // The administrator logs in: the log-in page first, then its form, whose
  // answer hands over the session's cookie. False when no session came.
  bool log_in() {
    curl("-o /dev/null http://127.0.0.1:8080/login.htm");
    curl(std::string("-o /dev/null --data 'login=1&login_account=admin&login_password=") +
         admin_password + "' http://127.0.0.1:8080/login.htm");
    return !session_id().empty();
  }

  // The answers to the paths (blank-separated), fetched by one curl on one
  // connection.
  std::vector<reply> get(std::string const& paths, std::string const& options = "") {
    std::string urls;
    size_t at = 0;
    while (at < paths.size()) {
      size_t const end = paths.find(' ', at);
      urls += " 'http://127.0.0.1:8080/" + paths.substr(at, end - at) + "'";
      at = end == std::string::npos ? paths.size() : end + 1;
    }
    return parse_replies(curl("-i " + options + urls));
  }

  std::string jar() const { return f.base.path + "/cookies.txt"; }

  fixture f;
  std::unique_ptr<server_process> server;
};

bool tools_present() { return system("curl --version >/dev/null 2>&1") == 0; }

bool no_cache(reply const& r) {
  return r.has("Cache-Control: no-cache") && r.has("Cache-Control: no-store");
}

#define SKIP_WITHOUT_TOOLS() \
  if (!usable() || !tools_present()) GTEST_SKIP() << "needs root, ip, ss, curl and the program"

#define START_LOGGED_IN(p)                                                             \
  ASSERT_TRUE((p).up()) << (p).f.output();                                             \
  ASSERT_TRUE((p).log_in()) << read_file((p).jar());                                   \
  ASSERT_EQ((p).session_id().size(), 20u) << read_file((p).jar())

// What any browser gets before logging in: the log-in page and robots.txt
// are templates, the built-in favicon a static file with the store's date.
TEST(web_templates_pages_program, before_log_in) {
  SKIP_WITHOUT_TOOLS();
  running_program p;
  ASSERT_TRUE(p.up()) << p.f.output();

  struct {
    char const* path;
    char const* type;
    char const* body;
  } const templates[] = {
      {"login.htm", "text/html", login_probe_shown},
      {"robots.txt", "text/plain", "Enabled"},
  };
  for (auto const& r : templates) {
    std::vector<reply> const got = p.get(r.path);
    ASSERT_EQ(got.size(), 1u) << r.path;
    EXPECT_EQ(got[0].status, "200 Ok") << r.path;
    EXPECT_EQ(got[0].value("Content-Type"), r.type) << r.path;
    EXPECT_EQ(got[0].body, r.body) << r.path;
    EXPECT_TRUE(no_cache(got[0])) << r.path << "\n" << got[0].head;
    EXPECT_EQ(got[0].value("Last-Modified"), "(none)") << r.path;
  }

  // A built-in static file carries the store's date and public caching.
  std::vector<reply> const icon = p.get("favicon.ico");
  ASSERT_EQ(icon.size(), 1u);
  EXPECT_EQ(icon[0].status, "200 Ok");
  EXPECT_EQ(icon[0].value("Content-Type"), "image/x-icon");
  EXPECT_EQ(icon[0].value("Last-Modified"), "Aug, 17 2013 07:01:35 GMT");
  EXPECT_TRUE(icon[0].has("Keep-Alive: timeout=15") && icon[0].has("Cache-Control: public"))
      << icon[0].head;
  EXPECT_FALSE(icon[0].body.empty());
}

TEST(web_templates_pages_program, logged_in) {
  SKIP_WITHOUT_TOOLS();
  running_program p;
  START_LOGGED_IN(p);

  // Templates: their types and the no-cache lines; a name with a second
  // dot is a static file, unexpanded.
  struct {
    char const* path;
    char const* type;
    char const* body;
    bool no_cache;
  } const rows[] = {
      {"index.htm", "text/html", "<p>Enabled</p>", true},
      {"report.xml", "text/xml", "<r>Enabled</r>", true},
      {"notes.txt", "text/plain", "Enabled", true},
      {"a.b.htm", "application/octet-stream", "{lng enabled}", false},
  };
  for (auto const& r : rows) {
    std::vector<reply> const got = p.get(r.path);
    ASSERT_EQ(got.size(), 1u) << r.path;
    EXPECT_EQ(got[0].status, "200 Ok") << r.path;
    EXPECT_EQ(got[0].value("Content-Type"), r.type) << r.path;
    EXPECT_EQ(got[0].body, r.body) << r.path;
    EXPECT_EQ(no_cache(got[0]), r.no_cache) << r.path;
  }

  // A static file of the web folder: Last-Modified and public caching, then 304 for the
  // same date (also with a sixth word that differs), 200 for another time.
  std::vector<reply> const first = p.get("img/probe.gif");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].status, "200 Ok");
  EXPECT_TRUE(first[0].has("Keep-Alive: timeout=15") && first[0].has("Cache-Control: public"))
      << first[0].head;
  std::string const modified = first[0].value("Last-Modified");
  ASSERT_NE(modified, "(none)");
  std::string other_time = modified;
  size_t const colon = other_time.find(':');
  ASSERT_NE(colon, std::string::npos);
  other_time[colon - 1] = other_time[colon - 1] == '0' ? '1' : '0';
  struct {
    std::string since;
    char const* status;
    std::string body;
  } const again[] = {
      {modified, "304 Not Modified", ""},
      {modified + " +0100", "304 Not Modified", ""},
      {other_time, "200 Ok", first[0].body},
  };
  for (auto const& r : again) {
    std::vector<reply> const got =
        p.get("img/probe.gif", "-H 'If-Modified-Since: " + r.since + "'");
    ASSERT_EQ(got.size(), 1u) << r.since;
    EXPECT_EQ(got[0].status, r.status) << r.since;
    EXPECT_EQ(got[0].body, r.body) << r.since;
    EXPECT_EQ(got[0].value("Content-Length") == "(none)", std::string(r.status) != "200 Ok")
        << r.since;
  }

  // The built-in logo has no date: no Keep-Alive, Last-Modified or
  // Cache-Control line.
  std::vector<reply> const logo = p.get("img/l11.gif");
  ASSERT_EQ(logo.size(), 1u);
  EXPECT_EQ(logo[0].status, "200 Ok");
  EXPECT_EQ(logo[0].value("Content-Type"), "image/gif");
  EXPECT_EQ(logo[0].body.substr(0, 6), "GIF89a");
  EXPECT_FALSE(logo[0].has("Keep-Alive: timeout=15"));
  EXPECT_EQ(logo[0].value("Last-Modified"), "(none)");
  EXPECT_EQ(logo[0].value("Cache-Control"), "(none)");

  // A name with markup: the 404 heading holds it escaped once.
  std::vector<reply> const missing = p.get("x<script>alert(1)</script>.htm");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].status, "404 Not Found");
  EXPECT_NE(missing[0].body.find("<h1>File x&#60;script&#62;alert(1)&#60;/script&#62;.htm "
                                 "not found.</h1>"),
            std::string::npos)
      << missing[0].body;
  EXPECT_EQ(missing[0].body.find("<script"), std::string::npos);

  // Several answers on one kept-alive connection: curl reuses it.
  std::vector<reply> const kept = p.get("missing.htm index.htm favicon.ico");
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].status, "404 Not Found");
  EXPECT_EQ(kept[1].status, "200 Ok");
  EXPECT_EQ(kept[1].body, "<p>Enabled</p>");
  EXPECT_EQ(kept[2].status, "200 Ok");
}

// The logo file that app_logo names, and a name of a missing file.
TEST(web_templates_pages_program, logo_setting) {
  SKIP_WITHOUT_TOOLS();
  struct {
    char const* setting;
    char const* type;
    char const* body_start;
    bool logged;
  } const rows[] = {
      {"own/logo.png", "image/png", "\x89PNG-own-logo", false},
      {"own/missing.png", "image/gif", "GIF89a", true},
  };
  for (auto const& r : rows) {
    running_program p(r.setting);
    START_LOGGED_IN(p);
    std::vector<reply> const got = p.get("img/l11.gif");
    ASSERT_EQ(got.size(), 1u) << r.setting;
    EXPECT_EQ(got[0].value("Content-Type"), r.type) << r.setting;
    EXPECT_EQ(got[0].body.substr(0, std::string(r.body_start).size()), r.body_start) << r.setting;
    EXPECT_EQ(got[0].value("Last-Modified"), "(none)") << r.setting;
    p.server->stop(SIGTERM);
    std::string const log = run("cat " + p.f.dir + "/log-*.txt 2>/dev/null") + p.f.output();
    EXPECT_EQ(log.find("Webserver: Could not read file own/missing.png") != std::string::npos,
              r.logged)
        << r.setting;
  }
}

bool browser_present() {
  return system(
             "test -x /usr/bin/chromium && test -x /usr/bin/chromedriver && "
             "/usr/bin/python3 -c 'import selenium' >/dev/null 2>&1") == 0;
}

// The lines of the browser script for the session ("-": the log-in page's
// probe only).
std::string run_browser(running_program& p, std::string const& session) {
  return run("timeout 90 " + p.f.ns.exec() + "env HOME=" + p.f.base.path + " /usr/bin/python3 " +
             std::string(VANTREL_TEST_DATA) + "/web/templates_browser.py 8080 " + session + " " +
             p.f.base.path + " 2>&1");
}

void expect_lines(std::string const& out, std::map<std::string, std::string> const& want) {
  for (auto const& [name, value] : want) {
    EXPECT_NE(out.find(name + ": " + value + "\n"), std::string::npos) << name << "\n" << out;
  }
}

#define SKIP_WITHOUT_BROWSER()                             \
  if (!usable() || !tools_present() || !browser_present()) \
  GTEST_SKIP() << "needs root, ip, ss, curl, chromium, chromium-driver and python3-selenium"

// One browser run serves both pages: the log-in page's probe (the browser
// holds no session) and the 404 page of the logged-in session.
TEST(web_templates_pages_program, browser_probe_and_not_found) {
  SKIP_WITHOUT_BROWSER();
  running_program p;
  START_LOGGED_IN(p);
  expect_lines(run_browser(p, p.session_id()), {{"probe_title", "Enabled"},
                                                {"probe_shown", "1"},
                                                {"probe_hidden", "0"},
                                                {"probe_english", "1"},
                                                {"notfound_status", "HTTP/1.1 404 Not Found"},
                                                {"notfound_heading_is_name", "True"},
                                                {"notfound_scripts", "0"},
                                                {"notfound_svgs", "0"},
                                                {"notfound_ran", "no"},
                                                {"browser_log", "clean"}});
}

// A user's session on one kept-alive connection: a page whose guard
// refuses the user gets the 403 page and none of its output, and the next
// page is served as usual; a message a page left in "err_web" is shown once
// on the next 404 page, escaped once.
TEST(web_templates_pages_program, refusal_and_error_message_on_one_connection) {
  SKIP_WITHOUT_TOOLS();
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  testing_login::write_login_configuration(f.dir, "");
  testing_login::login_tables_of(f.dir, [] {
    ctrl_write_setting(setting::session_timeout, str("120"));
    (void)save_config();
  });
  std::string const html = f.dir + "/html/";
  run("mkdir -p " + html);
  std::ofstream(html + "guarded.htm") << "secret{ssi permission admin}more";
  std::ofstream(html + "plain.htm") << "<p>{ssi permission user}plain {ssi varh login_name}</p>";
  std::ofstream(html + "seterr.htm") << "{ssi set err_web <b>Stored&nbsp;badly</b>}set";
  std::string const jar = f.base.path + "/jar";
  std::string const base = "http://127.0.0.1:8080/";
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  std::ofstream(f.base.path + "/login.sh")
      << testing_login::login_into_jar(jar, "http://127.0.0.1:8080",
                                       "login=1&login_account=100&login_password=pw100");
  run("timeout 30 " + f.ns.exec() + "sh " + f.base.path + "/login.sh");
  std::string const curl = "timeout 20 " + f.ns.exec() + "curl -s -i -b " + jar + " ";
  std::vector<reply> const got = parse_replies(run(
      curl + base + "guarded.htm " + base + "plain.htm " + base + "seterr.htm " + base +
      "missing.htm " + base + "missing.htm"));
  server.stop(SIGTERM);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].status, "403 Permission Denied");
  EXPECT_EQ(got[0].body.find("secret"), std::string::npos) << got[0].body;
  EXPECT_EQ(got[1].status, "200 Ok");
  EXPECT_EQ(got[1].body, "<p>plain 100</p>");
  EXPECT_EQ(got[2].body, "set");
  EXPECT_EQ(got[3].status, "404 Not Found");
  EXPECT_NE(got[3].body.find("&#60;b&#62;Stored&#38;nbsp;badly&#60;/b&#62;"), std::string::npos)
      << got[3].body;
  EXPECT_EQ(got[4].status, "404 Not Found");
  EXPECT_EQ(got[4].body.find("Stored"), std::string::npos) << got[4].body;
  std::string const logs = testing_login::program_logs(f.dir) + f.output();
  EXPECT_EQ(logs.find("Unknown SSI command"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
