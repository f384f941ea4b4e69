// Web authentication: a table of Basic credentials with the result, the
// hold-back and what the address list is told; a phone's client
// certificate made by openssl; the hold-back on a real connection (answers
// leave together, in order, when it ends; a later, shorter one ends it
// sooner); and the idle time-out of a silent connection and of a slow
// download.
#include "web/server/web_auth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "config/setting_ids.h"
#include "crypto/x509.h"
#include "foundation/encoding.h"
#include "tests/crypto/tls_test_support.h"
#include "tests/web/server/web_test_util.h"
#include "web/server/responses.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_web::s;

void add_mac(char const* mac, int account, char const* pass) {
  int const row = tables::macs.create_row(false);
  tables::macs.set(row, "adr", mac);
  tables::macs.set(row, "user", decimal(account));
  tables::macs.set(row, "pass", pass, true);
}

str basic(char const* user_and_password) {
  return str("Basic ") + base64_encode(str(user_and_password), 0);
}

str request_to(char const* host) {
  return str_format("GET /prov/x.cfg HTTP/1.1\r\nHost: %S\r\n\r\n", str::arg_cstr(host));
}

struct accounts {
  int pbx = 0, other = 0, alice = 0, bob = 0, carol = 0;
  accounts() {
    pbx = make_domain("pbx.example");
    tables::domains.set(pbx, "prov_pass", "prov:pass", true);
    other = make_domain("other.example");
    int const alias = tables::domain_alias.create_row(false);
    tables::domain_alias.set(alias, "domain", decimal(other));
    tables::domain_alias.set(alias, "name", "other.example:8443", true);
    alice = make_account(pbx, "100");
    testing_rows::set_ext(alice, "web_pass", "sec:ret");
    bob = make_account(pbx, "200");
    carol = make_account(other, "100");
    testing_rows::set_ext(carol, "web_pass", "c");
  }
};

TEST(web_server_web_auth, credentials) {
  testing_web::web_env env;
  accounts a;
  // Two rows for one MAC, tried in row order; a row without a password
  // opens nothing.
  add_mac("000413AABBCC", a.alice, "first");
  add_mac("000413AABBCC", a.bob, "second");
  add_mac("000413AABBCD", a.carol, "");

  testing_web::loopback_listener l;
  int const client = testing_web::connect_loopback(l.port);
  int const id = testing_web::accept_web(l, 0);
  ASSERT_NE(id, 0);
  http_request& r = http_connections[id];

  struct {
    char const* credentials;
    char const* host;
    int result;
    int account;  // 1 alice, 2 bob, 3 carol
    int hold_back;
  } const rows[] = {
      {"000413aabbcc:second", "nowhere", 1, 2, 0},
      {"000413aabbcc:first", "nowhere", 1, 1, 0},
      {"000413aabbcd:", "nowhere", 0, 0, 5},
      {"100@pbx.example;domain=other.example:c", "pbx.example", 1, 3, 0},
      {"100@other.example:c", "pbx.example", 1, 3, 0},
      {"100:sec:ret", "pbx.example", 1, 1, 0},  // ':' inside the password
      {"100:sec", "pbx.example", 0, 0, 5},
      {"200:prov:pass", "pbx.example", 1, 2, 0},  // no web password: the domain's
      {"100:prov:pass", "pbx.example", 1, 1, 0},
      {"100:c", "other.example:8443", 1, 3, 0},  // an alias written with its port
      {"100:sec:ret", "pbx.example:8080", 0, 0, 5},
      {"", "pbx.example", 0, 0, 0},  // empty credentials: empty name, no hold-back
      {"", "nowhere", 0, 0, 5},
      {"nobody:x", "pbx.example", 0, 0, 5},
  };
  int const account_of[] = {0, a.alice, a.bob, a.carol};
  str const peer = r.connection.get_peer().adr;
  for (auto const& row : rows) {
    SCOPED_TRACE(std::string(row.credentials) + " / " + row.host);
    r.suspended = 0;
    r.slowdown_timer.clear();
    // A failure on record: a reported success clears it.
    bw_clear();
    authentication_result(rtimestamp::now(), peer, false, 0, str("http"), str());
    ASSERT_EQ(authentication_failures_size(), 1);
    int account = -1, domain = -1;
    int const result =
        check_web_auth(r, request_to(row.host), basic(row.credentials), account, domain);
    EXPECT_EQ(result, row.result);
    if (result) {
      EXPECT_EQ(account, account_of[row.account]);
      EXPECT_EQ(domain, row.account == 3 ? a.other : a.pbx);
    }
    EXPECT_EQ(authentication_failures_size(), result ? 0 : 1);
    EXPECT_EQ(r.suspended, row.hold_back ? 1 : 0);
    EXPECT_EQ(r.slowdown_timer.seconds_left(), row.hold_back);
  }
  r.suspended = 0;
  r.slowdown_timer.clear();

  // Every Basic challenge counts as a failure.
  bw_clear();
  send_basic_challenge(r, str("pbx"));
  EXPECT_EQ(authentication_failures_size(), 1);
  close(client);
}

// Answers every "ping" line of a connection with "pong".
void ping_input(http_request& c, str const& data) {
  c.input += data;
  for (int end = c.input.find("\n"); end >= 0; end = c.input.find("\n")) {
    c.input = c.input.midstr(end + 1);
    web_send(c, str("pong\n"));
  }
}

TEST(web_server_web_auth, hold_back) {
  testing_web::web_env env;
  web_hook.install({.on_input = ping_input, .arm_idle_timeout = arm_idle_timeout});
  testing_web::loopback_listener l;
  int const client = testing_web::connect_loopback(l.port);
  int const id = testing_web::accept_web(l, 0);
  ASSERT_NE(id, 0);

  // 0 seconds: nothing held, nothing armed.
  slowdown(http_connections[id], 0);
  EXPECT_EQ(http_connections[id].suspended, 0);
  EXPECT_FALSE(http_connections[id].slowdown_timer.pending());

  // A failed log-in's five seconds: the connection still reads and answers;
  // everything leaves together, in order, when the hold-back ends.
  int64_t const start = testing_web::now_ms();
  slowdown(http_connections[id], failed_login_hold_back);
  send_basic_challenge(http_connections[id], str("pbx"));
  ASSERT_EQ(write(client, "ping\n", 5), 5);
  std::string got;
  ASSERT_TRUE(testing_web::serve_until([&] {
    got += testing_web::read_available(client);
    return got.find("pong\n") != std::string::npos;
  }));
  int64_t const waited = testing_web::now_ms() - start;
  EXPECT_GE(waited, 4900);
  EXPECT_LT(waited, 7000);
  EXPECT_EQ(got.find("HTTP/1.1 401 Unauthorized"), 0u) << got;
  EXPECT_EQ(got.size() - got.find("pong\n"), 5u) << got;

  // Five, then one: the hold-back ends one second after the second call.
  int64_t const again = testing_web::now_ms();
  slowdown(http_connections[id], 5);
  web_send(http_connections[id], str("late\n"));
  slowdown(http_connections[id], 1);
  got.clear();
  ASSERT_TRUE(testing_web::serve_until([&] {
    got += testing_web::read_available(client);
    return got == "late\n";
  }));
  EXPECT_GE(testing_web::now_ms() - again, 900);
  EXPECT_LT(testing_web::now_ms() - again, 3000);

  // More than one write can take after a hold-back: the loop, waiting long
  // without watching the socket for writability, is woken for the rest.
  std::string const big(400000, 'b');
  std::atomic<size_t> arrived{0};
  std::atomic<int64_t> done_at{0};
  std::thread reader([&] {
    char buf[65536];
    for (int64_t end = testing_web::now_ms() + 10000;
         arrived < big.size() && testing_web::now_ms() < end;) {
      pollfd p{client, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      ssize_t const n = read(client, buf, sizeof buf);
      if (n <= 0) break;
      arrived += static_cast<size_t>(n);
    }
    done_at = testing_web::now_ms();
  });
  int64_t const held = testing_web::now_ms();
  slowdown(http_connections[id], 1);
  web_send(http_connections[id], str(big.c_str()));
  for (int pass = 0; pass < 50 && http_connections[id].connection.output_pending(); pass++) {
    serve_once(5000);
  }
  reader.join();
  EXPECT_EQ(arrived, big.size());
  EXPECT_LT(done_at - held, 3000);

  // The peer closes during a hold-back: the record goes, its timer with it.
  slowdown(http_connections[id], 5);
  close(client);
  ASSERT_TRUE(testing_web::serve_until([&] { return http_connections.empty(); }));
  EXPECT_EQ(ctrl_timeout_queue.size(), 0);
}

// A phone's certificate names its MAC address in lower case; it opens the
// account of that `macs` row without credentials. Without the row the
// credentials decide.
TEST(web_server_web_auth, client_certificate) {
  if (system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is not installed";
  testing_web::web_env env;
  accounts a;
  add_mac("000413AABBCC", a.bob, "phone");
  tls_test::set_up_store();
  certificate root;
  ASSERT_EQ(certificate_from_pem(root, str("default"), tls_test::load("root.pem"), str()), 1);
  tls::set_distinguished_names({root.get_subject()});
  std::string const d = env.dir.path + "/";
  std::string const key = tls_test::data_path("v1_key.pem");
  std::string const made = testing_config::run_command(
      "openssl req -new -key " + key + " -subj /CN=000413aabbcc -out " + d + "mac.csr && " +
      "openssl x509 -req -sha1 -days 30 -in " + d + "mac.csr -CA " +
      tls_test::data_path("root.pem") + " -CAkey " + tls_test::data_path("root_key.pem") +
      " -set_serial 77 -out " + d + "mac.pem");
  ASSERT_EQ(access((d + "mac.pem").c_str(), R_OK), 0) << made;

  web_hook.install({.on_input = [](http_request& c, str const& data) {
                      (void)c.tls->read(data);
                      c.connection.append(c.tls->write(str()));
                      push_output(c);
                    },
                    .arm_idle_timeout = arm_idle_timeout});
  testing_web::loopback_listener l;
  testing_web::peer_process phone(
      {"sh", "-c",
       "sleep 3 | openssl s_client -connect 127.0.0.1:" + std::to_string(l.port) +
           " -tls1 -cipher 'AES128-SHA:@SECLEVEL=0' -cert " + d + "mac.pem -key " + key});
  int const id = testing_web::accept_web(l, 1);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(testing_web::serve_until(
      [id] { return http_connections.count(id) && http_connections[id].tls->handshake_complete(); }));
  http_request& r = http_connections[id];
  EXPECT_EQ(s(r.tls->get_client_info()), "000413aabbcc");
  bw_clear();
  authentication_result(rtimestamp::now(), r.connection.get_peer().adr, false, 0, str("http"),
                        str());
  int account = 0, domain = 0;
  EXPECT_EQ(check_web_auth(r, request_to("nowhere"), str(), account, domain), 1);
  EXPECT_EQ(account, a.bob);
  EXPECT_EQ(domain, a.pbx);
  EXPECT_EQ(authentication_failures_size(), 0);  // reported as a success
  EXPECT_EQ(r.suspended, 0);

  // A certificate whose MAC is not listed: the credentials decide.
  tables::macs.delete_rows("adr", "000413AABBCC");
  EXPECT_EQ(check_web_auth(r, request_to("pbx.example"), basic("100:sec:ret"), account, domain), 1);
  EXPECT_EQ(account, a.alice);
  EXPECT_EQ(check_web_auth(r, request_to("pbx.example"), str(), account, domain), 0);
  tls::set_distinguished_names({});
  phone.collect(5000);
}

// nat_tcp2 3: a silent connection closes after 3 s; one whose download
// moves stays open while a slow reader takes it in for ten seconds, then
// closes once the answer is out.
TEST(web_server_web_auth, idle_time_out) {
  testing_web::web_env env;
  ctrl_write_setting(setting::nat_tcp2, "3");
  testing_web::loopback_listener l;

  int const silent_client = testing_web::connect_loopback(l.port);
  int64_t const start = testing_web::now_ms();
  int const silent = testing_web::accept_web(l, 0);
  ASSERT_NE(silent, 0);
  ASSERT_TRUE(testing_web::serve_until([&] { return http_connections.count(silent) == 0; }));
  int64_t const closed_after = testing_web::now_ms() - start;
  EXPECT_GE(closed_after, 2900);
  EXPECT_LT(closed_after, 4500);
  close(silent_client);

  // Ten seconds of reading at 2 MB/s, from a socket whose send buffer is
  // kept small so that the download cannot sit in it.
  std::string const path = env.dir.path + "/big.bin";
  std::ofstream(path, std::ios::binary) << std::string(20 * 1000 * 1000, 'x');
  testing_web::peer_process reader(
      {"python3", testing_web::data_path("web/read_responses.py"), std::to_string(l.port),
       env.dir.path, "2000000"});
  int const download = testing_web::accept_web(l, 0);
  ASSERT_NE(download, 0);
  http_request& r = http_connections[download];
  int const small = 65536;
  setsockopt(r.connection.get_socket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  r.version = "HTTP/1.1";
  ASSERT_EQ(send_large_file(r, str(path.c_str()), str("application/octet-stream")), 1);
  r.close_when_sent = 1;
  int64_t const began = testing_web::now_ms();
  std::string const summary = reader.collect(60000);
  int64_t const took = testing_web::now_ms() - began;
  EXPECT_EQ(summary.substr(0, 6), "0 200 ") << summary;
  EXPECT_NE(summary.find(" 20000000 "), std::string::npos) << summary;
  EXPECT_GE(took, 9000) << "the reader was not slow";
}

}  // namespace
}  // namespace vantrel
