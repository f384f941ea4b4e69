// The TLS engine against openssl s_client and s_server on 127.0.0.1: both
// sides, server name indication, session reuse, client certificates and the
// refusal of a wrong name or an unknown authority. Skipped without openssl.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/crypto/tls_test_support.h"

using namespace vantrel;
using namespace tls_test;

namespace {

int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

bool have_openssl() { return std::system("openssl version >/dev/null 2>&1") == 0; }

// A listening socket on 127.0.0.1 and an ephemeral port.
int listen_loopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

int free_port() {
  int port = 0;
  int fd = listen_loopback(port);
  close(fd);
  return port;
}

int connect_loopback(int port, int timeout_ms) {
  int64_t end = now_ms() + timeout_ms;
  while (now_ms() < end) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    usleep(50000);
  }
  return -1;
}

// An openssl child with its standard input and merged output on pipes.
struct child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string output;

  explicit child(std::vector<std::string> const& args) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      dup2(from_child[1], 2);
      close(to_child[1]);
      close(from_child[0]);
      std::vector<char*> argv;
      for (auto const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in = to_child[1];
    out = from_child[0];
  }
  void send(std::string const& text) {
    if (in >= 0) (void)::write(in, text.data(), text.size());
  }
  void close_input() {
    if (in >= 0) close(in);
    in = -1;
  }
  // Collects output until the child ends or the time is up.
  void finish(int timeout_ms) {
    int64_t end = now_ms() + timeout_ms;
    while (out >= 0 && now_ms() < end) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::read(out, buffer, sizeof buffer);
      if (n <= 0) break;
      output.append(buffer, static_cast<size_t>(n));
    }
    stop();
  }
  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    close_input();
    if (out >= 0) close(out);
    out = -1;
  }
  ~child() { stop(); }
};

bool send_all(int fd, str const& data) {
  int sent = 0;
  while (sent < data.length()) {
    ssize_t n = ::send(fd, data.get_bytes() + sent, static_cast<size_t>(data.length() - sent),
                       MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<int>(n);
  }
  return true;
}

// Runs one connection of an endpoint until the peer closes, an alert ends
// it or the time is up. `on_data` answers application data.
template <typename F>
str run_connection(int fd, tls& t, int timeout_ms, F on_data) {
  str received;
  int64_t end = now_ms() + timeout_ms;
  if (!send_all(fd, t.write(str()))) return received;
  while (now_ms() < end && !t.alerted()) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[16384];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    str data = t.read(str(buffer, static_cast<int>(n)));
    received += data;
    str answer = data.empty() ? str() : on_data(data);
    if (!send_all(fd, t.write(answer))) break;
    if (!answer.empty()) break;  // one exchange per connection
  }
  return received;
}

class tls_interop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_openssl()) GTEST_SKIP() << "openssl is not installed";
    set_up_store();
  }
};

// The engine serves one s_client run; returns s_client's output.
struct served {
  std::string output;
  str received;
  str client_info;
  int connections = 0;
  int resumed = 0;
};

served serve_s_client(std::vector<std::string> extra, bool sessions, bool ask_certificate,
                      char const* cipher = "AES128-SHA", char const* version = "-tls1") {
  served result;
  int port = 0;
  int listener = listen_loopback(port);
  std::vector<std::string> args = {"openssl", "s_client", "-connect",
                                   "127.0.0.1:" + std::to_string(port), version, "-cipher",
                                   std::string(cipher) + ":@SECLEVEL=0", "-ign_eof"};
  args.insert(args.end(), extra.begin(), extra.end());
  child client(args);
  client.send("ping\n");
  client.close_input();
  int64_t end = now_ms() + 20000;
  while (now_ms() < end) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) break;
    ++result.connections;
    tls t;
    t.set_description("interop");
    t.set_lowest_version(tls_ssl3);
    t.enable_session(sessions);
    t.request_client_certificate(ask_certificate);
    bool answered = false;
    str got = run_connection(fd, t, 5000, [&](str const& data) {
      answered = true;
      return str("pong:") + data;
    });
    if (answered) {
      // Close politely once the answer is out.
      t.send_alert(tls_close_notify, 1);
      send_all(fd, t.write(str()));
    }
    result.received += got;
    if (t.resumed()) ++result.resumed;
    if (!t.get_client_info().empty()) result.client_info = t.get_client_info();
    close(fd);
    if (answered || t.alerted()) break;
  }
  close(listener);
  client.finish(5000);
  result.output = client.output;
  return result;
}

}  // namespace

TEST_F(tls_interop, s_client_completes_with_aes128_and_aes256) {
  for (char const* cipher : {"AES128-SHA", "AES256-SHA"}) {
    SCOPED_TRACE(cipher);
    served s = serve_s_client({}, false, false, cipher);
    EXPECT_EQ(s.received, str("ping\n"));
    EXPECT_NE(s.output.find("pong:ping"), std::string::npos) << s.output;
    EXPECT_NE(s.output.find(std::string("Cipher is ") + cipher), std::string::npos) << s.output;
    EXPECT_NE(s.output.find("CN = 100000000001"), std::string::npos) << s.output;
  }
}

TEST_F(tls_interop, server_name_selects_the_domain_certificate) {
  served s = serve_s_client({"-servername", "www.example.test"}, false, false);
  EXPECT_NE(s.output.find("CN = server.example.test"), std::string::npos) << s.output;
  EXPECT_NE(s.output.find("pong:ping"), std::string::npos) << s.output;
}

TEST_F(tls_interop, reconnect_reuses_the_session) {
  served s = serve_s_client({"-reconnect"}, true, false);
  EXPECT_GE(s.connections, 6);
  EXPECT_GE(s.resumed, 5);
  EXPECT_NE(s.output.find("Reused, "), std::string::npos) << s.output;
}

TEST_F(tls_interop, client_certificate_shows_in_the_client_information) {
  certificate root;
  ASSERT_EQ(certificate_from_pem(root, str("default"), load("root.pem"), str()), 1);
  tls::set_distinguished_names({root.get_subject()});
  served s = serve_s_client(
      {"-cert", data_path("v1.pem"), "-key", data_path("v1_key.pem")}, false, true);
  tls::set_distinguished_names({});
  EXPECT_EQ(s.client_info, str("v1.example.test")) << s.output;
  EXPECT_NE(s.output.find("pong:ping"), std::string::npos) << s.output;
}

namespace {

struct fetched {
  str page;
  bool alerted = false;
  str server_info;
  bool resumed = false;
  str description;  // version and suite
};

struct s_server_options {
  char const* version = "-tls1";
  char const* cipher = "AES128-SHA";
  std::vector<std::string> extra;
};

// One fetch of the engine's client; `previous` (if given) is offered for
// resumption and receives the new connection.
fetched fetch_once(int port, char const* host, tls* previous = nullptr) {
  fetched result;
  int fd = connect_loopback(port, 5000);
  if (fd < 0) return result;
  tls fresh;
  fresh.set_server_name(host);
  fresh.set_description("client");
  if (previous) fresh.resume_from(*previous);
  fresh.start_client();
  str first = fresh.write(str("GET / HTTP/1.0\r\n\r\n"));
  send_all(fd, first);
  result.page = run_connection(fd, fresh, 5000, [](str const&) { return str(); });
  result.alerted = fresh.alerted();
  result.server_info = fresh.get_server_info();
  result.resumed = fresh.resumed();
  result.description = fresh.describe();
  close(fd);
  if (previous) *previous = fresh;
  return result;
}

fetched fetch_from_s_server(char const* certificate_file, char const* host,
                            s_server_options const& o = {}) {
  int port = free_port();
  std::vector<std::string> args = {
      "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), o.version, "-cipher",
      std::string(o.cipher) + ":@SECLEVEL=0", "-www", "-cert", data_path(certificate_file), "-key",
      data_path("server_key.pem"), "-cert_chain", data_path("inter.pem")};
  args.insert(args.end(), o.extra.begin(), o.extra.end());
  child server(args);
  return fetch_once(port, host);
}

}  // namespace

TEST_F(tls_interop, engine_fetches_a_page_from_s_server) {
  fetched f = fetch_from_s_server("server.pem", "www.example.test");
  EXPECT_NE(std::string(f.page.c_str()).find("HTTP/1.0 200 ok"), std::string::npos);
  EXPECT_EQ(f.server_info, str("www.example.test"));
}

TEST_F(tls_interop, engine_refuses_wrong_name_and_unknown_authority) {
  log_catcher log;
  fetched wrong = fetch_from_s_server("server.pem", "wrong.example.test");
  EXPECT_TRUE(wrong.alerted);
  EXPECT_TRUE(wrong.page.empty());
  EXPECT_TRUE(log.has("could not be verified against"));
  fetched unknown = fetch_from_s_server("server_other.pem", "www.example.test");
  EXPECT_TRUE(unknown.alerted);
  EXPECT_TRUE(unknown.page.empty());
  EXPECT_TRUE(log.has("Certificate could not be verified"));
}

// ---- TLS 1.2 ------------------------------------------------------------------

namespace {

struct openssl_suite {
  char const* openssl_name;
  char const* name;
};

openssl_suite const tls12_suites[] = {
    {"ECDHE-RSA-AES128-GCM-SHA256", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
    {"ECDHE-RSA-AES256-GCM-SHA384", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
    {"ECDHE-RSA-CHACHA20-POLY1305", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
    {"ECDHE-RSA-AES128-SHA", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"},
    {"ECDHE-RSA-AES256-SHA", "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA"},
    {"AES128-GCM-SHA256", "TLS_RSA_WITH_AES_128_GCM_SHA256"},
    {"AES256-GCM-SHA384", "TLS_RSA_WITH_AES_256_GCM_SHA384"},
    {"AES128-SHA", "TLS_RSA_WITH_AES_128_CBC_SHA"},
};

}  // namespace

// s_client offers TLS 1.2 with one suite at a time; each group and
// signature scheme of the ECDHE suites is taken in turn.
TEST_F(tls_interop, s_client_tls12_every_suite_group_and_scheme) {
  for (openssl_suite const& suite : tls12_suites) {
    SCOPED_TRACE(suite.openssl_name);
    served s = serve_s_client({}, false, false, suite.openssl_name, "-tls1_2");
    EXPECT_EQ(s.received, str("ping\n"));
    EXPECT_NE(s.output.find("pong:ping"), std::string::npos) << s.output;
    EXPECT_NE(s.output.find(std::string("Cipher is ") + suite.openssl_name), std::string::npos)
        << s.output;
    EXPECT_NE(s.output.find("TLSv1.2"), std::string::npos) << s.output;
  }
  struct variant {
    std::vector<std::string> args;
    char const* shown;
  };
  variant const variants[] = {
      {{"-curves", "X25519"}, "X25519"},
      {{"-curves", "P-256"}, "prime256v1"},
      {{"-sigalgs", "RSA+SHA256"}, "Peer signature type: RSA\n"},
      {{"-sigalgs", "RSA+SHA384"}, "Peer signing digest: SHA384"},
      {{"-sigalgs", "rsa_pss_rsae_sha256"}, "RSA-PSS"},
  };
  for (variant const& v : variants) {
    SCOPED_TRACE(v.shown);
    served s = serve_s_client(v.args, false, false, "ECDHE-RSA-AES128-GCM-SHA256", "-tls1_2");
    EXPECT_NE(s.output.find("pong:ping"), std::string::npos) << s.output;
    EXPECT_NE(s.output.find(v.shown), std::string::npos) << s.output;
  }
}

TEST_F(tls_interop, s_client_tls12_resumes_and_binds_the_master_secret) {
  served s = serve_s_client({"-reconnect", "-no_ticket"}, true, false, "ECDHE-RSA-AES128-GCM-SHA256",
                            "-tls1_2");
  EXPECT_GE(s.connections, 6);
  EXPECT_GE(s.resumed, 5);
  EXPECT_NE(s.output.find("Reused, TLSv1.2"), std::string::npos) << s.output;
  EXPECT_NE(s.output.find("Extended master secret: yes"), std::string::npos) << s.output;
}

TEST_F(tls_interop, s_client_tls12_client_certificate) {
  certificate root;
  ASSERT_EQ(certificate_from_pem(root, str("default"), load("root.pem"), str()), 1);
  tls::set_distinguished_names({root.get_subject()});
  served s = serve_s_client({"-cert", data_path("v1.pem"), "-key", data_path("v1_key.pem")}, false,
                            true, "ECDHE-RSA-AES256-GCM-SHA384", "-tls1_2");
  tls::set_distinguished_names({});
  EXPECT_EQ(s.client_info, str("v1.example.test")) << s.output;
  EXPECT_NE(s.output.find("pong:ping"), std::string::npos) << s.output;
}

// The engine's client against s_server speaking TLS 1.2 only: each suite,
// then a second connection that resumes the first one's session.
TEST_F(tls_interop, engine_fetches_over_tls12_and_resumes) {
  for (openssl_suite const& suite : tls12_suites) {
    SCOPED_TRACE(suite.openssl_name);
    s_server_options o;
    o.version = "-tls1_2";
    o.cipher = suite.openssl_name;
    fetched f = fetch_from_s_server("server.pem", "www.example.test", o);
    EXPECT_NE(std::string(f.page.c_str()).find("HTTP/1.0 200 ok"), std::string::npos);
    EXPECT_EQ(f.description, str("TLS 1.2 ") + suite.name);
  }
  int port = free_port();
  child server({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-tls1_2",
                "-www", "-no_ticket", "-cipher", "DEFAULT:@SECLEVEL=0", "-cert", data_path("server.pem"), "-key",
                data_path("server_key.pem"), "-cert_chain", data_path("inter.pem")});
  tls session;
  fetched first = fetch_once(port, "www.example.test", &session);
  EXPECT_FALSE(first.resumed);
  EXPECT_NE(std::string(first.page.c_str()).find("New, TLSv1.2"), std::string::npos);
  fetched second = fetch_once(port, "www.example.test", &session);
  EXPECT_TRUE(second.resumed);
  EXPECT_NE(std::string(second.page.c_str()).find("Reused, TLSv1.2"), std::string::npos)
      << second.page.c_str();
}

// A client that offers TLS 1.2 still reaches a server of TLS 1.0 only, unless
// its lowest version says otherwise.
TEST_F(tls_interop, engine_falls_back_to_tls10_only_when_allowed) {
  fetched f = fetch_from_s_server("server.pem", "www.example.test");
  EXPECT_NE(std::string(f.page.c_str()).find("HTTP/1.0 200 ok"), std::string::npos);
  EXPECT_EQ(f.description, str("TLS 1.0 TLS_RSA_WITH_AES_128_CBC_SHA"));
  // An old server that prefers ECDHE (RFC 4492: signed over MD5 and SHA-1).
  s_server_options o;
  o.cipher = "ECDHE-RSA-AES256-SHA";
  fetched e = fetch_from_s_server("server.pem", "www.example.test", o);
  EXPECT_NE(std::string(e.page.c_str()).find("HTTP/1.0 200 ok"), std::string::npos);
  EXPECT_EQ(e.description, str("TLS 1.0 TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA"));
}
