// Connection input on a loopback connection: sorting a new connection,
// cutting requests and CSTA frames out of the stream as they arrive, and
// the bounds that end a connection (request head, body, unsorted bytes,
// CSTA lengths below the frame header).
#include "web/server/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "foundation/log.h"
#include "tests/config/config_test_util.h"
#include "tests/web/server/web_test_util.h"
#include "web/server/hooks.h"

namespace vantrel {
namespace {

size_t count_of(std::string const& text, std::string const& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// REST requests: answered at once (404 "notfound" while admin is absent).
std::string const rest = "GET /rest/a HTTP/1.1\r\n\r\n";
std::string const answered = "HTTP/1.1 404 notfound";

TEST(web_server_input, http_requests_cut_as_they_arrive) {
  struct {
    char const* what;
    std::vector<std::string> writes;
    std::vector<size_t> answers;  // answers seen after each write
  } const rows[] = {
      {"blank lines before the request line", {"\r\n\r\n" + rest}, {1}},
      {"two requests and the start of a third",
       {rest + rest + "GET /rest/b HT", "TP/1.1\r\n\r\n"},
       {2, 1}},
      {"without Content-Length a request ends at its blank line",
       {"GET /rest/a HTTP/1.1\r\nHost: x\r\n\r\n" + rest},
       {2}},
      {"a POST body in a later write",
       {"POST /rest/a HTTP/1.1\r\nContent-Length: 5\r\n\r\n", "abc", "de" + rest},
       {0, 0, 2}},
      {"a short form of Content-Length", {"POST /rest/a HTTP/1.1\r\nl: 2\r\n\r\nab" + rest}, {2}},
  };
  for (auto const& r : rows) {
    testing_web::web_env env;
    testing_web::web_peer peer;
    for (size_t i = 0; i < r.writes.size(); i++) {
      std::string const got = peer.exchange(r.writes[i], r.answers[i] ? 1500 : 200);
      EXPECT_EQ(count_of(got, answered), r.answers[i]) << r.what << ", write " << i;
    }
    EXPECT_TRUE(peer.open()) << r.what;
    EXPECT_EQ(peer.connection().request_open, 0) << r.what;  // nothing partial is left
  }
}

TEST(web_server_input, bounds_end_the_connection) {
  std::string const big_head = "GET /rest/a HTTP/1.1\r\nX: " + std::string(70000, 'x');
  struct {
    char const* what;
    std::string bytes;
    char const* max_tar;
    std::string status;  // first line of the answer; "" none
    bool closed;
  } const rows[] = {
      {"a head above 64 KiB", big_head, "", "HTTP/1.1 431 Request Header Fields Too Large", true},
      {"a whole head above 64 KiB", big_head + "\r\n\r\n", "",
       "HTTP/1.1 431 Request Header Fields Too Large", true},
      // Without a logged-in session, 1 MiB.
      {"an anonymous body above 1 MiB", "POST /x HTTP/1.1\r\nContent-Length: 1048577\r\n\r\nab", "",
       "HTTP/1.1 413 Payload Too Large", true},
      {"an anonymous body of 1 MiB is taken",
       "POST /x HTTP/1.1\r\nContent-Length: 1048576\r\n\r\nab", "", "", false},
      {"a session that is gone is none",
       "POST /x HTTP/1.1\r\nCookie: session=abcdefghijklmnopqrst\r\nContent-Length: 2000000\r\n\r\nab",
       "", "HTTP/1.1 413 Payload Too Large", true},
      // SOAP of the trusted loopback address: 64 MiB.
      {"a body above 64 MiB",
       "POST /x HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: 67108865\r\n\r\nab", "",
       "HTTP/1.1 413 Payload Too Large", true},
      {"a body of 64 MiB is taken",
       "POST /x HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: 67108864\r\n\r\nab", "",
       "", false},
      {"through a proxy the address is trusted for nothing",
       "POST /x HTTP/1.1\r\nContent-Type: text/xml\r\nX-Forwarded-For: 192.0.2.7\r\n"
       "Content-Length: 2000000\r\n\r\nab",
       "", "HTTP/1.1 413 Payload Too Large", true},
      {"max_tar raises the bound",
       "POST /x HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: 90000000\r\n\r\nab",
       "104857600", "", false},
      {"a length of many digits",
       "POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", "",
       "HTTP/1.1 413 Payload Too Large", true},
      {"a length that is no number", "POST /x HTTP/1.1\r\nContent-Length: 1x\r\n\r\nab", "",
       "HTTP/1.1 400 Bad Request", true},
      {"two different lengths",
       "POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", "",
       "HTTP/1.1 400 Bad Request", true},
      {"16 KiB of no protocol", std::string(16 * 1024 + 1, '\x01'), "", "", true},
      {"less of no protocol waits", std::string(16 * 1024, '\x01'), "", "", false},
  };
  for (auto const& r : rows) {
    testing_web::web_env env;
    testing_config::start_log_capture();
    if (*r.max_tar) ctrl_write_setting(setting::max_tar, r.max_tar);
    testing_web::web_peer peer;
    std::string const got = peer.exchange(r.bytes, 800);
    EXPECT_EQ(got.substr(0, got.find("\r\n")), r.status) << r.what;
    EXPECT_EQ(!peer.open(), r.closed) << r.what;
    if (r.closed) {
      EXPECT_TRUE(testing_config::logged("closing")) << r.what;
    }
    // A large body that is taken holds no request deadline (the size bound
    // and the idle time-out end it); unsorted bytes keep it, and it ends
    // them.
    if (!r.closed) {
      EXPECT_EQ(peer.connection().request_open, r.bytes[0] == 'P' ? 0 : 1) << r.what;
    }
  }
}

// A CSTA frame: the length of the whole frame, the invoke id, the XML.
std::string frame(std::string const& invoke, std::string const& xml) {
  size_t const length = 8 + xml.size();
  return std::string("\0\0", 2) + static_cast<char>((length >> 8) & 0xFF) +
         static_cast<char>(length & 0xFF) + invoke + xml;
}

// The invoke ids and operations of the frames in a text.
std::vector<std::string> frames_of(std::string text) {
  std::vector<std::string> out;
  while (text.size() >= 8) {
    size_t const length =
        (static_cast<unsigned char>(text[2]) << 8) | static_cast<unsigned char>(text[3]);
    if (length < 8 || length > text.size()) break;
    std::string const xml = text.substr(8, length - 8);
    size_t const op = xml.find("<operation>");
    out.push_back(
        text.substr(4, 4) + " " +
        (op == std::string::npos ? xml : xml.substr(op + 11, xml.find("</operation>") - op - 11)));
    text = text.substr(length);
  }
  return out;
}

std::string const monitor_start =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MonitorStart xmlns=\"http://www.ecma-international."
    "org/standards/ecma-323/csta/ed4\"><monitorObject><deviceObject>40@localhost</deviceObject>"
    "</monitorObject></MonitorStart>";

// The CSTA owner as the input sees it: no session is valid (logged with
// the request's key) and every request is answered "serviceNotSupported".
str error_frame(str const& header, str const& error) {
  std::string const xml = "<CSTAErrorCode><operation>" + std::string(error.view()) +
                          "</operation></CSTAErrorCode>";
  return str(frame(std::string(header.midstr(4, 4).view()), xml));
}

void not_supported(csta_call& call) { call.reply = error_frame(call.header, str("serviceNotSupported")); }

struct csta_owner {
  csta_owner() {
    web_cti_hook.install(
        {.csta_session_valid =
             [](str const&, str const& name) {
               log_line(log_app, 7, str("CSTA: Request ") + name + " received on an invalid session");
               return 0;
             },
         .csta_error_frame = error_frame,
         .csta_start_application_session = not_supported,
         .csta_unsupported_request = not_supported});
  }
  ~csta_owner() { web_cti_hook.reset(); }
};

TEST(web_server_input, csta_frames) {
  testing_web::web_env env;
  csta_owner owner;
  testing_config::start_log_capture();
  testing_web::web_peer peer;
  std::string const first = frame("0042", monitor_start);
  // The header in 5 bytes, then the rest: sorted and answered at the end.
  EXPECT_EQ(peer.exchange(first.substr(0, 5), 200), "");
  EXPECT_EQ(peer.connection().kind, 0);
  EXPECT_EQ(frames_of(peer.exchange(first.substr(5))),
            (std::vector<std::string>{"0042 invalidSessionID"}));
  EXPECT_EQ(peer.connection().kind, 2);
  EXPECT_TRUE(testing_config::logged("CSTA: Request monitorstart received on an invalid session"));
  // Two frames in one read: the second waits for the next input.
  EXPECT_EQ(frames_of(peer.exchange(frame("0043", monitor_start) + frame("0044", "<x:MakeCall/>"))),
            (std::vector<std::string>{"0043 invalidSessionID"}));
  EXPECT_EQ(frames_of(peer.exchange(frame("ab c", "<StartApplicationSession/>"))),
            (std::vector<std::string>{"0044 invalidSessionID"}));
  // StartApplicationSession needs no session (it is not served yet).
  EXPECT_EQ(frames_of(peer.exchange(frame("0045", "<StartApplicationSession/>"))),
            (std::vector<std::string>{"ab c serviceNotSupported", "0045 serviceNotSupported"}));
  // The longest frame is read.
  std::string const longest =
      frame("0046", "<MonitorStop>" + std::string(65535 - 8 - 27, ' ') + "</MonitorStop>");
  ASSERT_EQ(longest.size(), 65535u);
  EXPECT_EQ(frames_of(peer.exchange(longest)), (std::vector<std::string>{"0046 invalidSessionID"}));
  EXPECT_TRUE(peer.open());
}

TEST(web_server_input, csta_lengths_below_the_header_close) {
  for (int length = 0; length < 8; length++) {
    testing_web::web_env env;
    testing_config::start_log_capture();
    testing_web::web_peer peer;
    std::string bytes = frame("0001", monitor_start);
    bytes[2] = 0;
    bytes[3] = static_cast<char>(length);
    EXPECT_EQ(peer.exchange(bytes, 800), "") << length;
    EXPECT_FALSE(peer.open()) << length;
    EXPECT_TRUE(testing_config::logged("shorter than its header")) << length;
  }
}

}  // namespace
}  // namespace vantrel
