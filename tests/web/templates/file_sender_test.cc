// The web file sender behind the dispatcher, on one kept-alive loopback
// connection of an administrator session: the types and no-cache headers of
// templates, the caching and 304 answers of static files, the logo, the 404
// page with its explanation and the 403 page of a refused template.
#include "web/templates/file_sender.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "server/branding.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/http_answer.h"
#include "tests/web/templates/templates_test_util.h"

namespace vantrel {
namespace {

using testing_templates::s;

using answer = testing_templates::http_answer;

answer parse_answer(std::string const& bytes) {
  answer a;
  size_t const line_end = bytes.find("\r\n");
  size_t const head_end = bytes.find("\r\n\r\n");
  if (line_end == std::string::npos || head_end == std::string::npos) {
    a.status = "(no answer) " + bytes;
    return a;
  }
  std::string const line = bytes.substr(0, line_end);
  a.status = line.substr(line.find(' ') + 1);
  a.head = bytes.substr(line_end + 2, head_end - line_end);
  a.body = bytes.substr(head_end + 4);
  return a;
}

class sender_env : public testing_templates::templates_env {
 public:
  sender_env() { session_id = s(testing_templates::add_session(session::administrator)); }

  answer get(std::string const& path, std::string const& extra = "") {
    std::string const request = "GET /" + path +
                                " HTTP/1.1\r\nHost: pbx.example\r\nCookie: session=" + session_id +
                                "\r\n" + extra + "\r\n";
    return parse_answer(peer.exchange(request));
  }
  // The answer of the sender called directly (no session on the connection).
  answer serve(std::string const& name, int domain, int account) {
    peer.connection().session_id.clear();
    serve_web_file(peer.connection(), str(name.c_str()), str(), domain, account);
    return parse_answer(peer.exchange(""));
  }

  std::string session_id;
  testing_web::web_peer peer;
};

int deny_command(http_request& request, str const& command, str const& file) {
  if (request.skip_level == 0 && command == "deny") {
    request.status = 403;
    return 0;
  }
  return handle_ssi(request, command, file);
}

TEST(web_templates_file_sender, templates) {
  sender_env env;
  template_command_resolver = deny_command;
  dict_set(str(""), str("hello"), str("en"), str("Hello"));
  testing_templates::web_file("index.htm", "<p>{lng hello}</p>{ssi if x 1}hidden{ssi fi x 1}");
  testing_templates::web_file("report.xml", "<r>{lng hello}</r>");
  testing_templates::web_file("notes.txt", "{lng hello}");
  testing_templates::web_file("page.html", "{lng hello}");
  testing_templates::web_file("code.js", "var a = {x: 1}; // {lng hello}");
  testing_templates::web_file("list.csv", "a;{lng hello}");
  testing_templates::web_file("a.b.htm", "{lng hello}");
  testing_templates::web_file("deny.htm", "before{ssi deny}after");
  testing_templates::web_file("deny.js", "before{ssi deny}after");
  testing_templates::web_file("deny.csv", "before{ssi deny}after");
  struct {
    char const* path;
    char const* status;
    char const* type;
    char const* body;
    bool no_cache;
  } const rows[] = {
      {"index.htm", "200 Ok", "text/html", "<p>Hello</p>", true},
      {"report.xml", "200 Ok", "text/xml", "<r>Hello</r>", true},
      {"notes.txt", "200 Ok", "text/plain", "Hello", true},
      {"page.html", "200 Ok", "text/html", "Hello", true},
      {"code.js", "200 Ok", "application/x-javascript", "var a = {x: 1}; // Hello", true},
      {"list.csv", "200 Ok", "application/csv;charset=utf-8'", "a;Hello", true},
      {"a.b.htm", "200 Ok", "application/octet-stream", "{lng hello}", false},
      // A refusal shows none of the output before it, whatever the kind,
      // and the next page on the connection is served as usual.
      {"deny.htm", "403 Permission Denied", "text/html", nullptr, true},
      {"index.htm", "200 Ok", "text/html", "<p>Hello</p>", true},
      {"deny.js", "403 Permission Denied", "text/html", nullptr, true},
      {"deny.csv", "403 Permission Denied", "text/html", nullptr, true},
      {"notes.txt", "200 Ok", "text/plain", "Hello", true},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.path);
    answer const a = env.get(r.path);
    EXPECT_EQ(a.status, r.status);
    EXPECT_EQ(a.value("Content-Type"), r.type);
    EXPECT_EQ(a.value("Content-Length"), std::to_string(a.body.size()));
    EXPECT_EQ(a.has("Cache-Control: no-cache") && a.has("Cache-Control: no-store"), r.no_cache);
    if (r.body) {
      EXPECT_EQ(a.body, r.body);
    } else {
      EXPECT_NE(a.body.find("<h1>Please log in with the appropriate permissions</h1>"),
                std::string::npos);
      EXPECT_EQ(a.body.find("before"), std::string::npos);
    }
  }
  EXPECT_TRUE(env.peer.open());
}

TEST(web_templates_file_sender, static_files_and_caching) {
  sender_env env;
  testing_templates::web_file("probe.gif", "GIF89a-probe");
  answer const first = env.get("probe.gif");
  EXPECT_EQ(first.status, "200 Ok");
  EXPECT_EQ(first.body, "GIF89a-probe");
  EXPECT_EQ(first.value("Content-Type"), "image/gif");
  std::string const modified = first.value("Last-Modified");
  ASSERT_NE(modified, "(none)");
  EXPECT_TRUE(first.has("Connection: keep-alive") && first.has("Keep-Alive: timeout=15") &&
              first.has("Cache-Control: public"));
  EXPECT_TRUE(first.has("Server: ZUZ/5.1.1 (PowerMac)"));

  // The time is the fourth word of the date ("Aug, 17 2013 07:01:35 GMT").
  std::string other_time = modified;
  size_t const colon = other_time.find(':');
  ASSERT_NE(colon, std::string::npos);
  other_time[colon - 1] = other_time[colon - 1] == '0' ? '1' : '0';
  struct {
    std::string since;
    char const* status;
  } const rows[] = {
      {modified, "304 Not Modified"},
      {modified + " extra-word", "304 Not Modified"},
      {other_time, "200 Ok"},
      {"", "200 Ok"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.since);
    answer const a =
        env.get("probe.gif", r.since.empty() ? "" : "If-Modified-Since: " + r.since + "\r\n");
    EXPECT_EQ(a.status, r.status);
    if (std::string(r.status) == "304 Not Modified") {
      EXPECT_EQ(a.body, "");
      EXPECT_EQ(a.head, "Date: " + a.value("Date") +
                            "\r\nServer: ZUZ/5.1.1 (PowerMac)\r\nConnection: keep-alive\r\n"
                            "Keep-Alive: timeout=15\r\n");
    } else {
      EXPECT_EQ(a.body, "GIF89a-probe");
    }
  }

  // A stored copy without a date: 200 always, no caching lines.
  int const row = tables::webpages.create_row(false);
  tables::webpages.set(row, "name", "undated.png");
  tables::webpages.set(row, "content", "PNG-bytes");
  answer const undated = env.get("undated.png", "If-Modified-Since: " + modified + "\r\n");
  EXPECT_EQ(undated.status, "200 Ok");
  EXPECT_EQ(undated.head, "Date: " + undated.value("Date") +
                              "\r\nServer: ZUZ/5.1.1 (PowerMac)\r\nConnection: keep-alive\r\n"
                              "Content-Type: image/png\r\nContent-Length: 9\r\n");
  EXPECT_EQ(undated.body, "PNG-bytes");
}

TEST(web_templates_file_sender, logo) {
  sender_env env;
  std::string const builtin = s(get_builtin_logo());
  ASSERT_FALSE(builtin.empty());
  testing_web::write_file("own/logo.png", "\x89PNG-own-logo");
  struct {
    char const* setting;
    char const* type;
    std::string body;
    bool logged;
  } const rows[] = {
      {"", "image/gif", builtin, false},
      {"own/logo.png", "image/png", "\x89PNG-own-logo", false},
      {"own/missing.png", "image/gif", builtin, true},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.setting);
    testing_templates::fresh_log();
    ctrl_write_setting(setting::app_logo, str(r.setting));
    answer const a = env.get("img/l11.gif");
    EXPECT_EQ(a.status, "200 Ok");
    EXPECT_EQ(a.value("Content-Type"), r.type);
    EXPECT_EQ(a.body, r.body);
    EXPECT_FALSE(a.has("Keep-Alive: timeout=15"));
    EXPECT_EQ(a.value("Last-Modified"), "(none)");
    EXPECT_EQ(testing_templates::log_count("Webserver: Could not read file own/missing.png"),
              r.logged ? 1 : 0);
  }
}

TEST(web_templates_file_sender, not_found) {
  sender_env env;
  sessions[str(env.session_id.c_str())].variables[str("err_web")] = str("Name <b>taken</b>");
  answer const first = env.get("x%3Cscript%3E.htm");
  answer const raw = env.get("x<script>alert(1)</script>.htm");
  answer const second = env.get("missing.htm");
  EXPECT_EQ(first.status, "404 Not Found");
  // The name as requested, escaped once (the dispatcher does not decode it).
  EXPECT_NE(first.body.find("<h1>File x%3Cscript%3E.htm not found.</h1>"), std::string::npos);
  EXPECT_NE(first.body.find("<b>Name &#60;b&#62;taken&#60;/b&#62;</b>"), std::string::npos);
  EXPECT_EQ(raw.status, "404 Not Found");
  EXPECT_NE(
      raw.body.find("<h1>File x&#60;script&#62;alert(1)&#60;/script&#62;.htm not found.</h1>"),
      std::string::npos);
  EXPECT_EQ(raw.body.find("<script"), std::string::npos);
  EXPECT_EQ(raw.body.find("&amp;#60;"), std::string::npos);
  // The explanation is shown once.
  EXPECT_EQ(second.status, "404 Not Found");
  EXPECT_NE(second.body.find("<b></b>"), std::string::npos);
}

// Without a session the caller's domain and account pick the copies.
TEST(web_templates_file_sender, copies_without_session) {
  sender_env env;
  int const domain = testing_rows::make_domain("a.example");
  int const account = testing_rows::make_account(domain, "40");
  testing_templates::web_file("copy.htm", "disk");
  for (auto const& [user, text] :
       {std::pair<int, char const*>{0, "domain"}, {account, "account"}}) {
    int const row = tables::webpages.create_row(false);
    tables::webpages.set(row, "name", "copy.htm");
    tables::webpages.set(row, "domain", testing_rows::decimal(domain));
    tables::webpages.set(row, "user", user ? testing_rows::decimal(user) : str());
    tables::webpages.set(row, "content", text);
  }
  EXPECT_EQ(env.serve("copy.htm", 0, 0).body, "disk");
  EXPECT_EQ(env.serve("copy.htm", domain, 0).body, "domain");
  EXPECT_EQ(env.serve("copy.htm", domain, account).body, "account");
}

TEST(web_templates_file_sender, kinds) {
  struct {
    char const* name;
    web_file_kind kind;
  } const rows[] = {
      {"index.htm", web_file_kind::page},
      {"a/b.html", web_file_kind::page},
      {"r.xml", web_file_kind::page},
      {"t.txt", web_file_kind::page},
      {"a.b.htm", web_file_kind::static_file},
      {"a..htm", web_file_kind::page},
      {"x.htm.gz", web_file_kind::page},
      {"jquery.min.js", web_file_kind::script},
      {"users.csv", web_file_kind::csv},
      {"img/logo.gif", web_file_kind::static_file},
      {"index.HTM", web_file_kind::static_file},
      {"noext", web_file_kind::static_file},
  };
  for (auto const& r : rows) EXPECT_EQ(web_file_kind_of(str(r.name)), r.kind) << r.name;
}

}  // namespace
}  // namespace vantrel
