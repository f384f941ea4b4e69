#pragma once
// Helpers of the web server tests: a fresh configuration with the control
// timer queue run by a thread as in the server, web connections accepted on
// a loopback listener into `http_connections`, the server loop run until a
// condition holds, and peers (python3, openssl) run as child processes
// whose output is collected while the loop serves.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admin/install.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/timeout.h"
#include "net/address_list.h"
#include "server/hooks.h"
#include "server/server_loop.h"
#include "server/timezone.h"
#include "server/web_connection.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/fixtures/web_server_recorders.h"
#include "web/server/dispatcher.h"
#include "web/server/install.h"
#include "web/server/sessions.h"
#include "web/server/web_auth.h"

namespace vantrel::testing_web {

using testing_config::s;

inline int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// A fresh folder with the settings and tables, the web server's hooks and
// admin's directory (installed as the program does), and the control timer
// queue run by a thread under ctrl_run_mutex. The test
// holds ctrl_run_mutex (once) while it lives, except while it serves or
// waits, so that timer routines run then, as in the server.
class web_env {
 public:
  web_env() {
    ctrl_run_mutex.lock("web_env", __LINE__);
    set_setting_defaults();
    declare_tables();
    read_timezones();  // the dates of answers are GMT by the zone list
    bw_clear();
    install_web_server_hooks();
    install_admin_hooks();
    timers_ = std::thread([this] { ctrl_timeout_queue.run(&ctrl_run_mutex, "test_timers", stop_); });
  }
  ~web_env() {
    http_connections.clear();
    sessions.clear();
    ctrl_run_mutex.unlock("web_env", __LINE__);
    stop_ = 1;
    ctrl_timeout_queue.wake();
    timers_.join();
    web_hook.reset();
  }
  web_env(web_env const&) = delete;
  web_env& operator=(web_env const&) = delete;

  testing_config::temp_workdir dir;

 private:
  std::atomic<int> stop_{0};
  std::thread timers_;
};

// Releases ctrl_run_mutex for a while (timer routines run meanwhile).
inline void pause_ms(int ms) {
  ctrl_run_mutex.unlock("pause_ms", __LINE__);
  usleep(static_cast<useconds_t>(ms) * 1000);
  ctrl_run_mutex.lock("pause_ms", __LINE__);
}

// Runs the server loop until the condition holds or the time is up.
template <typename F>
bool serve_until(F done, int ms = 10000) {
  int64_t const end = now_ms() + ms;
  while (!done() && now_ms() < end) serve_once(20);
  return done();
}

// A TCP listener on 127.0.0.1 and the port the system gave it.
struct loopback_listener {
  tcp listener;
  int port = 0;
  loopback_listener() {
    if (!listener.open(0, 0, str("\x7f\x00\x00\x01", 4))) return;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(listener.get_socket(), reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
};

// Accepts the next connection of the listener into a new web connection
// record, as the server loop does (TLS with a client-certificate request
// when secure); 0 when none came within the time.
inline int accept_web(loopback_listener& l, int secure, int wait_ms = 10000) {
  static int next_id = 1000;
  int64_t const end = now_ms() + wait_ms;
  for (;;) {
    pollfd p{l.listener.get_socket(), POLLIN, 0};
    if (poll(&p, 1, 0) == 1) break;
    if (now_ms() >= end) return 0;
    pause_ms(20);
  }
  int const id = next_id++;
  http_request& r = http_connections[id];
  r.connection_id = id;
  accept_web_connection(r, l.listener);
  if (r.connection.get_socket() < 0) {
    http_connections.erase(id);
    return 0;
  }
  r.secure = secure;
  if (secure) {
    r.tls = std::make_unique<tls>();
    r.tls->enable_session(true);
    r.tls->request_client_certificate(true);
  }
  r.last_input = rtimestamp::now();
  call_hook(web_hook, &web_hooks::arm_idle_timeout, r);
  return id;
}

// A plain client socket connected to the port; -1 on failure.
inline int connect_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What a client socket has received so far (without waiting).
inline std::string read_available(int fd) {
  std::string out;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) break;
    char buf[65536];
    ssize_t const n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Sends the bytes from the client socket and returns what it received while
// the loop served: everything until nothing more came for 50 ms, the
// connection was erased, or the time was up.
inline std::string serve_exchange(int client, int connection_id, std::string const& bytes,
                                  int wait_ms = 3000) {
  if (write(client, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return "";
  std::string out;
  int64_t const end = now_ms() + wait_ms;
  int64_t last = 0;
  while (now_ms() < end) {
    if (!http_connections.count(connection_id)) break;
    serve_once(10);
    std::string const got = read_available(client);
    if (!got.empty()) {
      out += got;
      last = now_ms();
    } else if (last && now_ms() - last > 50) {
      break;
    }
  }
  return out + read_available(client);
}

// A child process (argv, or "sh -c" with a command) whose standard output
// and error are collected while the server loop serves.
class peer_process {
 public:
  explicit peer_process(std::vector<std::string> const& args) {
    int out[2];
    if (pipe(out) != 0) return;
    // Made before the fork: the child of a threaded test must not allocate.
    std::vector<char*> argv;
    for (auto const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int const null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~peer_process() { stop(); }
  peer_process(peer_process const&) = delete;
  peer_process& operator=(peer_process const&) = delete;

  // Serves (when `serve`) or waits until the child has ended and its output
  // is read, at most `ms`; the output.
  std::string const& collect(int ms, bool serve = true) {
    int64_t const end = now_ms() + ms;
    while (out_ >= 0 && now_ms() < end) {
      if (serve) {
        serve_once(20);
      } else {
        pause_ms(20);
      }
      char buf[65536];
      for (;;) {
        ssize_t const n = read(out_, buf, sizeof buf);
        if (n > 0) {
          output_.append(buf, static_cast<size_t>(n));
          continue;
        }
        if (n == 0) {
          close(out_);
          out_ = -1;
        }
        break;
      }
    }
    stop();
    return output_;
  }
  void stop() {
    if (pid_ > 0) {
      if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
    }
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// A plain peer connected to a listener of its own, its connection accepted
// into `http_connections`. `exchange` sends bytes from the peer and returns
// what it received while the loop served: everything until nothing more
// came for 50 ms after the first byte, or until the connection was closed,
// at most `wait_ms`.
class web_peer {
 public:
  web_peer() {
    client = connect_loopback(listener.port);
    id = accept_web(listener, 0);
  }
  ~web_peer() {
    if (client >= 0) close(client);
  }
  web_peer(web_peer const&) = delete;
  web_peer& operator=(web_peer const&) = delete;

  http_request& connection() { return http_connections[id]; }
  bool open() const { return http_connections.count(id) != 0; }

  std::string exchange(std::string const& bytes, int wait_ms = 1500) {
    if (!bytes.empty() && write(client, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return "(write failed)";
    std::string out;
    int64_t const end = now_ms() + wait_ms;
    int64_t last = 0;
    while (now_ms() < end) {
      bool const was_open = open();
      if (was_open) serve_once(10);
      std::string const got = read_available(client);
      if (!got.empty()) {
        out += got;
        last = now_ms();
      } else if (!was_open || (last && now_ms() - last > 50)) {
        break;
      } else if (!open()) {
        continue;  // one more read for what the closed connection sent
      }
    }
    return out;
  }

  loopback_listener listener;
  int client = -1;
  int id = 0;
};

// The request through the dispatcher directly, a hold-back of the answer
// ended at once (the seconds it had left go to `held`, 0 for none); what
// the peer then receives.
inline std::string dispatch_now(web_peer& peer, std::string const& request, int* held = nullptr) {
  http_request& c = peer.connection();
  handle_http_request(c, str(request.data(), static_cast<int>(request.size())));
  if (held) *held = c.suspended ? c.slowdown_timer.seconds_left() : 0;
  slowdown_tick(peer.id);
  return peer.exchange("", 400);
}

inline std::string data_path(char const* name) { return std::string(VANTREL_TEST_DATA) + "/" + name; }

// Writes the bytes as the whole file, making its folders.
inline void write_file(std::string const& path, std::string const& bytes) {
  std::filesystem::path const parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace vantrel::testing_web
