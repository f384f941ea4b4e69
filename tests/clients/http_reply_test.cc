// The HTTP client's request text and reply parsing, as tables on byte
// strings.
#include "clients/http_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

str rt(std::string const& s) { return str(std::string_view(s)); }
std::string rs(str const& v) { return std::string(v.view()); }

TEST(http_reply, request_text_table) {
  std::string const tail = "Accept-Language: en-us\r\nUser-Agent: Mozilla/4.0 (compatible; PBX)\r\n\r\n";
  struct row {
    int scheme;
    char const* host;
    char const* method;
    char const* body;
    char const* headers;
    std::string expected;
  };
  std::vector<row> const rows = {
      {webclient_http, "example.org:80", "GET", "", "Accept: */*\r\n",
       "GET /p?q=1 HTTP/1.1\r\nHost: example.org\r\nAccept: */*\r\n" + tail},
      {webclient_https, "example.org:443", "GET", "", "",
       "GET /p?q=1 HTTP/1.1\r\nHost: example.org:443\r\n" + tail},
      {webclient_http, "example.org:8080", "POST", "a=1", "X: y\r\n",
       "POST /p?q=1 HTTP/1.1\r\nHost: example.org:8080\r\nContent-Length: 3\r\nX: y\r\n" + tail + "a=1"},
      // An empty POST body has no Content-Length line.
      {webclient_http, "example.org", "POST", "", "",
       "POST /p?q=1 HTTP/1.1\r\nHost: example.org\r\n" + tail},
      {webclient_http, "[::1]:80", "GET", "", "", "GET /p?q=1 HTTP/1.1\r\nHost: [::1]\r\n" + tail},
      {webclient_http, "[::1]:8080", "GET", "", "", "GET /p?q=1 HTTP/1.1\r\nHost: [::1]:8080\r\n" + tail},
      // Raw TCP: the text alone.
      {webclient_plain, "10.0.0.1:5000", "", "CDR line\r\n", "", "CDR line\r\n"},
  };
  for (row const& r : rows) {
    EXPECT_EQ(rs(webclient_request_text(r.scheme, rt(r.host), rt("/p?q=1"), rt(r.method), rt(r.body),
                                       rt(r.headers))),
              r.expected)
        << r.host << " " << r.method;
  }
}

TEST(http_reply, parse_table) {
  struct row {
    char const* name;
    std::string input;
    bool closed;
    int result;
    std::string body;
    std::string left;  // buffer after a complete parse
    int code;
  };
  std::string const ok = "HTTP/1.1 200 OK\r\n";
  std::vector<row> const rows = {
      {"length", ok + "Content-Length: 5\r\n\r\nhelloNEXT", false, 1, "hello", "NEXT", 200},
      {"length incomplete", ok + "Content-Length: 5\r\n\r\nhel", false, 0, "", "", 200},
      {"one-letter length", ok + "l: 2\r\n\r\nhiX", false, 1, "hi", "X", 200},
      {"chunked with extension",
       ok + "Transfer-Encoding: Chunked ; x=1\r\n\r\n5;name=v\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", false, 1,
       "hello world", "\r\n", 200},
      {"chunked incomplete", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", false, 0, "", "", 200},
      // A stray character makes the size 0: the body ends there.
      {"stray character in size", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n5x\r\nhello\r\n0\r\n\r\n",
       false, 1, "abc", "hello\r\n0\r\n\r\n", 200},
      {"close-delimited open", ok + "\r\nsome body", false, 0, "", "", 200},
      {"close-delimited closed", ok + "\r\nsome body", true, 1, "some body", "", 200},
      {"CR CR header end", "HTTP/1.0 204 No\rContent-Length: 0\r\rX", false, 1, "", "X", 204},
      {"LF LF header end", "HTTP/1.0 302 Moved\nLocation: /a\nContent-Length: 1\n\nzY", false, 1, "z", "Y",
       302},
      {"leading blank lines", "\r\n \r\nHTTP/1.1 404 Not\r\nContent-Length: 0\r\n\r\n", false, 1, "", "", 404},
      {"no header end, open", "HTTP/1.1 200 OK\r\nX: y", false, 0, "", "", 0},
      {"no header end, closed", "HTTP/1.1 500 Bad\r\nX: y", true, 1, "", "", 500},
      {"huge length waits", ok + "Content-Length: 99999999999999999\r\n\r\nab", false, 0, "", "", 200},
  };
  for (row const& r : rows) {
    str buffer = rt(r.input), header_block, body;
    int const result = parse_http_reply(buffer, r.closed, header_block, body);
    EXPECT_EQ(result, r.result) << r.name;
    if (result == 1) {
      EXPECT_EQ(rs(body), r.body) << r.name;
      EXPECT_EQ(rs(buffer), r.left) << r.name;
    }
    if (r.code != 0) {
      EXPECT_EQ(http_reply_code(header_block), r.code) << r.name;
    }
  }
}

// 100 Continue and then the final reply, as the worker drives it: the
// interim reply is cut off and the next parse starts behind it.
TEST(http_reply, interim_reply_then_final) {
  str buffer = rt("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nX-Final: yes\r\nContent-Length: 2\r\n\r\nok");
  str header_block, body;
  ASSERT_EQ(parse_http_reply(buffer, false, header_block, body), 1);
  EXPECT_EQ(http_reply_code(header_block), 100);
  ASSERT_EQ(parse_http_reply(buffer, false, header_block, body), 1);
  EXPECT_EQ(http_reply_code(header_block), 201);
  EXPECT_EQ(rs(body), "ok");
  std::vector<namepair> const headers = http_reply_headers(header_block);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(rs(headers[0].name), "X-Final");
  EXPECT_EQ(rs(find_http_header(rt("x-final"), headers)), "yes");
  EXPECT_EQ(rs(find_http_header(rt("Continue"), headers)), "");
}

TEST(http_reply, header_list) {
  str const block = rt(
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n\tb=2\r\n  c=3\r\nX::: many colons \r\nNoColon\r\n"
      "Location: http://h:81/x\r\n\r\n");
  std::vector<namepair> const headers = http_reply_headers(block);
  ASSERT_EQ(headers.size(), 4u);
  EXPECT_EQ(rs(headers[0].value), "a=1\tb=2  c=3");
  EXPECT_EQ(rs(headers[1].name), "X");
  EXPECT_EQ(rs(headers[1].value), "many colons");
  EXPECT_EQ(rs(headers[2].name), "NoColon");
  EXPECT_EQ(rs(headers[2].value), "");
  EXPECT_EQ(rs(find_http_header(rt("LOCATION"), headers)), "http://h:81/x");
  // A status line without a number gives code 0.
  EXPECT_EQ(http_reply_code(rt("garbage\r\n\r\n")), 0);
  EXPECT_EQ(http_reply_code(rt("")), 0);
}

}  // namespace
}  // namespace vantrel
