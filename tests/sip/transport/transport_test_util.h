#pragma once
// Helpers of the SIP transport tests: a private network namespace with
// multicast on loopback, python3 peers run inside it with a bounded wait,
// recording hooks, and the SIP thread run on a thread of the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "foundation/log.h"
#include "sip/message/sip_message.h"
#include "sip/transport/hooks.h"
#include "sip/transport/sip_ports.h"
#include "sip/transport/sip_thread.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/test_start_installs.h"
#include "tests/fixtures/transport_leg_recorders.h"
#include "tests/server/netns.h"

namespace vantrel::testing_transport {

// Every test of these programs finds the recording call legs in place of
// the call legs' library.
inline bool const leg_recorders_at_test_start =
    testing_hooks::at_each_test_start(install_transport_leg_recorders);

using testing_config::logged;
using testing_config::logged_messages;
using testing_config::s;

// The test's main thread (and every thread and process it starts later)
// moves into a private namespace with only lo up, multicast on lo and
// 224.0.0.0/4 routed to it.
class netns_scope {
 public:
  netns_scope() {
    if (!ns.usable()) return;
    if (system((ns.exec() + "ip link set lo multicast on").c_str()) != 0) return;
    if (system((ns.exec() + "ip route add 224.0.0.0/4 dev lo").c_str()) != 0) return;
    entered = ns.enter_this_thread();
  }
  bool usable() const { return entered; }
  testing_support::private_netns ns;
  bool entered = false;
};

#define REQUIRE_NETNS(scope) \
  if (!(scope).usable()) GTEST_SKIP() << "needs root and ip netns"

// Output of a command (stdout), at most `limit_s` seconds.
inline std::string run(std::string const& command, int limit_s = 20) {
  std::string out;
  std::string const bounded = "timeout " + std::to_string(limit_s) + " " + command;
  FILE* p = popen(bounded.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

// Runs a python3 program (given as text) and returns what it printed.
inline std::string python(std::string const& program, int limit_s = 20) {
  char path[] = "/tmp/vantrel-peer-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  FILE* f = fdopen(fd, "w");
  fputs(program.c_str(), f);
  fclose(f);
  std::string out = run(std::string("python3 ") + path + " 2>&1", limit_s);
  unlink(path);
  return out;
}

// The settings of the ports, restored at the end of the scope.
class port_settings {
 public:
  port_settings(char const* udp, char const* tcp, char const* tls) {
    set_setting_defaults_once();
    ctrl_write_setting(setting::ip_sip_udp_port, udp);
    ctrl_write_setting(setting::ip_sip_tcp_port, tcp);
    ctrl_write_setting(setting::ip_sip_tls_port, tls);
  }
  ~port_settings() {
    mutex_guard guard(srv_run_mutex, "port_settings", __LINE__);
    sip_ports_reset();
  }
  static void set_setting_defaults_once() {
    static bool done = false;
    if (!done) set_setting_defaults();
    done = true;
  }
};

// What the dispatch hooks were given.
struct recorded {
  std::vector<sip_message> requests;
  std::vector<std::string> request_texts;
  std::vector<int> authenticated;
  std::vector<sip_message> responses;
  std::vector<std::string> refused;  // "transport address:port"
  int repetition_answer = 0;
  int repetition_calls = 0;
};
inline recorded& record() {
  static recorded r;
  return r;
}

inline void install_recording_hooks() {
  record() = recorded();
  transport_hooks t;
  t.travel_forward = [](sip_message& m, str const& text, int authenticated) {
    record().requests.push_back(m);
    record().request_texts.push_back(s(text));
    record().authenticated.push_back(authenticated);
  };
  t.travel_backward = [](sip_message& m) { record().responses.push_back(m); };
  t.message_repetition = [](sip_message&, str const&) {
    record().repetition_calls++;
    return record().repetition_answer;
  };
  t.on_connection_refused = [](str const& transport, ip_port const& to) {
    record().refused.push_back(s(transport) + " " + s(ip_port_to_str(to)));
  };
  transport_hook.install(t);
}

inline void remove_recording_hooks() { transport_hook.reset(); }

// The SIP thread on a thread of the test, stopped and joined at the end of
// the scope; its wake-up pipe lives exactly as long as the runner.
class sip_thread_runner {
 public:
  sip_thread_runner() {
    open_dns_sockets();
    EXPECT_TRUE(open_sip_wake_pipe());
    thread_ = std::thread([this] { run_sip_thread_until(stop_); });
  }
  ~sip_thread_runner() {
    stop_ = 1;
    wake_sip_thread();
    thread_.join();
    close_sip_wake_pipe();
    close_dns_sockets();
  }
  sip_thread_runner(sip_thread_runner const&) = delete;
  sip_thread_runner& operator=(sip_thread_runner const&) = delete;

 private:
  std::atomic<int> stop_{0};
  std::thread thread_;
};

// Holds srv_run_mutex for the scope, as the engine threads do.
class engine_lock {
 public:
  engine_lock() { srv_run_mutex.lock("test", __LINE__); }
  ~engine_lock() { srv_run_mutex.unlock("test", __LINE__); }
  engine_lock(engine_lock const&) = delete;
  engine_lock& operator=(engine_lock const&) = delete;
};

// A TCP connection to 127.0.0.1:port, from the loopback address `source`
// when one is given; -1 when refused.
inline int connect_from(char const* source, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (source) {
    inet_pton(AF_INET, source, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
  }
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
inline int connect_to(int port) { return connect_from(nullptr, port); }

// A MESSAGE from alice@pbx.test to the URI, with its Call-ID.
inline sip_message outgoing_message(char const* uri, char const* call_id) {
  from_to_spec from(str("<sip:alice@pbx.test>"));
  from.set_tag(str("ft"));
  sip_message m(str("MESSAGE"), from, from_to_spec(str("<sip:bob@pbx.test>")), str(call_id),
                str());
  m.uri = sip_uri(str(uri));
  return m;
}

// Waits until `done` holds (checked every 10 ms), at most `ms`.
template <typename F>
bool eventually(F const& done, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace vantrel::testing_transport
