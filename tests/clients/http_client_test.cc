// The queued HTTP client against real peers on loopback, inside a private
// network namespace with only lo up: python3 http.server and a python3 peer
// (POST, chunked, 100 Continue, a slow body, an endless body, a listener
// that never answers, a TCP sink), openssl s_server -tls1 with certificates
// of the test CA, and the queue's own refusals.
#include "clients/http_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "clients/http_reply.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/cert_store.h"
#include "foundation/timeout.h"
#include "net/dns.h"
#include "tests/config/config_test_util.h"
#include "tests/clients/web_peer.h"
#include "tests/server/netns.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_config::read_bytes;
using testing_config::s;
using namespace std::chrono_literals;

std::string crypto_file(char const* name) {
  return std::string(VANTREL_TEST_DATA) + "/crypto/" + name;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What a callback saw.
struct web_answer {
  std::string context;
  std::string host;
  std::string path;
  int code = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool under_lock = false;
  bool on_timer_thread = false;
  int64_t at_ms = 0;

  std::string header(std::string const& name) const {
    for (auto const& [n, v] : headers)
      if (n == name) return v;
    return "";
  }
};

std::mutex answers_mutex;
std::vector<web_answer> answers;
std::thread::id timer_thread;

void record(str const& context, str const& host, str const& path, int code, str const& body,
            std::vector<namepair> const& headers) {
  web_answer a{s(context), s(host), s(path), code, s(body), {},
           ctrl_run_mutex.owned_by_caller(), std::this_thread::get_id() == timer_thread, now_ms()};
  for (namepair const& h : headers) a.headers.emplace_back(s(h.name), s(h.value));
  std::lock_guard<std::mutex> guard(answers_mutex);
  answers.push_back(a);
}

using testing_clients::peer;

class http_client_peers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ns.usable()) GTEST_SKIP() << "needs root and ip netns";
    {
      testing_config::ctrl_lock lock;
      set_setting_defaults();
      declare_tables();
      ctrl_write_registry(setting::web_client_delay, "1", false);
    }
    testing_config::start_log_capture();
    certificate_store::init();
    (void)certificate_store::import("server", "Vantrel Test Root",
                                    str(std::string_view(read_bytes(crypto_file("root.pem")))),
                                    str());
    dns_resolver_reset();
    // Names of the certificate tests, as if a DNS server had answered.
    for (char const* name : {"example.test", "other.test"})
      add_cache(dns, name, "127.0.0.1", 3600, dns_a);
    answers.clear();
    timers = std::thread([] {
      timer_thread = std::this_thread::get_id();
      ctrl_timeout_queue.run(&ctrl_run_mutex, "test_timers", stop);
    });
    worker = std::thread([this] {
      if (!ns.enter_this_thread()) return;
      while (!stop) {
        serve_web_requests();
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  void TearDown() override {
    stop = 1;
    ctrl_timeout_queue.wake();
    if (timers.joinable()) timers.join();
    if (worker.joinable()) worker.join();
    stop = 0;
  }

  // Starts a peer and waits until it listens (its output shows `ready`, or
  // something accepts on the port).
  std::unique_ptr<peer> start(std::string const& name, std::vector<std::string> words,
                              std::string const& ready) {
    auto p = std::make_unique<peer>(ns.name(), dir.path + "/" + name + ".out", std::move(words));
    for (int i = 0; i < 100 && p->output().find(ready) == std::string::npos; i++)
      std::this_thread::sleep_for(100ms);
    EXPECT_NE(p->output().find(ready), std::string::npos) << name << ": " << p->output();
    return p;
  }
  std::unique_ptr<peer> start_http_peer() {
    return start("http_peer",
                 {"python3", VANTREL_SOURCE_DIR "/tests/fixtures/http_peer.py", "--port", "8100",
                  "--out", dir.path + "/sink.bin"},
                 "ready");
  }
  std::unique_ptr<peer> start_tls(int port, char const* cert, char const* key, bool www,
                                  char const* chain = nullptr) {
    std::vector<std::string> words{"openssl", "s_server", "-accept",
                                   "127.0.0.1:" + std::to_string(port), "-tls1", "-cipher",
                                   "DEFAULT:@SECLEVEL=0", "-cert", crypto_file(cert), "-key",
                                   crypto_file(key)};
    if (chain) words.insert(words.end(), {"-cert_chain", crypto_file(chain)});
    if (www) words.push_back("-www");
    return start("tls" + std::to_string(port), words, "ACCEPT");
  }

  template <class function>
  void queue(function f) {
    testing_config::ctrl_lock lock;
    f();
  }

  // Waits (at most `seconds`) for n answers.
  std::vector<web_answer> wait_answers(size_t n, int seconds = 10) {
    for (int i = 0; i < seconds * 100; i++) {
      {
        std::lock_guard<std::mutex> guard(answers_mutex);
        if (answers.size() >= n) return answers;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard<std::mutex> guard(answers_mutex);
    return answers;
  }

  testing_support::private_netns ns;
  testing_config::temp_workdir dir;
  std::thread timers;
  std::thread worker;
  static inline std::atomic<int> stop{0};
};

TEST_F(http_client_peers, exchanges_with_http_peers_in_queue_order) {
  std::filesystem::create_directories(dir.path + "/served");
  std::ofstream(dir.path + "/served/file.txt") << "served by python";
  auto files = start("http_server",
                     {"python3", "-m", "http.server", "8000", "--bind", "127.0.0.1", "--directory",
                      dir.path + "/served"},
                     "Serving HTTP");
  auto p = start_http_peer();
  struct row {
    char const* context;
    char const* host;
    char const* path;
    char const* method;
    char const* body;
    int code;
    char const* expected_body;
  };
  row const rows[] = {
      {"get", "127.0.0.1:8000", "/file.txt", "GET", "", 200, "served by python"},
      {"missing", "127.0.0.1:8000", "/nothing", "GET", "", 404, nullptr},
      {"post", "127.0.0.1:8100", "/echo", "POST", "a=1&b=2", 200,
       "POST text/plain a=1&b=2"},
      {"chunked", "127.0.0.1:8100", "/chunked", "GET", "", 200, "hello world"},
      {"interim", "127.0.0.1:8100", "/continue", "GET", "", 200, "done"},
      {"slow", "127.0.0.1:8100", "/slow", "GET", "", 200, "slow body"},
  };
  queue([&] {
    for (row const& r : rows)
      http_client_request(3, r.context, "http", r.host, r.path, r.method, r.body,
                          "Content-Type: text/plain\r\n", record);
  });
  std::vector<web_answer> const got = wait_answers(std::size(rows));
  ASSERT_EQ(got.size(), std::size(rows));
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(rows[i].context);
    EXPECT_EQ(got[i].context, rows[i].context);
    EXPECT_EQ(got[i].host, rows[i].host);
    EXPECT_EQ(got[i].path, rows[i].path);
    EXPECT_EQ(got[i].code, rows[i].code);
    if (rows[i].expected_body) {
      EXPECT_EQ(got[i].body, rows[i].expected_body);
    }
    EXPECT_TRUE(got[i].under_lock);
    EXPECT_TRUE(got[i].on_timer_thread);
  }
  // Only the final reply's headers after an interim reply.
  EXPECT_EQ(got[4].header("X-Final"), "yes");
  EXPECT_EQ(got[4].header("X-Interim"), "");
  EXPECT_TRUE(logged("HTTP client: Connect to 127.0.0.1:8100, pending requests"));
}

TEST_F(http_client_peers, tls_peer_is_checked_before_the_request_is_written) {
  auto good = start_tls(4433, "server.pem", "server_key.pem", true, "inter.pem");
  auto listening = start_tls(4434, "server.pem", "server_key.pem", false, "inter.pem");
  auto self_signed = start_tls(4435, "other_root.pem", "other_key.pem", true);
  auto untrusted = start_tls(4436, "server_other.pem", "server_key.pem", true);
  struct row {
    char const* host;
    int code;
  };
  row const rows[] = {
      {"Example.Test:4433", 200},  // the certificate's name in other letters
      {"127.0.0.1:4433", 200},     // the address among the certificate's names
      {"other.test:4434", 0},      // a name the certificate does not carry
      {"127.0.0.1:4435", 0},       // self-signed
      {"127.0.0.1:4436", 0},       // issued by an authority we do not trust
  };
  queue([&] {
    for (row const& r : rows) http_client_request(0, r.host, "https", r.host, "/", "GET", "", "", record);
  });
  std::vector<web_answer> const got = wait_answers(std::size(rows), 20);
  ASSERT_EQ(got.size(), std::size(rows));
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(rows[i].host);
    EXPECT_EQ(got[i].code, rows[i].code);
    if (rows[i].code == 0) {
      EXPECT_EQ(got[i].body, "");
    }
  }
  EXPECT_NE(got[0].body.find("Cipher"), std::string::npos) << got[0].body;
  EXPECT_TRUE(logged("Certificate mismatch for other.test:4434"));
  // The peer of the wrong name never saw the request.
  EXPECT_EQ(listening->output().find("GET /"), std::string::npos) << listening->output();
}

TEST_F(http_client_peers, dead_peers_do_not_hold_the_queue) {
  auto p = start_http_peer();
  int64_t const queued = now_ms();
  queue([&] {
    http_client_request(0, "refused", "http", "127.0.0.1:8109", "/", "GET", "", "", record);
    http_client_request(0, "after refused", "http", "127.0.0.1:8100", "/echo", "POST", "x", "",
                        record);
    http_client_request(0, "black hole", "http", "127.0.0.1:8101", "/", "GET", "", "", record);
    http_client_request(0, "after black hole", "http", "127.0.0.1:8100", "/echo", "POST", "y", "",
                        record);
    http_client_request(0, "endless", "http", "127.0.0.1:8100", "/endless", "GET", "", "",
                        record);
  });
  std::vector<web_answer> const got = wait_answers(5, 20);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].code, 0);
  EXPECT_LT(got[0].at_ms - queued, 500);  // at once
  EXPECT_EQ(got[1].code, 200);
  EXPECT_EQ(got[1].body, "POST  x");
  EXPECT_EQ(got[2].code, 0);
  EXPECT_GE(got[2].at_ms - queued, 900);  // one web_client_delay
  EXPECT_EQ(got[3].code, 200);
  EXPECT_LT(got[3].at_ms - got[2].at_ms, 500);  // no second wait
  EXPECT_EQ(got[4].code, 0);
  EXPECT_EQ(got[4].body, "");
  EXPECT_TRUE(logged("HTTP client: Connection to 127.0.0.1:8109 failed"));
  EXPECT_TRUE(logged("HTTP client: Timeout on 127.0.0.1:8101"));
  EXPECT_TRUE(logged("HTTP client: Reply from 127.0.0.1:8100 too large"));
}

// With a second worker, a lane (scheme and host) whose server never answers
// holds only itself: the requests to another host go meanwhile, in their
// order.
TEST_F(http_client_peers, a_dead_lane_holds_only_itself) {
  auto p = start_http_peer();
  std::thread second([this] {
    if (!ns.enter_this_thread()) return;
    while (!stop) {
      serve_web_requests();
      std::this_thread::sleep_for(5ms);
    }
  });
  queue([&] {
    http_client_request(0, "black hole", "http", "127.0.0.1:8101", "/", "GET", "", "", record);
    http_client_request(0, "black hole again", "http", "127.0.0.1:8101", "/", "GET", "", "",
                        record);
    http_client_request(0, "first", "http", "127.0.0.1:8100", "/echo", "POST", "1", "", record);
    http_client_request(0, "second", "http", "127.0.0.1:8100", "/echo", "POST", "2", "", record);
  });
  std::vector<web_answer> const got = wait_answers(4, 20);
  stop = 1;
  second.join();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].context, "first");
  EXPECT_EQ(got[0].body, "POST  1");
  EXPECT_EQ(got[1].context, "second");
  // The dead lane's requests end after, one after the other.
  EXPECT_EQ(got[2].context, "black hole");
  EXPECT_EQ(got[2].code, 0);
  EXPECT_EQ(got[3].context, "black hole again");
}

TEST_F(http_client_peers, plain_text_goes_out_whole) {
  auto p = start_http_peer();
  std::string text;
  for (int i = 0; text.size() < 300000; i++) text += "record line " + std::to_string(i) + "\r\n";
  queue([&] {
    plain_client_request(0, "sink", "127.0.0.1:8102", str(std::string_view(text)), record);
    plain_client_request(0, "refused", "127.0.0.1:8109", "lost", record);
    plain_client_request(0, "none", "", "nowhere", record);
  });
  std::vector<web_answer> const got = wait_answers(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, 200);
  EXPECT_EQ(got[1].code, 0);
  for (int i = 0; i < 50 && read_bytes(dir.path + "/sink.bin").size() < text.size(); i++)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(read_bytes(dir.path + "/sink.bin") == text);
  EXPECT_TRUE(logged("Plain address is empty"));
}

// The queue's refusals and the delivery, without peers.
class http_client_queue : public ::testing::Test {
 protected:
  http_client_queue() {
    set_setting_defaults();
    declare_tables();
    testing_config::start_log_capture();
    answers.clear();
  }
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
};

TEST_F(http_client_queue, refusals_are_logged_and_never_called_back) {
  // Four in all, two of them for one lane (scheme and host).
  ctrl_write_registry(setting::max_web_requests, "4", false);
  struct row {
    char const* scheme;
    char const* host;
    int queued;  // the queue's size afterwards
    char const* log;
  };
  row const rows[] = {
      {"http", "", 0, "HTTP address is empty"},
      {"http", "127.0.0.1:9", 1, nullptr},
      {"HTTPS", "127.0.0.1:9", 2, nullptr},  // any other text is plain HTTP
      {"http", "127.0.0.1:9", 2, "Too many webclient requests, dropping http://127.0.0.1:9//x"},
      {"https", "127.0.0.1:9", 3, nullptr},  // a lane of its own
      {"http", "127.0.0.1:10", 4, nullptr},
      {"http", "127.0.0.1:11", 4, "Too many webclient requests, dropping http://127.0.0.1:11//x"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.scheme + std::string(" ") + r.host);
    http_client_request(0, "", r.scheme, r.host, "/x", "GET", "", "", record);
    EXPECT_EQ(web_requests_size(), r.queued);
    if (r.log) {
      EXPECT_TRUE(logged(r.log));
    }
  }
  // Plain requests are not bounded; "0" refuses every HTTP request.
  ctrl_write_registry(setting::max_web_requests, "0", false);
  plain_client_request(0, "", "127.0.0.1:9", "text", record);
  EXPECT_EQ(web_requests_size(), 5);
  http_client_get_url(0, "k", "http://127.0.0.1:9/", nullptr);
  EXPECT_EQ(web_requests_size(), 5);
  EXPECT_TRUE(logged("Too many webclient requests, dropping http://127.0.0.1:9//"));
  http_client_get_url(0, "k", "HTTP://127.0.0.1:9/", nullptr);
  EXPECT_TRUE(logged("HTTP client: Cannot resolve URL HTTP://127.0.0.1:9/"));
  EXPECT_TRUE(answers.empty());
}

TEST_F(http_client_queue, answers_finished_before_the_timer_come_in_one_run_in_order) {
  // Three exchanges with nobody listening on the private namespace's lo.
  testing_support::private_netns ns;
  if (!ns.usable()) GTEST_SKIP() << "needs root and ip netns";
  auto serve = [&] {
    ctrl_run_mutex.unlock("test", __LINE__);
    std::thread worker([&] {
      if (ns.enter_this_thread()) serve_web_requests();
    });
    worker.join();
    ctrl_run_mutex.lock("test", __LINE__);
  };
  // What earlier tests of this process left behind goes first.
  serve();
  process_web();
  answers.clear();
  for (char const* context : {"first", "second", "third"})
    http_client_request(0, context, "http", "127.0.0.1:9", "/", "GET", "", "", record);
  serve();
  EXPECT_EQ(web_requests_size(), 0);
  EXPECT_EQ(web_responses_size(), 3);
  process_web();
  EXPECT_EQ(web_responses_size(), 0);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].context, "first");
  EXPECT_EQ(answers[1].context, "second");
  EXPECT_EQ(answers[2].context, "third");
}

}  // namespace
}  // namespace vantrel
