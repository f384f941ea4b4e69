// One HTTP request with any method, and the queued request's refusals, against
// a plain listener on loopback inside a private network namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "config/run_mutex.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/log.h"
#include "server/web_fetch.h"
#include "tests/config/config_test_util.h"
#include "tests/server/netns.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_config::s;

constexpr int request_port = 18091;

int listen_for_requests() {
  int const fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(request_port);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Accepts one connection within two seconds, reads what comes within
// `read_ms`, answers `reply` and closes; the request text read.
std::string answer_one_request(int listener, std::string const& reply, int read_ms) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, 2000) <= 0) return "<no connection>";
  int const fd = accept(listener, nullptr, nullptr);
  std::string request;
  char buffer[4096];
  auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(read_ms);
  for (;;) {
    int const left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          end - std::chrono::steady_clock::now())
                                          .count());
    pollfd c{fd, POLLIN, 0};
    if (left <= 0 || poll(&c, 1, left) <= 0) break;
    ssize_t const n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  (void)!send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  close(fd);
  return request;
}

TEST(server_web_request, posts_with_headers_and_body) {
  testing_support::private_netns ns;
  if (!ns.usable()) GTEST_SKIP() << "needs root and ip netns";
  std::thread([&] {
    ASSERT_TRUE(ns.enter_this_thread());
    int const listener = listen_for_requests();
    ASSERT_GE(listener, 0);
    std::string const url = "http://127.0.0.1:" + std::to_string(request_port) + "/ivr";
    std::string request;
    std::thread server([&] {
      request = answer_one_request(listener, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello!!", 300);
    });
    web_fetch_result const r =
        web_request(str(url), str("POST"), str("SOAPAction: IvrInput\r\nContent-Type: text/xml\r\n"),
                    str("<a>&lt;</a>"), 3000);
    server.join();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(s(r.body), "hello");
    EXPECT_EQ(request, "POST /ivr HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                       "SOAPAction: IvrInput\r\nContent-Type: text/xml\r\n"
                       "Content-Length: 11\r\n\r\n<a>&lt;</a>");
    // Header texts that would end the head early or run into the next line
    // send nothing.
    for (char const* headers : {"X: 1", "X: 1\r\n\r\nY: 2\r\n"}) {
      EXPECT_EQ(web_request(str(url), str("POST"), str(headers), str(), 500).status, 0) << headers;
    }
    EXPECT_EQ(web_request(str(url), str("GET /x"), str(), str(), 500).status, 0);
    close(listener);
  }).join();
}

TEST(server_web_request, queued_requests_are_refused_when_empty_or_too_many) {
  testing_support::private_netns ns;
  if (!ns.usable()) GTEST_SKIP() << "needs root and ip netns";
  set_setting_defaults();
  ctrl_write_registry(setting::max_web_requests, "1", false);
  testing_config::start_log_capture();
  static int answers = 0;
  answers = 0;
  auto const count = [](str const&, int, str const&) { ++answers; };
  std::thread([&] {
    ASSERT_TRUE(ns.enter_this_thread());
    int const listener = listen_for_requests();
    ASSERT_GE(listener, 0);
    std::string const host = "127.0.0.1:" + std::to_string(request_port);
    basic_http_client_request(0, str("1"), str("http"), str(), str("/x"), str("POST"), str(),
                              str(), count);
    EXPECT_TRUE(logged("HTTP address is empty"));
    // The first waits on a slow server; the second is one too many.
    basic_http_client_request(0, str("1"), str("http"), str(host), str("/slow"), str("POST"),
                              str("a"), str(), count);
    basic_http_client_request(0, str("2"), str("http"), str(host), str("/ivr"), str("POST"),
                              str("b"), str(), count);
    EXPECT_TRUE(logged("Too many webclient requests, dropping http://" + host + "/ivr"));
    std::string const first = answer_one_request(listener, "HTTP/1.0 200 OK\r\n\r\n", 800);
    EXPECT_EQ(first.rfind("POST /slow HTTP/1.0\r\n", 0), 0u) << first;
    // Once the first has its answer, the queue takes a request again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testing_config::start_log_capture();
    basic_http_client_request(0, str("3"), str("http"), str(host), str("/ivr"), str("POST"),
                              str("c"), str(), count);
    EXPECT_FALSE(logged("Too many webclient requests"));
    std::string const third = answer_one_request(listener, "HTTP/1.0 200 OK\r\n\r\n", 300);
    EXPECT_EQ(third.rfind("POST /ivr HTTP/1.0\r\n", 0), 0u) << third;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(listener);
  }).join();
  // Refused requests are never answered (the answers themselves come on the
  // control timer thread, which this test does not run).
  EXPECT_EQ(answers, 0);
}

}  // namespace
}  // namespace vantrel
