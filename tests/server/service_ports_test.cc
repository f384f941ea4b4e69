// Service ports and the server loop, inside a private network namespace:
// bind texts, listeners that follow their settings, the web
// connection limit, closed peers, the engine-event pump and the keep-alive
// job.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
#include "engine_control/queues.h"
#include "net/interfaces.h"
#include "server/hooks.h"
#include "server/server_loop.h"
#include "server/service_ports.h"
#include "server/web_connection.h"
#include "tests/server/netns.h"
#include "tests/server/server_test_util.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_config::s;

// An input handler that answers the first whole request head and ends the
// connection once the answer is out.
void answer_and_close(http_request& r, str const& data) {
  r.input += data;
  if (r.input.find("\r\n\r\n") < 0) return;
  web_request_whole(r);
  web_send(r, "HTTP/1.1 200 Ok\r\nContent-Length: 0\r\n\r\n");
  r.close_when_sent = 1;
}

std::vector<std::string> specs_of(char const* text) {
  std::list<str> specs;
  get_bind_specs(text, specs);
  std::vector<std::string> out;
  for (str const& x : specs) out.push_back(s(x));
  return out;
}

TEST(server_service_ports, bind_texts) {
  using v = std::vector<std::string>;
  EXPECT_EQ(specs_of("80"), (v{"0.0.0.0/80", "[::]/80"}));
  EXPECT_EQ(specs_of("443 10.0.0.5:8443"), (v{"0.0.0.0/443", "[::]/443", "10.0.0.5/8443"}));
  EXPECT_EQ(specs_of("[2001:db8::1]:5061"), (v{"2001:db8::1/5061"}));
  EXPECT_EQ(specs_of("  80   81 "), (v{"0.0.0.0/80", "[::]/80", "0.0.0.0/81", "[::]/81"}));
  EXPECT_EQ(specs_of(""), v{});
  ipv6_enabled = 0;
  EXPECT_EQ(specs_of("80"), v{"0.0.0.0/80"});
  ipv4_enabled = 0;
  EXPECT_EQ(specs_of("80"), v{});
  ipv4_enabled = 1;
  ipv6_enabled = 1;

  testing_config::start_log_capture();
  ip_port p = parse_http_bind_spec("[::]/70000", 1);
  EXPECT_EQ(p.port, 443);
  EXPECT_EQ(p.adr.length(), 16);
  EXPECT_TRUE(logged("HTTP: Port number 70000 is invalid, taking 443 instead"));
  p = parse_http_bind_spec("0.0.0.0/0", 0);
  EXPECT_EQ(p.port, 80);
  p = parse_http_bind_spec("10.0.0.5/8443", 0);
  EXPECT_EQ(p.port, 8443);
  EXPECT_EQ(p.adr, str("\x0a\x00\x00\x05", 4));
}

int connect_tcp(char const* address, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Serves passes of the loop until `done` or at most `passes` passes.
template <typename F>
void serve_until(F done, int passes = 50) {
  for (int i = 0; i < passes && !done(); i++) serve_once(100);
}

int handled_events = 0;
void count_event(str const& content) {
  handled_events++;
  if (content == "<Call-ID>1</Call-ID>") out_post(soap_event_envelope("<sns:DialogEND/>"));
}

int samples = 0;
void count_sample(int64_t, int, int) { samples++; }

TEST(server_service_ports, listeners_and_loop) {
  testing_support::private_netns ns;
  if (!ns.usable()) GTEST_SKIP() << "needs root and ip netns";
  testing_config::temp_workdir dir;
  // Everything runs on a thread inside the namespace; the sockets it opens
  // belong there.
  std::thread worker([&] {
    ASSERT_TRUE(ns.enter_this_thread());
    testing_config::ctrl_lock lock;
    set_setting_defaults();
    declare_tables();
    init_ip(str());
    testing_config::start_log_capture();

    // Listeners follow their settings.
    ctrl_write_setting(setting::ip_http_port, "18080");
    ctrl_write_setting(setting::ip_https_port, "127.0.0.1:18443");
    ctrl_write_setting(setting::ip_ldap_port, "");
    http_set_port();
    EXPECT_EQ(web_listeners.size(), 3u);
    EXPECT_TRUE(logged("LDAP to the PBX is not available"));
    EXPECT_EQ(s(get_http_port(0, str("\x7f\x00\x00\x01", 4))), "18080");
    EXPECT_EQ(s(get_http_port(0, str('\0', 16))), "18080");
    EXPECT_EQ(s(get_http_port(1, str('\0', 16))), "");
    EXPECT_EQ(s(peek_http_port(1, str("\x7f\x00\x00\x01", 4))), "18443");
    EXPECT_EQ(s(http_identity("127.0.0.1", 1)), "127.0.0.1:18443");
    EXPECT_EQ(s(http_identity("127.0.0.1", 0)), "127.0.0.1:18080");
    ctrl_write_setting(setting::ip_http_port, "18081");
    http_set_port();
    EXPECT_TRUE(logged("Removing TCP port 18080"));
    EXPECT_EQ(web_listeners.size(), 3u);
    EXPECT_EQ(connect_tcp("127.0.0.1", 18080), -1);
    ctrl_write_setting(setting::ip_https_port, "");
    http_set_port();
    EXPECT_EQ(web_listeners.size(), 2u);
    ctrl_write_setting(setting::ip_https_port, "443");
    http_set_port();
    EXPECT_EQ(s(http_identity("127.0.0.1", 1)), "127.0.0.1");
    EXPECT_EQ(s(http_identity("::1", 1)), "[::1]");

    // A TFTP port out of range takes the default port.
    ctrl_write_setting(setting::ip_tftp_port, "127.0.0.1:70000");
    tftp_set_port();
    EXPECT_TRUE(logged("TFTP: Port number 70000 is invalid, taking 69 instead"));
    ASSERT_EQ(tftp_sockets.size(), 1u);
    EXPECT_EQ(tftp_sockets.front().get_port(), 69);

    // The connection limit: a third connection of the same address takes
    // the place of its oldest quiet one.
    ctrl_write_setting(setting::http_threads, "2");
    web_hook.install({.on_input = answer_and_close});
    auto closed_by_server = [](int fd) {
      char byte;
      pollfd p{fd, POLLIN, 0};
      return poll(&p, 1, 0) == 1 && read(fd, &byte, 1) == 0;
    };
    int const a = connect_tcp("127.0.0.1", 18081);
    serve_until([] { return http_connections.size() == 1; });
    int const b = connect_tcp("127.0.0.1", 18081);
    serve_until([] { return http_connections.size() == 2; });
    EXPECT_EQ(http_connections.size(), 2u);
    int const c = connect_tcp("127.0.0.1", 18081);
    bool a_closed = false;
    serve_until([&] { return a_closed = a_closed || closed_by_server(a); });
    EXPECT_TRUE(a_closed);
    EXPECT_EQ(http_connections.size(), 2u);
    // With both in the middle of a request, the next one is accepted and
    // closed at once.
    ASSERT_EQ(write(b, "G", 1), 1);
    ASSERT_EQ(write(c, "G", 1), 1);
    serve_until([] {
      int open = 0;
      for (auto const& [id, r] : http_connections) open += r.request_open;
      return open == 2;
    });
    int const d = connect_tcp("127.0.0.1", 18081);
    serve_until([] { return logged("has reached maximum"); });
    EXPECT_TRUE(logged("Current number of HTTP requests 2 has reached maximum 2, further "
                       "connections will not be accepted"));
    char byte;
    pollfd p{d, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(read(d, &byte, 1), 0);  // closed by the server
    // A peer that closes is removed.
    close(c);
    serve_until([] { return http_connections.size() == 1; });
    EXPECT_EQ(http_connections.size(), 1u);
    // A request gets its answer and the connection ends once it is out.
    ASSERT_EQ(write(b, "ET / HTTP/1.0\r\n\r\n", 17), 17);
    serve_until([] { return http_connections.empty(); });
    std::string answer;
    char buf[1024];
    ssize_t n;
    while ((n = read(b, buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(answer, "HTTP/1.1 200 Ok\r\nContent-Length: 0\r\n\r\n");
    web_hook.reset();
    close(a);
    close(b);
    close(d);

    // Engine events, also those posted while the pump runs, in one run.
    set_event_reader(event_dialog_end, count_event);
    out_post(soap_event_envelope("<sns:DialogEND><Call-ID>1</Call-ID></sns:DialogEND>"));
    out_post(soap_event_envelope("<sns:DialogEND><Call-ID>2</Call-ID></sns:DialogEND>"));
    vantrel_soap();
    set_event_reader(event_dialog_end, nullptr);
    EXPECT_EQ(handled_events, 3);
    EXPECT_EQ(control_queue_size(), 0);

    // The keep-alive job samples once and re-arms itself at the next
    // quarter minute.
    statistics_hook.install({.stat_set_max = count_sample});
    keep_alive_timer();
    keep_alive_timer();
    EXPECT_EQ(samples, 1);
    int const left = keep_alive_timeout.seconds_left();
    EXPECT_GE(left, 0);
    EXPECT_LE(left, 15);
    keep_alive_timeout.clear();
    statistics_hook.reset();
    web_listeners.clear();
    tftp_sockets.clear();
    http_connections.clear();
  });
  worker.join();
}

}  // namespace
}  // namespace vantrel
