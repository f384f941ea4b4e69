// Answers sent at once without a transaction: over UDP to the top Via's
// received/sent-by address and rport/sent-by port (read back from a real
// socket on 127.0.0.1), on the connection the request came on, and the
// cases left to the transaction path untouched.
#include "sip/transport/direct_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sip/transport/pending_packets.h"
#include "tests/sip/transport/transaction_test_util.h"
#include "tests/sip/transport/udp_phone.h"

namespace vantrel {
namespace {

using namespace testing_transactions;

struct answer_scope : transaction_scope {
  answer_scope() { set_setting_defaults(); }
  std::string received() { return phone.received(); }
  udp_phone phone;
};

sip_message answer_to(char const* via, char const* socket, char const* method = "REGISTER") {
  sip_message request = received_request(method, "da-1", 4);
  request.vias.clear();
  request.vias.push_back(str(via));
  request.vias.push_back(str("SIP/2.0/UDP 192.0.2.50:5060;branch=z9hG4bK-below"));
  request.socket = str(socket);
  request.to.set_tag(str("tt"));
  sip_message response(401, str("Authentication Required"), request);
  response.add_other_header(str("WWW-Authenticate"), str("Digest realm=\"r\",nonce=\"n\""));
  return response;
}

std::string replace_port(std::string text, std::string const& port) {
  for (size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, port);
  return text;
}

TEST(direct_answer, udp_goes_to_received_and_rport_as_the_route_steps_choose) {
  answer_scope scope;
  struct row {
    char const* via;  // PORT: the phone's port
    char const* top_sent;  // the top Via as it leaves
  } const rows[] = {
      {"SIP/2.0/UDP 192.0.2.9:5070;branch=z9hG4bK-1;rport=PORT;received=127.0.0.1",
       "SIP/2.0/UDP 192.0.2.9:5070;branch=z9hG4bK-1;rport=PORT;received=127.0.0.1"},
      {"SIP/2.0/UDP 192.0.2.9:PORT;branch=z9hG4bK-2;received=127.0.0.1",
       "SIP/2.0/UDP 192.0.2.9:PORT;branch=z9hG4bK-2;received=127.0.0.1"},
      {"SIP/2.0/UDP 127.0.0.1:PORT;branch=z9hG4bK-3", "SIP/2.0/UDP 127.0.0.1:PORT;branch=z9hG4bK-3"},
      {"SIP/2.0/UDP 127.0.0.1:5999;rport=PORT;branch=z9hG4bK-4",
       "SIP/2.0/UDP 127.0.0.1:5999;rport=PORT;branch=z9hG4bK-4"},
      // The protocol word as the transaction path writes it.
      {"SIP/2.0/udp   127.0.0.1:PORT;branch=z9hG4bK-5", "SIP/2.0/UDP 127.0.0.1:PORT;branch=z9hG4bK-5"},
  };
  for (row const& r : rows) {
    std::string const via = replace_port(r.via, scope.phone.port);
    sip_message response = answer_to(via.c_str(), "udp:77");
    ASSERT_EQ(send_answer_at_once(response), 1) << via;
    std::string const text = scope.received();
    EXPECT_EQ(text.rfind("SIP/2.0 401 Authentication Required\r\nVia: " +
                             replace_port(r.top_sent, scope.phone.port) +
                             "\r\nVia: SIP/2.0/UDP 192.0.2.50:5060;branch=z9hG4bK-below\r\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\r\nTo: <sip:bob@example.test>;tag=tt\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nCall-ID: da-1\r\nCSeq: 4 REGISTER\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nWWW-Authenticate: Digest realm=\"r\",nonce=\"n\"\r\n"),
              std::string::npos)
        << text;
  }
  // Nothing waits for time-outs or repetitions.
  EXPECT_TRUE(pending_packets().empty());
  EXPECT_TRUE(trecord().sent.empty());
}

TEST(direct_answer, a_connection_answer_goes_on_its_connection) {
  answer_scope scope;
  static std::vector<std::string> written;
  written.clear();
  install_entry(transport_hook, &transport_hooks::connection_is_tls,
                +[](str const& name) { return name == "127.0.0.1:40000" ? 0 : -1; });
  install_entry(transport_hook, &transport_hooks::connection_send, +[](str const& name, str const& text) {
    written.push_back(s(name) + "|" + s(text));
    return 1;
  });
  sip_message response =
      answer_to("SIP/2.0/TCP 192.0.2.9:5070;branch=z9hG4bK-t;rport=40000;received=127.0.0.1",
                "127.0.0.1:40000");
  ASSERT_EQ(send_answer_at_once(response), 1);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].rfind("127.0.0.1:40000|SIP/2.0 401 Authentication Required\r\nVia: "
                             "SIP/2.0/TCP 192.0.2.9:5070;branch=z9hG4bK-t;rport=40000;"
                             "received=127.0.0.1\r\n",
                             0),
            0u)
      << written[0];
  EXPECT_NE(written[0].find("\r\nContent-Length: 0\r\n\r\n"), std::string::npos);
  EXPECT_TRUE(pending_packets().empty());
  EXPECT_EQ(scope.received(), "");
}

TEST(direct_answer, left_to_the_transaction_path_unchanged) {
  answer_scope scope;
  install_entry(transport_hook, &transport_hooks::connection_is_tls, +[](str const&) { return -1; });
  struct row {
    char const* what;
    char const* via;
    char const* socket;
    char const* method;
    int leg;
  } const rows[] = {
      {"maddr", "SIP/2.0/UDP 127.0.0.1:5060;maddr=224.0.1.75;branch=z9hG4bK-m", "udp:77", "REGISTER", -1},
      {"host name", "SIP/2.0/UDP phone.example:5060;branch=z9hG4bK-h", "udp:77", "REGISTER", -1},
      {"INVITE", "SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-i", "udp:77", "INVITE", -1},
      {"a leg's request", "SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-l", "udp:77", "BYE", 3},
      {"socket gone", "SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-g", "udp:78", "REGISTER", -1},
      {"connection gone", "SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK-c", "127.0.0.1:5060", "REGISTER", -1},
      {"tunnel", "SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-t", "t:127.0.0.1:5060", "REGISTER", -1},
  };
  for (row const& r : rows) {
    sip_message response = answer_to(r.via, r.socket, r.method);
    response.port_index = r.leg;
    EXPECT_EQ(send_answer_at_once(response), 0) << r.what;
    EXPECT_EQ(s(response.vias.front()), r.via) << r.what;
  }
  EXPECT_EQ(scope.received(), "");
}

}  // namespace
}  // namespace vantrel
