// The TLS engine against itself: every suite under SSL 3.0 and TLS 1.0,
// resumption, client certificates, and the refusals of bad peers.

#include <gtest/gtest.h>

#include "tests/crypto/tls_test_support.h"

using namespace vantrel;
using namespace tls_test;

namespace {

class tls_engine : public ::testing::Test {
 protected:
  void SetUp() override { set_up_store(); }
};

void start(tls& client, char const* host = "www.example.test") {
  client.set_server_name(host);
  client.set_description("client");
  client.start_client();
}

struct suite_case {
  char const* name;
  char const* suite;
  int minor;
};

}  // namespace

TEST_F(tls_engine, every_suite_and_version_exchanges_data) {
  suite_case const cases[] = {
      {"RC4-MD5 SSL3", "0004", 0}, {"RC4-SHA SSL3", "0005", 0}, {"AES128 SSL3", "002f", 0},
      {"AES256 SSL3", "0035", 0},  {"RC4-MD5 TLS1", "0004", 1}, {"RC4-SHA TLS1", "0005", 1},
      {"AES128 TLS1", "002f", 1},  {"AES256 TLS1", "0035", 1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    tls client, server;
    client.set_client_version(c.minor);
    client.set_client_suites(hex(c.suite));
    start(client);
    str big(static_cast<unsigned char>('x'), 40000);
    pump_result r = pump(client, server, str("hello server"), big);
    ASSERT_TRUE(client.handshake_complete());
    ASSERT_TRUE(server.handshake_complete());
    EXPECT_EQ(to_hex(server.get_cipher_suite()), c.suite);
    EXPECT_EQ(server.get_version()[1], c.minor);
    EXPECT_EQ(client.get_server_info(), str("www.example.test"));
    EXPECT_EQ(r.server_received, str("hello server"));
    EXPECT_EQ(r.client_received, big);
    EXPECT_FALSE(client.alerted());
    EXPECT_FALSE(server.alerted());
  }
}

TEST_F(tls_engine, large_write_is_cut_into_full_records) {
  tls client, server;
  client.set_client_version(tls_1_0);
  client.set_client_suites(hex("0004"));  // RC4-MD5: the record shows the plaintext length
  start(client);
  pump(client, server);
  ASSERT_TRUE(server.handshake_complete());
  auto recs = records(server.write(str(static_cast<unsigned char>('y'), 40000)));
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].second.length(), 16384 + 16);
  EXPECT_EQ(recs[1].second.length(), 16384 + 16);
  EXPECT_EQ(recs[2].second.length(), 7232 + 16);
  EXPECT_TRUE(server.write(str()).empty());
}

TEST_F(tls_engine, record_split_over_reads_and_records_joined_in_one_read) {
  tls client, server;
  start(client);
  pump(client, server);
  ASSERT_TRUE(client.handshake_complete());
  str first = client.write(str("first"));
  str two = first + client.write(str("second"));
  // Four bytes are kept until the rest arrives; a record is taken when its
  // last byte is there.
  EXPECT_TRUE(server.read(two.leftstr(4)).empty());
  EXPECT_TRUE(server.read(two.midstr(4, first.length() - 5)).empty());
  EXPECT_EQ(server.read(two.midstr(first.length() - 1, 1)), str("first"));
  EXPECT_EQ(server.read(two.midstr(first.length())), str("second"));
  // Two records in one read come out in order.
  str a = client.write(str("a"));
  str b = client.write(str("b"));
  EXPECT_EQ(server.read(a + b), str("ab"));
}

TEST_F(tls_engine, session_is_resumed_with_the_abbreviated_handshake) {
  tls first_client, first_server;
  first_server.enable_session(true);
  start(first_client);
  pump(first_client, first_server);
  ASSERT_TRUE(first_client.handshake_complete());
  ASSERT_EQ(first_client.get_session_id().length(), 32);
  EXPECT_GE(sessions_size(), 1);

  tls client, server;
  server.enable_session(true);
  client.resume_from(first_client);
  start(client);
  str hello = client.write(str());
  server.read(hello);
  // ServerHello, ChangeCipherSpec and Finished leave in one flight.
  auto flight = records(server.write(str()));
  ASSERT_EQ(flight.size(), 3u);
  EXPECT_EQ(flight[0].first, 22);
  EXPECT_EQ(flight[1].first, 20);
  EXPECT_EQ(flight[2].first, 22);
  tls_internal::output(server).clear();
  // Replay the flight through the pump from the client's side.
  tls client2, server2;
  server2.enable_session(true);
  client2.resume_from(first_client);
  start(client2);
  pump_result r = pump(client2, server2, str("again"));
  EXPECT_TRUE(client2.handshake_complete());
  EXPECT_TRUE(client2.resumed());
  EXPECT_TRUE(server2.resumed());
  EXPECT_EQ(client2.get_session_id(), first_client.get_session_id());
  EXPECT_EQ(r.server_received, str("again"));

  // Without sessions on the server the id is not taken: a full handshake.
  tls client3, server3;
  client3.resume_from(first_client);
  start(client3);
  pump(client3, server3);
  EXPECT_TRUE(client3.handshake_complete());
  EXPECT_FALSE(client3.resumed());
  EXPECT_TRUE(client3.get_session_id().empty());
}

TEST_F(tls_engine, session_lifetime_shrinks_as_the_cache_grows) {
  for (str const& id : {str("a"), str("b"), str("c")}) session_delete(id);
  int before = sessions_size();
  mutex_guard guard(tls_sessions_mutex, "test", __LINE__);
  EXPECT_EQ(get_session_duration(), 12000 / (before + 10) + 5);
}

TEST_F(tls_engine, client_certificate_is_taken_only_with_a_good_certificate_verify) {
  // The client presents the default certificate: make it the v1 fixture,
  // issued by the test root.
  ASSERT_FALSE(
      certificate_store::import("default", "", load("v1.pem"), load("v1_key.pem")).empty());
  certificate root;
  ASSERT_EQ(certificate_from_pem(root, str("default"), load("root.pem"), str()), 1);
  tls::set_distinguished_names({root.get_subject()});

  for (bool tamper : {false, true}) {
    SCOPED_TRACE(tamper ? "tampered" : "good");
    tls client, server;
    server.request_client_certificate(true);
    start(client);
    str to_server = client.write(str());
    server.read(to_server);
    client.read(server.write(str()));
    str flight = client.write(str());
    if (tamper) {
      // Flip a byte of the CertificateVerify signature (still in clear).
      int pos = 0;
      while (pos + 5 < flight.length()) {
        int length = (flight[pos + 3] << 8) | flight[pos + 4];
        if (flight[pos] == 22 && flight[pos + 5] == 15) {
          str patched = flight.leftstr(pos + 20);
          patched += static_cast<char>(flight[pos + 20] ^ 1);
          flight = patched + flight.midstr(pos + 21);
          break;
        }
        pos += 5 + length;
      }
    }
    server.read(flight);
    client.read(server.write(str()));
    if (tamper) {
      EXPECT_TRUE(server.alerted());
      EXPECT_TRUE(server.get_client_info().empty());
      EXPECT_EQ(client.received_alert(), tls_decrypt_error);
      EXPECT_FALSE(client.handshake_complete());
    } else {
      EXPECT_TRUE(server.handshake_complete());
      EXPECT_EQ(server.get_client_info(), str("v1.example.test"));
    }
  }
  tls::set_distinguished_names({});
  certificate_store::remove("default", "");
}

// A client certificate the store cannot verify is ignored and the
// handshake goes on, but the server keeps it for its owner's report.
TEST_F(tls_engine, server_keeps_an_unverifiable_client_certificate_for_the_report) {
  log_catcher log;
  // The client presents a certificate of a root the store does not trust.
  ASSERT_FALSE(certificate_store::import("default", "", load("server_other.pem"),
                                         load("server_key.pem"))
                   .empty());
  certificate other_root;
  ASSERT_EQ(certificate_from_pem(other_root, str("default"), load("other_root.pem"), str()), 1);
  tls::set_distinguished_names({other_root.get_subject()});
  tls client, server;
  server.request_client_certificate(true);
  start(client);
  pump_result const r = pump(client, server, str("hello"));
  EXPECT_TRUE(server.handshake_complete());
  EXPECT_FALSE(server.alerted());
  EXPECT_EQ(r.server_received, str("hello"));
  EXPECT_TRUE(server.get_client_info().empty());
  EXPECT_TRUE(log.has("Client certificate was present, but could not be verified"));
  ASSERT_TRUE(server.certificate_rejected());
  str_list const names = certificate(str("default"), server.get_rejected_certificate()).get_domain();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), str("www.example.test"));
  tls::set_distinguished_names({});
  certificate_store::remove("default", "");
}

TEST_F(tls_engine, client_refuses_wrong_name_and_untrusted_chain) {
  log_catcher log;
  {
    tls client, server;
    start(client, "other.example.test");
    pump(client, server);
    EXPECT_TRUE(client.alerted());
    EXPECT_EQ(server.received_alert(), tls_certificate_unknown);
    EXPECT_TRUE(log.has("could not be verified against"));
    // The refused certificate is kept for the report, with its names.
    ASSERT_TRUE(client.certificate_rejected());
    EXPECT_FALSE(certificate(str("default"), client.get_rejected_certificate()).get_domain().empty());
  }
  {
    // A server whose only certificate is signed by an unknown root.
    (void)certificate_store::import("domain", "untrusted.example.test", load("server_other.pem"),
                                    load("server_key.pem"));
    tls client, server;
    start(client, "untrusted.example.test");
    pump(client, server);
    EXPECT_TRUE(client.alerted());
    EXPECT_EQ(server.received_alert(), tls_certificate_unknown);
    EXPECT_TRUE(log.has("Certificate for Vantrel Other Root not available"));
    ASSERT_TRUE(client.certificate_rejected());
    str_list const names = certificate(str("default"), client.get_rejected_certificate()).get_domain();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), str("www.example.test"));
  }
  {
    // Without verification the same chain is accepted under its first name.
    tls client, server;
    client.verify_certs(false);
    start(client, "untrusted.example.test");
    pump(client, server);
    EXPECT_TRUE(client.handshake_complete());
    EXPECT_EQ(client.get_server_info(), str("www.example.test"));
  }
}

TEST_F(tls_engine, server_name_selects_the_domain_certificate) {
  tls client, server;
  client.verify_certs(false);
  start(client, "www.example.test");
  pump(client, server);
  EXPECT_EQ(tls_internal::certificate_domain(server), str("www.example.test"));
  tls client2, server2;
  client2.verify_certs(false);
  start(client2, "nobody.example.test");
  pump(client2, server2);
  EXPECT_TRUE(tls_internal::certificate_domain(server2).empty());
  EXPECT_EQ(client2.get_server_info(), str("100000000001"));  // the default certificate
}

// ---- refusals ------------------------------------------------------------------

namespace {

// A server that has read the ClientHello of a fresh client.
struct after_hello {
  tls client, server;
  after_hello() {
    client.set_client_version(tls_1_0);
    start(client);
    server.read(client.write(str()));
    server.write(str());
  }
};

}  // namespace

TEST_F(tls_engine, out_of_place_records_end_the_connection) {
  struct bad_case {
    char const* name;
    char const* record;
    int alert;
  };
  bad_case const cases[] = {
      {"early ChangeCipherSpec", "140301000101", tls_unexpected_message},
      {"application data before Finished", "1703010003616263", tls_unexpected_message},
      {"second ClientHello in the middle", "1603010006010000020301", tls_unexpected_message},
      {"oversized record", "17030148010000", tls_record_overflow},
      {"unknown record type", "63030100020000", tls_unexpected_message},
      {"ServerHelloDone sent to a server", "16030100040e000000", tls_unexpected_message},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    after_hello h;
    EXPECT_TRUE(h.server.read(hex(c.record)).empty());
    EXPECT_TRUE(h.server.alerted());
    EXPECT_EQ(h.server.write(str("late data")), alert_record(2, c.alert));
    // Nothing more is processed after the fatal alert.
    EXPECT_TRUE(h.server.read(hex("1703010003616263")).empty());
    EXPECT_TRUE(h.server.write(str()).empty());
  }
}

TEST_F(tls_engine, client_hello_versions_and_suites) {
  struct hello_case {
    char const* name;
    char const* version;
    char const* suites;
    int alert;           // -1: accepted
    char const* answer;  // version of the ServerHello
  };
  hello_case const cases[] = {
      {"TLS 1.1 is answered with TLS 1.0", "0302", "002f", -1, "0301"},
      {"SSL 3.0", "0300", "0035", -1, "0300"},
      {"SSL 2.0 is refused", "0200", "002f", tls_protocol_version, ""},
      {"no common suite", "0301", "000a0009", tls_handshake_failure, ""},
      {"TLS 1.2 and later get TLS 1.2", "0304", "c02f", -1, "0303"},
      {"no RC4 in TLS 1.2", "0303", "0005", tls_handshake_failure, ""},
      {"no ECDHE below TLS 1.2", "0301", "c02f", tls_handshake_failure, ""},
      // RFC 7507: the fallback signal of a client that tried higher.
      {"fallback below 1.2", "0301", "002f5600", tls_inappropriate_fallback, ""},
      {"fallback signal at 1.2", "0303", "002f5600", -1, "0303"},
      // Below the lowest version accepted (1.0 for this case and on).
      {"SSL 3.0 below the lowest", "0300", "002f", tls_protocol_version, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    str suites = hex(c.suites);
    str body = hex(c.version) + str('\x11', 32) + str("\x00", 1) +
               hex(suites.length() == 2 ? "0002" : "0004") + suites + hex("0100");
    str message = str("\x01\x00\x00\x00", 4) + body;
    message.set_char(3, body.length());
    str record = hex("16030100") + str(static_cast<unsigned char>(message.length()), 1) + message;
    tls server;
    if (std::string(c.name) == "SSL 3.0 below the lowest") server.set_lowest_version(tls_1_0);
    server.read(record);
    str out = server.write(str());
    if (c.alert < 0) {
      ASSERT_FALSE(server.alerted());
      auto recs = records(out);
      ASSERT_FALSE(recs.empty());
      EXPECT_EQ(to_hex(recs[0].second.midstr(4, 2)), c.answer);
    } else {
      EXPECT_EQ(records(out).size(), 1u);
      EXPECT_EQ(to_hex(records(out)[0].second), to_hex(alert_record(2, c.alert).midstr(5)));
    }
  }
}

// A TLS 1.2 server refuses a client that offers only 1.0; a client whose
// lowest version is 1.2 refuses a server that answers 1.0.
TEST_F(tls_engine, lowest_version_refuses_older_peers) {
  {
    tls client, server;
    client.set_client_version(tls_1_0);
    server.set_lowest_version(tls_1_2);
    start(client);
    pump(client, server);
    EXPECT_TRUE(server.alerted());
    EXPECT_EQ(client.received_alert(), tls_protocol_version);
  }
  {
    tls client;
    client.set_lowest_version(tls_1_2);
    start(client);
    client.write(str());
    str body = hex("0301") + str('\x22', 32) + hex("00") + hex("002f") + hex("00");
    str message = hex("020000") + str(static_cast<unsigned char>(body.length()), 1) + body;
    client.read(hex("16030100") + str(static_cast<unsigned char>(message.length()), 1) + message);
    EXPECT_TRUE(client.alerted());
    EXPECT_EQ(client.write(str()), alert_record(2, tls_protocol_version));
  }
}

// Below TLS 1.2 the client's order decides; in TLS 1.2 the server's
// (forward secrecy and AEAD first).
TEST_F(tls_engine, suite_order_by_version) {
  {
    tls client, server;
    client.set_client_version(tls_1_0);
    client.set_client_suites(hex("0005002f"));
    start(client);
    pump(client, server);
    EXPECT_EQ(to_hex(server.get_cipher_suite()), "0005");
  }
  {
    tls client, server;
    client.set_client_suites(hex("002fc014c030c02f"));
    start(client);
    pump(client, server);
    EXPECT_EQ(to_hex(server.get_cipher_suite()), "c02f");
    EXPECT_EQ(server.describe(), str("TLS 1.2 TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"));
  }
}

TEST_F(tls_engine, client_refuses_a_suite_it_did_not_offer) {
  tls client;
  client.set_client_suites(hex("002f"));
  start(client);
  client.write(str());
  // A ServerHello naming AES256-SHA.
  str body = hex("0301") + str('\x22', 32) + hex("00") + hex("0035") + hex("00");
  str message = hex("020000") + str(static_cast<unsigned char>(body.length()), 1) + body;
  str record = hex("16030100") + str(static_cast<unsigned char>(message.length()), 1) + message;
  client.read(record);
  EXPECT_TRUE(client.alerted());
  EXPECT_EQ(client.write(str()), alert_record(2, tls_illegal_parameter));
}

TEST_F(tls_engine, bad_finished_sends_only_decrypt_error) {
  tls client, server;
  client.set_client_version(tls_1_0);
  start(client);
  server.read(client.write(str()));
  client.read(server.write(str()));
  str flight = client.write(str());
  // The server's transcript no longer matches the client's.
  tls_internal::handshake_messages(server) += str("x");
  server.read(flight);
  EXPECT_TRUE(server.alerted());
  EXPECT_EQ(server.write(str("data")), alert_record(2, tls_decrypt_error));
}

TEST_F(tls_engine, damaged_records_after_the_handshake_give_bad_record_mac) {
  struct damage {
    char const* name;
    int flip;  // byte of the fragment to flip, -1 none
    int cut;   // bytes to keep of the fragment, -1 all
  };
  damage const cases[] = {
      {"flipped MAC byte", 20, -1}, {"truncated fragment", -1, 5}, {"flipped padding", 31, -1}};
  for (auto const& d : cases) {
    SCOPED_TRACE(d.name);
    tls client, server;
    client.set_client_version(tls_1_0);
    client.set_client_suites(hex("002f"));
    start(client);
    pump(client, server);
    ASSERT_TRUE(server.handshake_complete());
    str record = client.write(str("A"));  // one 32-byte fragment
    ASSERT_EQ(record.length(), 5 + 32);
    str fragment = record.midstr(5);
    if (d.flip >= 0) fragment.set_char(d.flip, fragment[d.flip] ^ 0x40);
    if (d.cut >= 0) fragment = fragment.leftstr(d.cut);
    str damaged = record.leftstr(3) + str(static_cast<unsigned char>(0), 1) +
                  str(static_cast<unsigned char>(fragment.length()), 1) + fragment;
    EXPECT_TRUE(server.read(damaged).empty());
    EXPECT_TRUE(server.alerted());
    client.read(server.write(str()));
    EXPECT_EQ(client.received_alert(), tls_bad_record_mac);
    EXPECT_TRUE(client.alerted());
  }
}

// Application data is decrypted straight into what `read` returns: the
// records before a damaged one in the same read are delivered, the damaged
// one and everything after it are not, for a block and a stream cipher.
TEST_F(tls_engine, records_before_a_damaged_one_are_delivered) {
  struct suite_version {
    char const* suite;
    int minor;
  };
  for (auto [suite, minor] : {suite_version{"002f", 1}, suite_version{"0005", 1},
                              suite_version{"002f", 3}, suite_version{"c02f", 3},
                              suite_version{"c030", 3}, suite_version{"cca8", 3}}) {
    SCOPED_TRACE(std::string(suite) + " " + std::to_string(minor));
    tls client, server;
    client.set_client_version(minor);
    client.set_client_suites(hex(suite));
    start(client);
    pump(client, server);
    ASSERT_TRUE(server.handshake_complete());
    str big(static_cast<unsigned char>('z'), 20000);  // two records
    str good = client.write(str("one"));
    good += client.write(big);
    str bad = client.write(str("two"));
    bad.set_char(bad.length() - 1, bad[bad.length() - 1] ^ 1);
    str after = client.write(str("three"));
    EXPECT_EQ(server.read(good + bad + after), str("one") + big);
    EXPECT_TRUE(server.alerted());
    EXPECT_TRUE(server.read(client.write(str("four"))).empty());
    client.read(server.write(str()));
    EXPECT_EQ(client.received_alert(), tls_bad_record_mac);
  }
}

TEST_F(tls_engine, close_notify_is_answered_once) {
  tls client, server;
  start(client);
  pump(client, server);
  client.send_alert(tls_close_notify, 1);
  str close = client.write(str());
  server.read(close);
  EXPECT_FALSE(server.alerted());
  EXPECT_EQ(records(server.write(str())).size(), 1u);
  client.send_alert(tls_close_notify, 1);
  server.read(client.write(str()));
  EXPECT_TRUE(server.write(str()).empty());
}

TEST_F(tls_engine, no_secret_reaches_the_log) {
  log_catcher log;  // sees every line, traces included
  tls client, server;
  start(client);
  pump(client, server, str("secret data"));
  ASSERT_TRUE(server.handshake_complete());
  auto& p = tls_internal::parameters(server);
  std::vector<std::string> secrets = {to_hex(p.master_secret), to_hex(p.client_random),
                                      to_hex(p.server_random), to_hex(p.client_write_mac_secret),
                                      to_hex(p.server_write_mac_secret)};
  ASSERT_GT(log.lines().size(), 10u);
  for (auto const& line : log.lines()) {
    for (auto const& secret : secrets) {
      if (secret.empty()) continue;  // no MAC secrets with AES-GCM
      EXPECT_EQ(line.find(secret.substr(0, 16)), std::string::npos) << line;
    }
  }
}

TEST_F(tls_engine, certificate_request_carries_the_ca_names) {
  // The handshake messages of the server's first flight, by type.
  auto flight_types = [](tls& server, std::vector<int>& types, int minor = tls_1_0) {
    tls client;
    client.set_client_version(minor);
    start(client);
    server.read(client.write(str()));
    str request;
    for (auto const& [type, fragment] : records(server.write(str()))) {
      if (type != 22) continue;
      types.push_back(fragment[0]);
      if (fragment[0] == 13) request = fragment.midstr(4);
    }
    return request;
  };
  tls::set_distinguished_names({});
  {
    tls server;
    server.request_client_certificate(true);
    std::vector<int> types;
    EXPECT_TRUE(flight_types(server, types).empty());
    EXPECT_EQ(types, (std::vector<int>{2, 11, 14}));
  }
  tls::set_distinguished_names({str('\x41', 100)});
  {
    tls server;
    server.request_client_certificate(true);
    std::vector<int> types;
    str request = flight_types(server, types);
    EXPECT_EQ(types, (std::vector<int>{2, 11, 13, 14}));
    EXPECT_EQ(to_hex(request.leftstr(8)), "0101006800663064");
    EXPECT_EQ(request.length(), 4 + 104);
  }
  {
    // TLS 1.2: the ECDHE parameters, and the signature schemes ahead of the
    // CA names.
    tls server;
    server.request_client_certificate(true);
    std::vector<int> types;
    str request = flight_types(server, types, tls_1_2);
    EXPECT_EQ(types, (std::vector<int>{2, 11, 12, 13, 14}));
    EXPECT_EQ(to_hex(request.leftstr(18)), "0101000804010804050102010068" "00663064");
  }
  tls::set_distinguished_names({});
}
