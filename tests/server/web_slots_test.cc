// Web slots inside a private network namespace: the share of one source
// address when every slot is taken, which connection makes room, the
// request deadline that trickled bytes do not push back, and the log line
// once per burst.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "foundation/log.h"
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

constexpr int port = 18080;

int connect_from(char const* source) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, source, &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  a.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the server closed the connection (end of stream, or a reset).
bool closed_by_server(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) != 1) return false;
  char byte;
  return read(fd, &byte, 1) <= 0;
}

template <typename F>
bool serve_until(F done, int ms = 5000) {
  for (int waited = 0; waited < ms && !done(); waited += 50) serve_once(50);
  return done();
}

size_t count_logged(char const* text) {
  size_t n = 0;
  for (std::string const& m : testing_config::logged_messages())
    n += m.find(text) != std::string::npos;
  return n;
}

// A line of the test's own between two that might repeat, so that a repeat
// is listed as an entry of its own instead of being folded into the first.
void log_marker() { log_line(log_general, 0, "test marker"); }

// A keep-alive stand-in of the web server: every whole request head gets
// "ok" and the connection stays open.
void keep_alive_input(http_request& r, str const& data) {
  r.input += data;
  int const end = r.input.find("\r\n\r\n");
  if (end < 0) return;
  r.input = r.input.midstr(end + 4);
  web_request_whole(r);
  web_send(r, "ok");
}

int descriptors() {
  int n = 0;
  for (int fd = 0; fd < 4096; fd++) n += fcntl(fd, F_GETFD) != -1;
  return n;
}

TEST(server_web_slots, shares_deadline_and_bursts) {
  testing_support::private_netns ns;
  if (!ns.usable()) GTEST_SKIP() << "needs root and ip netns";
  testing_config::temp_workdir dir;
  std::thread worker([&] {
    ASSERT_TRUE(ns.enter_this_thread());
    std::atomic<int> stop{0};
    // The control timer queue runs the deadlines, as in the server.
    std::thread timers([&] { ctrl_timeout_queue.run(&ctrl_run_mutex, "test_timers", stop); });
    {
      testing_config::ctrl_lock lock;
      set_setting_defaults();
      declare_tables();
      init_ip(str());
      testing_config::start_log_capture();
      web_hook.install({.on_input = keep_alive_input});
      serve_once(0);  // the loop's wake-up pipe is made on its first pass
      int const before = descriptors();
      ctrl_write_setting(setting::ip_http_port, "18080");
      ctrl_write_setting(setting::ip_https_port, "");
      ctrl_write_setting(setting::ip_ldap_port, "");
      http_set_port();
      int const listening = descriptors();
      // Eight slots: a source keeps two of them against others' demand.
      ctrl_write_setting(setting::http_threads, "8");
      EXPECT_EQ(web_source_share(8), 2);
      EXPECT_EQ(web_source_share(50), 8);
      EXPECT_EQ(web_source_share(2), 1);
      int const saved_deadline = http_request_seconds;
      http_request_seconds = 1;

      // While slots are free one source may take them all.
      std::vector<int> attacker;
      for (int i = 0; i < 8; i++) attacker.push_back(connect_from("127.0.0.2"));
      ASSERT_TRUE(serve_until([] { return http_connections.size() == 8; }));
      // Full: a newcomer of that source takes the place of its own
      // connection that was quiet longest.
      int const more1 = connect_from("127.0.0.2");
      ASSERT_TRUE(serve_until([&] { return closed_by_server(attacker[0]); }));
      EXPECT_FALSE(closed_by_server(more1));
      EXPECT_EQ(http_connections.size(), 8u);

      // Another source is let in: the attacker's connection that was quiet
      // longest makes room (not the second, whose request was just answered).
      char buf[16] = {};
      ASSERT_EQ(write(attacker[1], "GET / HTTP/1.1\r\n\r\n", 18), 18);
      serve_until([&] {
        pollfd p{attacker[1], POLLIN, 0};
        return poll(&p, 1, 0) == 1;
      });
      EXPECT_EQ(read(attacker[1], buf, sizeof buf), 2);
      int const user = connect_from("127.0.0.1");
      ASSERT_TRUE(serve_until([&] { return closed_by_server(attacker[2]); }));
      ASSERT_EQ(write(user, "GET / HTTP/1.1\r\nHost: pbx\r\n\r\n", 29), 29);
      serve_until([&] {
        pollfd p{user, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
      });
      EXPECT_EQ(read(user, buf, sizeof buf), 2);
      EXPECT_EQ(std::string(buf, 2), "ok");
      // The user's second connection makes room too; its third, beyond its
      // share, takes the place of its own first.
      int const user2 = connect_from("127.0.0.1");
      ASSERT_TRUE(serve_until([&] { return closed_by_server(attacker[3]); }));
      int const user3 = connect_from("127.0.0.1");
      EXPECT_TRUE(serve_until([&] { return closed_by_server(user); }, 2000));
      EXPECT_FALSE(closed_by_server(user2));
      EXPECT_FALSE(closed_by_server(user3));
      EXPECT_EQ(http_connections.size(), 8u);

      // Connections in the middle of a request are not taken by a newcomer
      // of their own source: with every connection of the attacker begun,
      // its next ones are closed at once, logged once per burst.
      std::vector<int> const begun = {attacker[1], attacker[4], attacker[5], attacker[6],
                                      attacker[7], more1};
      for (int fd : begun) ASSERT_EQ(write(fd, "G", 1), 1);
      serve_until([] { return false; }, 200);
      int const more2 = connect_from("127.0.0.2");
      EXPECT_TRUE(serve_until([&] { return closed_by_server(more2); }, 2000));
      log_marker();
      int const more3 = connect_from("127.0.0.2");
      EXPECT_TRUE(serve_until([&] { return closed_by_server(more3); }, 2000));
      EXPECT_EQ(http_connections.size(), 8u);
      log_marker();
      EXPECT_EQ(count_logged("Current number of HTTP requests 8 has reached maximum 8, further "
                             "connections will not be accepted"),
                1u);

      // The request deadline: a byte every 300 ms does not keep a slow
      // request open past its second; the first byte started it.
      for (int i = 0; i < 6 && !closed_by_server(attacker[4]); i++) {
        (void)!write(attacker[4], "G", 1);
        serve_until([] { return false; }, 300);
      }
      EXPECT_TRUE(closed_by_server(attacker[4]));
      EXPECT_TRUE(logged("HTTP: Request on connection"));
      EXPECT_TRUE(logged("from 127.0.0.2 not complete after 1 s, closing"));
      // Between requests the deadline does not run: the silent connections
      // stay.
      for (int fd : {user2, user3}) EXPECT_FALSE(closed_by_server(fd));

      // Everyone leaves: the descriptors go back to their number.
      for (int fd : attacker) close(fd);
      for (int fd : {more1, more2, more3, user, user2, user3}) close(fd);
      EXPECT_TRUE(serve_until([] { return http_connections.empty(); }));
      EXPECT_EQ(descriptors(), listening);
      web_listeners.clear();
      EXPECT_EQ(descriptors(), before);
      http_request_seconds = saved_deadline;
      web_hook.reset();
    }
    stop = 1;
    ctrl_timeout_queue.wake();
    timers.join();
  });
  worker.join();
}

}  // namespace
}  // namespace vantrel
