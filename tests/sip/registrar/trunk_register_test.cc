// A trunk's REGISTER and its responses: the request's fields, the granted
// time and refresh delay, failures and retries, the remembered challenge,
// keep-alive and the registration metrics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "config/setting_ids.h"
#include "foundation/address.h"
#include "net/stun.h"
#include "sip/registrar/challenge.h"
#include "sip/registrar/trunk.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_config::s;

struct status_event {
  std::string name, message, minor, report;
};
struct keep_alive {
  std::string socket, payload;
  transport_type transport;
};
std::vector<sip_message> sent;
std::vector<status_event> statuses;
std::vector<keep_alive> keep_alives;
int next_cseq = 0;

void record_packet(sip_message& m) { sent.push_back(m); }
void record_status(str const& name, str const& message, str const& minor, str const& report) {
  statuses.push_back({s(name), s(message), s(minor), s(report)});
}
void record_keep_alive(str const& socket, ip_port const&, str const& text, transport_type const& t) {
  keep_alives.push_back({s(socket), s(text), t});
}
int fixed_cseq(str const&, str const&, str const&) { return next_cseq; }

struct register_scope {
  testing_config::temp_workdir dir;
  register_scope() {
    set_setting_defaults();
    testing_config::start_log_capture();
    srv_run_mutex.lock("register_scope", __LINE__);
    srvtrunks().clear();
    trunk_lines().clear();
    trunk_call_ids().clear();
    sent.clear();
    statuses.clear();
    keep_alives.clear();
    next_cseq = 0;
    trunk_hook.install({.send_packet = record_packet,
                        .current_dialog_cseq = fixed_cseq,
                        .send_on_interface = record_keep_alive,
                        .trunk_status = record_status});
  }
  ~register_scope() {
    srvtrunks().clear();
    trunk_lines().clear();
    trunk_call_ids().clear();
    trunk_hook.reset();
    srv_run_mutex.unlock("register_scope", __LINE__);
  }
  // A registering trunk with its identity, registrar on loopback.
  trunk& make(char const* name = "7") {
    trunk& t = srvtrunks()[str(name)];
    t.name = name;
    t.trunk_name = "Provider";
    t.account = "4930555";
    t.username = "4930555";
    t.password = "secret";
    t.registrar = "127.0.0.1:5070";
    t.display_name = "Main line";
    t.uuid = "urn:uuid:0f0e";
    t.expires = "3600";
    t.fraction = "128";
    t.minimum = "10";
    init_trunk_identity(t);
    return t;
  }
};

sip_message response(trunk const& t, std::string const& status, std::string const& headers,
                     char const* transport = "udp") {
  std::string const text = "SIP/2.0 " + status + "\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK1\r\n" +
                           "From: <sip:4930555@127.0.0.1:5070>;tag=" + s(t.from_tag) +
                           "\r\nTo: <sip:4930555@127.0.0.1:5070>;tag=2\r\nCall-ID: " + s(t.call_id) +
                           "\r\nCSeq: 41 REGISTER\r\n" + headers + "Content-Length: 0\r\n\r\n";
  sip_message m{str(text.c_str())};
  m.transport = transport_type(str(transport));
  m.address = ip_port(parse_ip_adr(str("127.0.0.1")), 5070);
  m.socket = std::string(transport) == "udp" ? str("udp-socket-1") : str("127.0.0.1:5070");
  return m;
}

TEST(trunk_register, request_fields) {
  register_scope scope;
  trunk& t = scope.make();
  t.proxy_require = "sec-agree";
  send_trunk_register(t);
  ASSERT_EQ(sent.size(), 1u);
  sip_message const& m = sent[0];
  EXPECT_EQ(s(m.method), "REGISTER");
  EXPECT_EQ(s(m.uri.serialize()), "sip:127.0.0.1:5070");
  EXPECT_EQ(s(m.from.addr_spec().serialize()), "sip:4930555@127.0.0.1:5070");
  EXPECT_EQ(s(m.from.display_name()), "Main line");
  EXPECT_EQ(s(m.from.tag()), s(t.from_tag));
  EXPECT_TRUE(m.to.tag().empty());
  EXPECT_EQ(s(m.call_id), s(t.call_id));
  EXPECT_EQ(s(m.get_other_header(str("User-Agent"), str())),
            s(ctrl_read_registry(setting::app_user_agent)) + "/5.1.1");
  EXPECT_EQ(s(m.expires), "3600");
  auto const require = m.get_other_headers(str("Proxy-Require"), str(), 0, ',');
  ASSERT_EQ(require.size(), 1u);
  EXPECT_EQ(s(require[0]), "sec-agree");
  EXPECT_EQ(s(m.get_other_header(str("Supported"), str())), "outbound");
  ASSERT_EQ(m.contacts.size(), 1u);
  sip_uri const& contact = m.contacts.front().addr_spec();
  EXPECT_EQ(s(contact.get_user()), "4930555");
  EXPECT_EQ(s(contact.get_host()), "{x-pre-adr}");
  EXPECT_NE(s(m.contacts.front().serialize())
                .find("@{x-pre-adr}:{x-pre-port};transport={x-pre-trans};line=" + s(t.line) + ">"),
            std::string::npos)
      << s(m.contacts.front().serialize());
  EXPECT_NE(s(m.contacts.front().serialize()).find("+sip.instance=\"<urn:uuid:0f0e>\""), std::string::npos);
  EXPECT_EQ(s(m.auth_user), "4930555");
  EXPECT_EQ(s(m.auth_password), "secret");
  EXPECT_EQ(s(m.trunk), "7");
  EXPECT_TRUE(m.destinations.empty());
  EXPECT_EQ(t.reg_state, 5);
  EXPECT_TRUE(logged("Trunk Provider: Sending registration to "));

  // A user name with a domain gives the account as Contact user; no
  // instance when use_uuid is 0; the pinned flow becomes the route.
  t.username = "alice@sip.example.test";
  t.use_uuid = 0;
  t.expires.clear();
  t.flow_transport = transport_type(transport_type::tcp);
  t.flow_address = ip_port(parse_ip_adr(str("::1")), 5071);
  send_trunk_register(t);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(s(sent[1].contacts.front().addr_spec().get_user()), "4930555");
  EXPECT_EQ(s(sent[1].contacts.front().serialize()).find("+sip.instance"), std::string::npos);
  EXPECT_EQ(s(sent[1].expires), "3600");
  EXPECT_EQ(s(sent[1].destinations), "tcp [::1] 5071\r\n");

  // Disabled: refused with its line, nothing sent.
  t.disabled = 1;
  send_trunk_register(t);
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_TRUE(logged("Trunk Provider is disabled. Not sending registration"));
}

TEST(trunk_register, granted_time_from_contacts) {
  register_scope scope;
  trunk& t = scope.make();
  struct row {
    char const* headers;
    int want;
  } const rows[] = {
      {"", 0},
      {"Contact: <sip:a@1.2.3.4;line=LINE>;expires=600\r\n", 600},
      {"Contact: <sip:a@1.2.3.4>\r\nExpires: 300\r\n", 300},
      {"Contact: <sip:a@1.2.3.4>;expires=60, <sip:a@1.2.3.4;line=LINE>;expires=600\r\n", 600},
      {"Contact: <sip:a@1.2.3.4>;expires=0, <sip:a@1.2.3.5>;expires=120\r\n", 120},
      {"Contact: <sip:a@1.2.3.4>;expires=120, <sip:a@1.2.3.5>;expires=0\r\n", 0},
      {"Contact: <sip:a@1.2.3.4>;expires=900, <sip:a@1.2.3.5>;expires=300, <sip:a@1.2.3.6>;expires=600\r\n",
       300},
  };
  for (auto const& r : rows) {
    std::string headers = r.headers;
    if (auto p = headers.find("LINE"); p != std::string::npos) headers.replace(p, 4, s(t.line));
    EXPECT_EQ(trunk_granted_time(response(t, "200 OK", headers), t.line), r.want) << r.headers;
  }
  EXPECT_TRUE(logged("Registrar returned 3 bindings, but line parameter has been erased"));
}

TEST(trunk_register, refresh_delay) {
  struct row {
    int granted;
    char const* fraction;
    char const* minimum;
    int keepalive;
    int method;
    int want;
  } const rows[] = {
      {3600, "128", "10", 0, 0, 1800}, {15, "128", "10", 0, 0, 10}, {15, "", "10", 0, 0, 7},
      {3600, "128", "10", 25, 0, 25},  {3600, "128", "10", 25, 2, 1800},
      // Never below a second, so a provider cannot make us loop.
      {1, "", "10", 0, 0, 1},          {1, "0", "0", 0, 0, 1},
  };
  for (auto const& r : rows)
    EXPECT_EQ(trunk_refresh_delay(r.granted, str(r.fraction), str(r.minimum), r.keepalive, r.method), r.want)
        << r.granted << " " << r.fraction << " " << r.keepalive;
}

TEST(trunk_register, success_failure_and_retry) {
  register_scope scope;
  trunk& t = scope.make();
  send_trunk_register(t);
  next_cseq = 42;

  // 200 with Expires 3600 over TCP: registered, refresh in 1800 s, flow
  // pinned, CR LF keep-alive every 30 s.
  handle_trunk_register_response(t, response(t, "200 OK", "Contact: <sip:a@1.2.3.4>\r\nExpires: 3600\r\n", "tcp"));
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].name, "7");
  EXPECT_EQ(statuses[0].message, "200 OK");
  EXPECT_EQ(statuses[0].minor, "1800 s");
  EXPECT_NE(statuses[0].report.find("x-RegMetrics: RRD="), std::string::npos);
  EXPECT_EQ(t.registered, 1);
  EXPECT_NEAR(t.refresh_timer.seconds_left(), 1800, 1);
  EXPECT_TRUE(t.flow_transport.is_tcp());
  EXPECT_EQ(s(t.flow_socket), "127.0.0.1:5070");
  EXPECT_EQ(t.keepalive_method, 3);
  EXPECT_EQ(t.keepalive_interval, 30);
  EXPECT_NEAR(t.keepalive_timer.seconds_left(), 30, 1);
  EXPECT_TRUE(logged("Trunk 7: setup callback to send re-registration after 1800 seconds"));

  // A response to an older REGISTER changes nothing.
  next_cseq = 40;
  handle_trunk_register_response(t, response(t, "403 Forbidden", ""));
  EXPECT_EQ(statuses.size(), 1u);
  EXPECT_EQ(t.registered, 1);
  EXPECT_TRUE(logged("Received out of sequence response on trunk 7 (Provider)"));

  // 403: not registered, flow cleared, keep-alive stopped, retry in 60 s.
  next_cseq = 42;
  send_trunk_register(t);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(s(sent[1].destinations), "tcp 127.0.0.1 5070\r\n");
  handle_trunk_register_response(t, response(t, "403 Forbidden", ""));
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1].message, "403 Forbidden");
  EXPECT_EQ(statuses[1].minor, "Registration failed, retry after 60 seconds");
  EXPECT_EQ(t.registered, 0);
  EXPECT_FALSE(t.flow_transport.valid());
  EXPECT_FALSE(t.keepalive_timer.pending());
  EXPECT_NEAR(t.refresh_timer.seconds_left(), 60, 1);
  EXPECT_TRUE(logged("Clearing outbound proxy for trunk 7 (Provider)"));
  EXPECT_TRUE(logged("Registration on trunk 7 (Provider) failed with code 403. Retry in 60 seconds"));

  // The retry collects the addresses again and sends a new REGISTER
  // without the flow.
  refresh_procedure(t.name);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(sent[2].destinations.empty());

  // A 2xx without a usable time: "No refresh interval", retry in 60 s.
  handle_trunk_register_response(t, response(t, "200 OK", ""));
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[2].minor, "No refresh interval");
  EXPECT_EQ(t.registered, 0);
  EXPECT_NEAR(t.refresh_timer.seconds_left(), 60, 1);
  EXPECT_TRUE(t.flow_transport.valid());  // the 2xx pinned its flow

  // Provisional responses are ignored.
  handle_trunk_register_response(t, response(t, "180 Ringing", ""));
  EXPECT_EQ(statuses.size(), 3u);
}

TEST(trunk_register, remembered_challenge_and_next_nonce) {
  register_scope scope;
  trunk& t = scope.make();
  send_trunk_register(t);
  // The transaction layer answers a qop=auth 401 for the REGISTER's Call-ID:
  // the trunk remembers it.
  str const first = answer_challenge_header(str("Authorization"), t.call_id,
                                            {str("Digest realm=\"prov\",nonce=\"n1\",qop=\"auth\"")},
                                            str("127.0.0.1"), str("REGISTER"), str("sip:127.0.0.1:5070"),
                                            t.username, t.password, -1);
  EXPECT_NE(s(first).find("nc=00000001"), std::string::npos);
  EXPECT_EQ(s(t.auth.qop), "auth");
  handle_trunk_register_response(
      t, response(t, "200 OK", "Contact: <sip:a@1.2.3.4>;expires=3600\r\nAuthentication-Info: qop=auth, nextnonce=\"n2\"\r\n"));
  EXPECT_EQ(s(t.auth.nonce), "n2");
  send_trunk_register(t);
  ASSERT_EQ(sent.size(), 2u);
  std::string const auth = s(sent[1].get_other_header(str("Authorization"), str()));
  EXPECT_NE(auth.find("nonce=\"n2\""), std::string::npos) << auth;
  EXPECT_NE(auth.find(",nc=00000002,"), std::string::npos) << auth;
  EXPECT_NE(auth.find("username=\"4930555\""), std::string::npos) << auth;
}

TEST(trunk_keep_alive, choice_of_kind_and_interval) {
  register_scope scope;
  struct row {
    char const* what;
    char const* proxy;
    char const* transport;
    int interval, method;  // before
    int want_method, want_interval;
  } const rows[] = {
      {"TCP, nothing chosen", "", "tcp", 0, 0, 3, 30},
      {"UDP, nothing chosen", "", "udp", 0, 0, 0, 0},
      {"stun, no interval, UDP", "sip:127.0.0.1;keepalive=STUN", "udp", 0, 0, 2, 20},
      {"stun, interval 45", "sip:127.0.0.1;keepalive=stun;interval=45", "udp", 0, 0, 2, 45},
      {"crlf, no interval, TLS", "sip:127.0.0.1;keepalive=crlf", "tls", 0, 0, 3, 60},
      {"numeric Keepalive only", "", "tcp", 25, 0, 0, 25},
  };
  for (auto const& r : rows) {
    trunk& t = scope.make(r.what);
    t.outbound_proxy = r.proxy;
    t.flow_transport = transport_type(str(r.transport));
    t.keepalive_interval = r.interval;
    t.keepalive_method = r.method;
    choose_keep_alive(t);
    EXPECT_EQ(t.keepalive_method, r.want_method) << r.what;
    EXPECT_EQ(t.keepalive_interval, r.want_interval) << r.what;
    EXPECT_EQ(t.keepalive_timer.pending(), r.want_method != 0) << r.what;
  }
}

TEST(trunk_keep_alive, payloads_and_firewall_option) {
  register_scope scope;
  trunk& t = scope.make();
  t.flow_socket = "udp-socket-1";
  t.flow_transport = transport_type(transport_type::udp);
  t.keepalive_interval = 2;

  t.keepalive_method = 3;
  send_keep_alive(t.name);
  ASSERT_EQ(keep_alives.size(), 1u);
  EXPECT_EQ(keep_alives[0].payload, "\r\n");
  EXPECT_NEAR(t.keepalive_timer.seconds_left(), 2, 1);

  t.keepalive_method = 2;
  send_keep_alive(t.name);
  ASSERT_EQ(keep_alives.size(), 2u);
  stun_packet const stun(str(keep_alives[1].payload), 0);
  EXPECT_EQ(stun.type, stun_binding_request);
  EXPECT_EQ(stun.transaction_id.length(), 16);
  EXPECT_EQ(s(stun.change_request), std::string(4, '\0'));

  // A run armed earlier with method 0: four zero bytes over UDP once, no
  // more runs; nothing at all inside a TCP stream.
  t.keepalive_method = 0;
  t.keepalive_timer.clear();
  send_keep_alive(t.name);
  ASSERT_EQ(keep_alives.size(), 3u);
  EXPECT_EQ(keep_alives[2].payload, std::string(4, '\0'));
  EXPECT_FALSE(t.keepalive_timer.pending());
  t.flow_transport = transport_type(transport_type::tcp);
  send_keep_alive(t.name);
  EXPECT_EQ(keep_alives.size(), 3u);
  EXPECT_FALSE(t.keepalive_timer.pending());

  // No socket: logged, tried again after the interval.
  t.flow_socket.clear();
  t.keepalive_method = 3;
  send_keep_alive(t.name);
  EXPECT_EQ(keep_alives.size(), 3u);
  EXPECT_TRUE(logged("Cannot send keep alive on trunk Provider because socket is not clear"));
  EXPECT_TRUE(t.keepalive_timer.pending());
  send_keep_alive(str("no such trunk"));

  // The registrar's firewall option: CR LF every 10 s and a Proxy-Require.
  trunk& f = scope.make("8");
  check_nortel_firewall(f, response(f, "200 OK", "k: path,  com.nortelnetworks.firewall \r\n"));
  EXPECT_EQ(f.nortel_firewall, 1);
  EXPECT_EQ(f.keepalive_method, 3);
  EXPECT_EQ(f.keepalive_interval, 10);
  send_trunk_register(f);
  auto const require = sent.back().get_other_headers(str("Proxy-Require"), str(), 0, ',');
  ASSERT_EQ(require.size(), 1u);
  EXPECT_EQ(s(require[0]), "com.nortelnetworks.firewall");
}

TEST(trunk_metrics, reports) {
  registration_metrics m;
  // Nothing outstanding: not counted.
  EXPECT_TRUE(metrics_on_response(m, 200, 3600).empty());
  EXPECT_EQ(m.successes, 0);

  metrics_request_sent(m, str("sip.example.test"));
  EXPECT_EQ(s(metrics_on_response(m, 200, 3600)),
            "x-RegData: RPN=sip.example.test\r\nx-RegMetrics: RRD=0 RRS=200\r\n");
  EXPECT_TRUE(metrics_on_response(m, 200, 3600).empty());  // a second final response

  // Short grants: the first starts the interval, the interim report comes
  // once 300 s have passed and holds everything since.
  registration_metrics n;
  metrics_request_sent(n, str("reg"));
  EXPECT_TRUE(metrics_on_response(n, 200, 60).empty());
  metrics_request_sent(n, str("reg"));
  advance_monotonic_clock_for_tests(ms_to_ns(3));
  EXPECT_TRUE(metrics_on_response(n, 408, 0).empty());
  metrics_request_sent(n, str("reg"));
  EXPECT_TRUE(metrics_on_response(n, 401, 0).empty());
  EXPECT_EQ(n.failures, 2);
  EXPECT_EQ(n.timeouts, 1);
  EXPECT_EQ(n.auth_failures, 1);
  metrics_request_sent(n, str("reg"));
  advance_monotonic_clock_for_tests(ms_to_ns(300 * 1000));
  std::string const interim = s(metrics_on_response(n, 200, 60));
  EXPECT_EQ(interim.substr(0, interim.find("RMD=")), "x-RegData: RPN=reg\r\nx-RegIntMetrics: ");
  EXPECT_NE(interim.find(" RSC=2 RFC=2 RFT=1 RFU=1 RDU=0\r\n"), std::string::npos) << interim;
  EXPECT_EQ(n.successes, 0);
  EXPECT_EQ(n.failures, 0);

  // The mean delay rounds half up: (3 + 4) / 2 = 3.5 -> 4.
  registration_metrics r;
  r.delay_sum = 7;
  r.delay_count = 2;
  r.successes = 2;
  EXPECT_NE(s(metrics_report(r, 0)).find("RMD=4 RSC=2 RDU=0"), std::string::npos);
  r.delay_count = 0;
  EXPECT_NE(s(metrics_report(r, 0)).find("RMD=0 "), std::string::npos);
}

}  // namespace
}  // namespace vantrel
