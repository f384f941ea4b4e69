// The running program in a private network namespace: a python3 raw-socket
// client sorts and cuts connections (HTTP and CSTA), then one curl row per
// branch of the dispatcher, over HTTP and over HTTPS (TLS 1.2), and one
// request through openssl s_client -tls1_2; the rows that need a logged-in
// session, over both.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/server/program_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;


bool tools_present() {
  return system("curl --version >/dev/null 2>&1") == 0 &&
         system("python3 --version >/dev/null 2>&1") == 0 &&
         system("openssl version >/dev/null 2>&1") == 0;
}

// One curl row of the dispatcher table: the answer is saved as
// `name`.p (HTTP) and `name`.s (HTTPS).
struct dispatch_row {
  std::string name;
  std::string options;  // curl options before the address
  std::string path;
  std::string status;  // the status line without the version
  std::string header;  // a header line the answer must hold ("" none)
  std::string body;    // a text the body must hold ("" none)
};

// Checks the saved answers of the rows in the folder, over both protocols.
void expect_dispatch_answers(std::vector<dispatch_row> const& rows, std::string const& folder) {
  for (auto const& r : rows) {
    for (char const* kind : {".p", ".s"}) {
      std::string const answer = read_file(folder + "/" + r.name + kind);
      std::string const where = r.name + kind + "\n" + answer.substr(0, 600);
      EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 " + r.status) << where;
      if (!r.header.empty()) {
        EXPECT_NE(answer.find("\r\n" + r.header + "\r\n"), std::string::npos) << where;
      }
      size_t const body = answer.find("\r\n\r\n");
      if (!r.body.empty()) {
        EXPECT_NE(answer.find(r.body, body), std::string::npos) << where;
      }
    }
  }
}

TEST(web_server_input_program, sorting_cutting_and_dispatch) {
  if (!usable() || !tools_present()) {
    GTEST_SKIP() << "needs root, ip, ss, curl, python3, openssl and the built program";
  }
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  ASSERT_TRUE(wait_listening(f.ns, 8443)) << f.output();

  // Sorting and cutting.
  std::map<std::string, std::string> const got =
      lines_by_name(run("timeout 60 " + f.ns.exec() + "python3 " + std::string(VANTREL_TEST_DATA) +
                        "/web/input_table.py 8080 2>&1"));
  std::map<std::string, std::string> const want = {
      {"crlf_before_request", "1"},
      {"two_and_a_third", "2 1"},
      {"no_content_length", "2"},
      {"post_body_later", "0 1"},
      {"junk_above_limit", "closed 0"},
      {"junk_below_limit", "open 0"},
      {"http_1_0", "1 answers, closed"},
      {"websocket",
       "HTTP/1.1 101 WebSocket Protocol Handshake Sec-WebSocket-Accept: "
       "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"csta_5_bytes", "0 bytes"},
      {"csta_rest", "0042 invalidSessionID"},
      {"csta_two_in_one_read", "0043 invalidSessionID"},
      {"csta_next_input", "0044 invalidSessionID"},
      // The longest frame comes in several reads; the first frees the one
      // that waited, a later one answers it.
      {"csta_65535", "65535 0045 invalidSessionID,0046 invalidSessionID"},
      {"csta_length_0", "closed 0, http answered"},
      {"csta_length_1", "closed 0, http answered"},
      {"csta_length_2", "closed 0, http answered"},
      {"csta_length_3", "closed 0, http answered"},
      {"csta_length_4", "closed 0, http answered"},
      {"csta_length_5", "closed 0, http answered"},
      {"csta_length_6", "closed 0, http answered"},
      {"csta_length_7", "closed 0, http answered"},
  };
  for (auto const& [name, result] : want) {
    auto const it = got.find(name);
    EXPECT_TRUE(it != got.end() && it->second == result)
        << name << ": " << (it == got.end() ? "(missing)" : it->second);
  }

  // The dispatcher, one curl row per branch; the rows run at once (the
  // redirects are held back for a second each).
  std::vector<dispatch_row> const rows = {
      {"root", "", "/", "200 Ok", "Content-Type: text/html"},
      {"page", "", "/index.htm", "302 Moved Temporarily", "Location: /login.htm"},
      {"slashes", "", "///index.htm", "302 Moved Temporarily", "Location: /login.htm"},
      {"rest", "", "/rest/domain/x/config", "403 Permission Denied", "Content-Length: 0"},
      {"soap_trusted", "-H 'Content-Type: text/xml' --data '<a/>'", "/", "500 Not Implemented",
       "Content-Type: application/xml"},
      {"soap_untrusted", "--interface 127.0.0.2 -H 'Content-Type: text/xml' --data '<a/>'", "/soap",
       "302 Moved Temporarily", "Location: /login.htm"},
      {"json", "-H 'Content-Type: application/json' --data '{\"action\":\"load-domains\"}'", "/x",
       "200 Ok", "Content-Length: 0"},
      {"json_unknown", "-H 'Content-Type: application/json' --data '{\"action\":\"x\"}'", "/x",
       "404 Not Found", "Content-Type: application/json"},
      {"tftp", "", "/tftp/boot.cfg", "404 Not Found", ""},
      {"x_cgi", "", "/x.cgi?a=1", "500 Loop Detected", ""},
      {"prov", "", "/prov/0004f2000001.cfg?mac=1", "404 Not Found", ""},
      {"callbutton", "", "/usr_callbutton.htm", "404 Not Found", ""},
      {"ajax", "", "/ajax.htm?action=verify_extension", "302 Moved Temporarily", ""},
      {"img", "", "/img/a/b.png", "302 Moved Temporarily", ""},
      {"logout", "", "/logout.htm", "302 Moved Temporarily", ""},
      {"remote_call", "", "/remote_call.htm?dest=1", "401 Unauthorized", ""},
      {"cookie_unknown", "-b 'session=abcdefghijabcdefghij-x-user-y'", "/index.htm",
       "302 Moved Temporarily", ""},
  };
  std::string script;
  for (auto const& r : rows) {
    for (bool secure : {false, true}) {
      std::string const tls = secure ? "-k --tlsv1.0 --ciphers 'DEFAULT@SECLEVEL=0' " : "";
      std::string const address = secure ? "https://127.0.0.1:8443" : "http://127.0.0.1:8080";
      script += "curl -s -i -m 8 " + tls + r.options + " '" + address + r.path + "' > " +
                f.base.path + "/" + r.name + (secure ? ".s" : ".p") + " 2>&1 &\n";
    }
  }
  script += "wait\n";
  std::ofstream(f.base.path + "/rows.sh") << script;
  run("timeout 30 " + f.ns.exec() + "sh " + f.base.path + "/rows.sh");
  expect_dispatch_answers(rows, f.base.path);
  EXPECT_NE(read_file(f.base.path + "/tftp.p").find("File was not found"), std::string::npos);

  // openssl s_client with TLS 1.2 only.
  std::string const tls =
      run("(printf 'GET /rest/a HTTP/1.0\\r\\n\\r\\n'; sleep 2) | timeout 10 " + f.ns.exec() +
          "openssl s_client -quiet -tls1_2 "
          "-connect 127.0.0.1:8443 2>/dev/null");
  EXPECT_EQ(tls.substr(0, tls.find("\r\n")), "HTTP/1.0 404 notfound") << tls;
}

// The pages of a logged-in user session (100 of localhost), one curl row
// per branch, over HTTP and over HTTPS (TLS 1.2), each protocol with a
// session of its own.
TEST(web_server_input_program, session_pages) {
  if (!usable() || !tools_present()) {
    GTEST_SKIP() << "needs root, ip, ss, curl, python3, openssl and the built program";
  }
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  testing_login::write_login_configuration(f.dir, "");
  // Rows of a loaded machine may come later than the short time-out of
  // that configuration.
  testing_login::login_tables_of(f.dir, [] {
    ctrl_write_setting(setting::session_timeout, str("120"));
    (void)save_config();
  });
  std::string const out = f.base.path + "/out";
  mkdir(out.c_str(), 0700);

  std::vector<dispatch_row> const rows = {
      // The root is the session's start page, served by the page server,
      // where a request without a session is sent to the log-in page. A
      // query, a form or a multipart post goes to the form handler, which
      // finds no command among the fields and serves the page itself.
      {"root", "", "/", "200 Ok", "Content-Type: text/html", "data-page=\"usr_index.htm\""},
      {"page", "", "/usr_index.htm", "200 Ok", "Content-Type: text/html", "data-page=\"usr_index.htm\""},
      {"query", "", "/usr_index.htm?a=1", "200 Ok", "Content-Type: text/html", "data-page=\"usr_index.htm\""},
      {"form_post", "--data 'a=1'", "/usr_index.htm", "200 Ok", "Content-Type: text/html", "data-page=\"usr_index.htm\""},
      {"multipart", "-F a=1", "/usr_index.htm", "200 Ok", "Content-Type: text/html", "data-page=\"usr_index.htm\""},
      {"unknown_method", "-X FROB", "/usr_index.htm", "501 Not Implemented", "", "Unknown request"},
      {"ajax_unknown", "", "/ajax.htm?action=nothing", "200 Ok", "Content-Type: text/xml", ""},
      // SOAP from an untrusted address is taken with a session.
      {"soap_session", "--interface 127.0.0.2 -H 'Content-Type: text/xml' --data '<a/>'", "/soap",
       "500 Not Implemented", "Content-Type: application/xml", ""},
  };
  std::string script = "cd " + out + "\n";
  for (bool secure : {false, true}) {
    std::string const tls = secure ? "-k --tlsv1.0 --ciphers 'DEFAULT@SECLEVEL=0' " : "";
    std::string const address = secure ? "https://127.0.0.1:8443" : "http://127.0.0.1:8080";
    std::string const jar = secure ? "s.jar" : "p.jar";
    std::string part = testing_login::login_into_jar(
        jar, address, "login=1&login_account=100&login_password=pw100", tls);
    for (auto const& r : rows) {
      part += "curl -s -i -m 8 " + tls + "-b " + jar + " " + r.options + " '" + address + r.path +
              "' > " + r.name + (secure ? ".s" : ".p") + " 2>&1 &\n";
    }
    script += "(\n" + part + "wait\n) &\n";
  }
  script += "wait\n";
  std::ofstream(f.base.path + "/rows.sh") << script;
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
    ASSERT_TRUE(wait_listening(f.ns, 8443)) << f.output();
    run("timeout 40 " + f.ns.exec() + "sh " + f.base.path + "/rows.sh");
    server.stop(SIGTERM);
  }
  expect_dispatch_answers(rows, out);
}

}  // namespace
}  // namespace vantrel
