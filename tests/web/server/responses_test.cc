// The response writers on a loopback connection, read and parsed by
// python3's http.client: each answer's bytes (Date masked) against its
// literal, the 401's 22 body bytes, the one-second hold-back of redirects,
// cookies sent once, a streamed file in 30,000-byte chunks, and the same
// file over TLS to openssl s_client.
#include "web/server/responses.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/cert_store.h"
#include "crypto/tls.h"
#include "foundation/file.h"
#include "foundation/timeout.h"
#include "tests/crypto/tls_test_support.h"
#include "tests/web/server/web_test_util.h"
#include "web/server/web_auth.h"

namespace vantrel {
namespace {

using testing_web::s;

std::string read_file(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// 70,000 bytes of every value.
std::string file_bytes() {
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
  return bytes;
}

std::string redirect_text(std::string const& location, std::string const& href) {
  std::string const page =
      "<html><head>\r\n<title>Redirect</title>\r\n</head><body>\r\nIf you don't get redirected "
      "automatically, please click <a href=\"" + href + "\">here</a>\r\n</body></html>\r\n";
  return "HTTP/1.1 302 Moved Temporarily\r\nLocation: " + location +
         "\r\nContent-Type: text/html\r\nCache-Control: no-cache\r\nCache-Control: no-store\r\n"
         "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
}

TEST(web_server_responses, http_dates) {
  testing_web::web_env env;
  struct {
    int64_t utc;
    char const* text;
  } const rows[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {1362441599, "Mon, 04 Mar 2013 23:59:59 GMT"},
      {1362441600, "Tue, 05 Mar 2013 00:00:00 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
  };
  for (auto const& r : rows) EXPECT_EQ(s(http_date_of(r.utc)), r.text) << r.utc;
}

TEST(web_server_responses, file_chunks) {
  testing_web::web_env env;
  std::string const path = env.dir.path + "/big.bin";
  std::ofstream(path, std::ios::binary) << file_bytes();
  http_request r;
  r.stream_file = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(r.stream_file, 0);
  std::vector<int> sizes;
  for (str chunk = next_file_chunk(r); !chunk.empty(); chunk = next_file_chunk(r)) {
    sizes.push_back(chunk.length());
  }
  EXPECT_EQ(sizes, (std::vector<int>{30000, 30000, 10000}));
  EXPECT_EQ(r.stream_file, -1);
  EXPECT_TRUE(next_file_chunk(r).empty());
  // A file that cannot be opened sends nothing and leaves no descriptor.
  EXPECT_EQ(send_large_file(r, str("/nonexistent/file"), str("text/plain")), 0);
  EXPECT_EQ(r.stream_file, -1);
}

TEST(web_server_responses, writers_read_by_http_client) {
  testing_web::web_env env;
  testing_web::loopback_listener l;
  ASSERT_NE(l.port, 0);
  std::string const path = env.dir.path + "/big.bin";
  std::ofstream(path, std::ios::binary) << file_bytes();
  testing_web::peer_process python({"python3", testing_web::data_path("web/read_responses.py"),
                                    std::to_string(l.port), env.dir.path});
  int const id = testing_web::accept_web(l, 0);
  ASSERT_NE(id, 0);
  http_request& r = http_connections[id];
  r.version = "HTTP/1.1";

  send_basic_challenge(r, str("Vantrel \"x\"\\\r\n"));
  send_redirect(r, str("/next.htm?a=1&b=\"2\""));
  r.set_cookies = {str("session=abc"), str("lang=de")};
  r.body_parts = {str("<p>one</p>"), str("<p>two</p>")};
  send_ok_with_cookie(r, str("text/html"));
  EXPECT_TRUE(r.set_cookies.empty());
  EXPECT_TRUE(r.body_parts.empty());
  send_ok_with_cookie(r, str("text/html"));
  send_ok_response(r, str("plain"), str("text/plain"), str(), 1);
  send_ok_response(r, str("cached"), str(), str("Tue, 05 Mar 2013 10:00:00 GMT"), 0);
  send_status_response(r, 200, str("Ok"), str("text/xml"), str("<x/>"));
  send_error_page(r, str("404 Not Found"), str("<script>"), str("a & b"));
  send_redirect(r, str("/evil\r\nSet-Cookie: x=1"));
  r.version = "HTTP/1.0";
  send_ok_response(r, str("old"), str("text/plain"), str(), 0);
  r.version = "HTTP/1.1";
  ASSERT_EQ(send_large_file(r, str(path.c_str()), str("application/octet-stream")), 1);
  r.close_when_sent = 1;

  std::string const summary = python.collect(30000);
  std::string const d = env.dir.path + "/";
  std::string const server = "Server: ZUZ/5.1.1 (PowerMac)\r\n";
  std::string const error_page =
      "<html><head>\r\n<title>Error</title>\r\n</head><body>\r\n<h1>&#60;script&#62;</h1>\r\n"
      "<b>a &#38; b</b>\r\n<p>Please ask your system administrator to check the log file.</p>\r\n"
      "</body></html>\r\n";
  std::string const expected[] = {
      "HTTP/1.1 401 Unauthorized\r\nWww-Authenticate: Basic REALM=\"Vantrel x\"\r\n"
      "Content-Type: text/plain\r\nContent-Length: 22\r\n\r\nUnauthorized request\r\n",
      redirect_text("/next.htm?a=1&b=\"2\"", "/next.htm?a=1&#38;b=&#34;2&#34;"),
      "HTTP/1.1 200 Ok\r\nDate: DATE\r\nContent-Type: text/html\r\nCache-Control: no-cache\r\n"
      "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n" + server +
          "Set-Cookie: session=abc\r\nSet-Cookie: lang=de\r\nContent-Length: 20\r\n\r\n"
          "<p>one</p><p>two</p>",
      "HTTP/1.1 200 Ok\r\nDate: DATE\r\nContent-Type: text/html\r\nCache-Control: no-cache\r\n"
      "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n" + server + "Content-Length: 0\r\n\r\n",
      "HTTP/1.1 200 Ok\r\nDate: DATE\r\nContent-Length: 5\r\n" + server +
          "Connection: Keep-Alive\r\nKeep-Alive: timeout=15\r\nCache-Control: no-cache\r\n"
          "Content-Type: text/plain\r\n\r\nplain",
      "HTTP/1.1 200 Ok\r\nDate: DATE\r\nContent-Length: 6\r\n" + server +
          "Last-Modified: Tue, 05 Mar 2013 10:00:00 GMT\r\nCache-Control: public\r\n\r\ncached",
      "HTTP/1.1 200 Ok\r\nContent-Type: text/xml\r\nContent-Length: 4\r\n\r\n<x/>",
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nCache-Control: no-cache\r\n"
      "Cache-Control: no-store\r\nContent-Length: " + std::to_string(error_page.size()) +
          "\r\n\r\n" + error_page,
      redirect_text("/login.htm", "/login.htm"),
      "HTTP/1.0 200 Ok\r\nDate: DATE\r\nContent-Length: 3\r\n" + server +
          "Cache-Control: no-cache\r\nContent-Type: text/plain\r\n\r\nold",
      "HTTP/1.1 200 Ok\r\nDate: DATE\r\nContent-Length: 70000\r\n" + server +
          "Content-Type: application/octet-stream\r\n\r\n" + file_bytes(),
  };
  // Status, arrival, body length and the Date check per answer.
  std::istringstream lines(summary);
  int n = 0, status = 0, ms = 0, length = 0;
  std::string date;
  std::vector<int> arrivals;
  while (lines >> n >> status >> ms >> length >> date) {
    ASSERT_LT(n, 11) << summary;
    SCOPED_TRACE("answer " + std::to_string(n));
    EXPECT_EQ(read_file(d + "raw" + std::to_string(n)), expected[n]);
    EXPECT_EQ(date, expected[n].find("Date: DATE") == std::string::npos ? "-" : "ok");
    arrivals.push_back(ms);
  }
  ASSERT_EQ(arrivals.size(), 11u) << summary;
  EXPECT_EQ(read_file(d + "body0"), "Unauthorized request\r\n");
  EXPECT_EQ(read_file(d + "body10"), file_bytes());
  // The 401 leaves at once; the first redirect holds everything after it
  // back for one second.
  EXPECT_LT(arrivals[0], 600) << summary;
  EXPECT_GE(arrivals[1], 900) << summary;
  EXPECT_LT(arrivals[1], 3000) << summary;
  EXPECT_TRUE(http_connections.empty());
}

// The same file streamed to openssl s_client over TLS 1.0 arrives whole.
TEST(web_server_responses, file_over_tls) {
  if (system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is not installed";
  testing_web::web_env env;
  tls_test::set_up_store();
  // The handshake caches its TLS session with an expiry timer; it goes on a
  // queue of its own (never run, alive to the end of the process) so that
  // the control queue is as empty afterwards as before.
  static timeout_queue tls_session_timers("test TLS sessions");
  set_session_timer_queue(&tls_session_timers);
  testing_web::loopback_listener l;
  std::string const path = env.dir.path + "/big.bin";
  std::ofstream(path, std::ios::binary) << file_bytes();
  std::string const received = env.dir.path + "/received";
  // The handshake runs through the input hook; once it is complete the
  // file is answered and the connection closes when it is out.
  web_hook.install({.on_input = [](http_request& c, str const& data) {
                      (void)c.tls->read(data);
                      str const records = c.tls->write(str());
                      c.connection.append(records);
                      push_output(c);
                    },
                    .arm_idle_timeout = arm_idle_timeout,
                    .next_file_chunk = next_file_chunk});
  testing_web::peer_process client(
      {"sh", "-c",
       "openssl s_client -connect 127.0.0.1:" + std::to_string(l.port) +
           " -tls1 -cipher 'ALL:@SECLEVEL=0' -quiet -ign_eof >" + received + " 2>/dev/null"});
  int const id = testing_web::accept_web(l, 1);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(testing_web::serve_until(
      [id] { return http_connections.count(id) && http_connections[id].tls->handshake_complete(); }));
  http_request& r = http_connections[id];
  r.version = "HTTP/1.1";
  ASSERT_EQ(send_large_file(r, str(path.c_str()), str("application/octet-stream")), 1);
  r.close_when_sent = 1;
  client.collect(30000);
  std::string const got = read_file(received);
  std::size_t const body = got.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos) << got.substr(0, 200);
  EXPECT_EQ(got.substr(0, 17), "HTTP/1.1 200 Ok\r\n");
  EXPECT_NE(got.find("\r\nContent-Length: 70000\r\n"), std::string::npos);
  EXPECT_TRUE(got.substr(body + 4) == file_bytes()) << got.size();
  set_session_timer_queue(nullptr);
}

}  // namespace
}  // namespace vantrel
