// Response dispatch to legs and trunks, legs signalled through the control
// protocol, NTLM markers, and challenges answered with credentials.
#include "sip/transport/response_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/log.h"
#include "sip/transport/matching.h"
#include "tests/sip/transport/transaction_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transactions;
using testing_config::logged;

std::vector<std::string>& trunk_calls() {
  static std::vector<std::string> calls;
  return calls;
}

TEST(response_dispatch, legs_and_trunks) {
  transaction_scope scope;
  testing_config::start_log_capture();
  struct row {
    char const* method;
    int code;
    int connected;
    bool ends;
  } const rows[] = {
      {"INVITE", 100, 0, false},  // never reaches the leg
      {"INVITE", 180, 0, false}, {"INVITE", 486, 0, true},  {"INVITE", 486, 1, false},
      {"BYE", 200, 1, true},     {"BYE", 481, 1, true},     {"BYE", 100, 1, false},
      {"INFO", 500, 1, false},
  };
  for (row const& r : rows) {
    recorded_control_events().clear();
    int const leg = take_recorded_leg(str("rd-1"), str("lt"), str());
    recorded_legs()[leg].connected = r.connected;
    recorded_legs()[leg].domain = 3;
    recorded_legs()[leg].disconnect_reason = "busy";
    recorded_legs()[leg].quality_report = "VQ";
    sip_message response = received_response(r.code, "Why", request(r.method, "rd-1"));
    response.cseq_method = r.method;
    response.vias.push_back(str("SIP/2.0/UDP 192.0.2.1"));
    response.port_index = leg;
    travel_backward(response);
    std::string const what = std::string(r.method) + " " + std::to_string(r.code);
    EXPECT_EQ(recorded_legs()[leg].in_use, r.ends ? 0 : 1) << what;
    if (r.ends) {
      ASSERT_EQ(recorded_control_events().size(), 1u) << what;
      EXPECT_EQ(s(recorded_control_events()[0]), "hangup 0 busy VQ") << what;
    } else {
      EXPECT_EQ(recorded_legs()[leg].responses.size(), r.code == 100 ? 0u : 1u) << what;
      EXPECT_EQ(response.domain, r.code == 100 ? 0 : 3) << what;
      release_recorded_leg(leg);
    }
  }
  EXPECT_TRUE(logged("INVITE Response 486 Why: Terminate rd-1"));
  EXPECT_TRUE(logged("BYE Response: Terminate rd-1"));

  // A REGISTER response of a trunk's Call-ID goes only to the trunk.
  registrar_hooks trunks;
  trunks.find_from_index = [](str const& call_id) { return call_id == "reg-1" ? str("t1") : str(); };
  trunks.trunk_register_response = [](str const& trunk, sip_message& m) {
    trunk_calls().push_back("trunk " + s(trunk) + " " + std::to_string(m.code));
  };
  trunks.lync_register_responses = [](sip_message& m) {
    trunk_calls().push_back("lync " + std::to_string(m.code));
  };
  registrar_hook.install(trunks);
  for (char const* id : {"reg-1", "reg-2"}) {
    int const leg = take_recorded_leg(str(id), str("lt"), str());
    sip_message response = received_response(200, "OK", request("REGISTER", id));
    response.vias.push_back(str("SIP/2.0/UDP 192.0.2.1"));
    response.port_index = leg;
    travel_backward(response);
    EXPECT_EQ(recorded_legs()[leg].responses.size(), std::string(id) == "reg-1" ? 0u : 1u) << id;
  }
  EXPECT_EQ(trunk_calls(), (std::vector<std::string>{"trunk t1 200", "lync 200"}));
}

TEST(response_dispatch, legs_signalled_through_the_control_protocol) {
  transaction_scope scope;
  int const leg = take_recorded_leg(str("cp-1"), str("lt"), str());
  recorded_legs()[leg].control_signalled = 1;
  sip_message response(180, str("Ringing"), received_request("INVITE", "cp-1", 1));
  response.port_index = leg;
  send_packet(response);
  EXPECT_EQ(pending_packets_size(), 0);
  ASSERT_EQ(recorded_control_events().size(), 1u);
  EXPECT_EQ(s(recorded_control_events()[0]).rfind("sip_response SIP/2.0 180 Ringing\r\n", 0), 0u);
  EXPECT_NE(recorded_legs()[leg].media_port, 0);  // media ports allocated first

  sip_message bye = request("BYE", "cp-1");
  bye.port_index = leg;
  send_packet(bye);
  ASSERT_EQ(recorded_control_events().size(), 2u);
  EXPECT_EQ(s(recorded_control_events()[1]).rfind("sip_response BYE ", 0), 0u);
  EXPECT_EQ(pending_packets_size(), 1);  // and routed as usual
  EXPECT_EQ(trecord().sent.size(), 1u);
}

TEST(response_dispatch, ntlm_marker_without_client_stays) {
  transaction_scope scope;
  registrar_hooks lync;
  lync.is_lync_client = [](str const& name) { return name == "client-a" ? 1 : 0; };
  lync.ntlm_sign_message = [](sip_message& m, str const& client) {
    m.add_other_header(str("Authorization"), str("NTLM signed-for-") + client);
  };
  registrar_hook.install(lync);
  sip_message other = request("MESSAGE", "nt-1");
  other.add_other_header(str("Authorization"), str("NTLM nobody"));
  send_packet(other);
  EXPECT_EQ(s(pending_packets()[-1].sent.get_other_header(str("Authorization"), str())),
            "NTLM nobody");
  sip_message mine = request("MESSAGE", "nt-2");
  mine.add_other_header(str("Authorization"), str("NTLM client-a"));
  mine.auth_attempts = 3;
  send_packet(mine);
  EXPECT_EQ(s(pending_packets()[-2].sent.get_other_header(str("Authorization"), str())),
            "NTLM signed-for-client-a");
  EXPECT_EQ(pending_packets()[-2].sent.auth_attempts, 0);
}

std::vector<std::string>& challenges_seen() {
  static std::vector<std::string> seen;
  return seen;
}

TEST(response_dispatch, challenges_answered_once) {
  transaction_scope scope;
  testing_config::start_log_capture();
  challenges_seen().clear();
  registrar_hooks digest;
  digest.answer_challenge = [](sip_message const& response, sip_message& request,
                               str const& user, str const& password, int) {
    for (char const* name : {"WWW-Authenticate", "Proxy-Authenticate"})
      for (auto const& h : response.find_other_headers(str(name), str()))
        challenges_seen().push_back(s(h.value));
    request.add_other_header(str("Authorization"),
                             str("Digest username=\"") + user + "\",response=\"" + password + "\"");
    return 1;
  };
  registrar_hook.install(digest);
  new_dialog_cseq(str("ch-1"), str("ft"));
  sip_message invite = request("INVITE", "ch-1");
  invite.auth_user = "alice";
  invite.auth_password = "secret";
  invite.destinations = "udp 192.0.2.1 5060";
  send_packet(invite);
  sip_message const sent = pending_packets()[-1].sent;

  sip_message challenge = received_response(401, "Unauthorized", sent);
  challenge.to.set_tag(str("challenger"));
  challenge.add_other_header(str("WWW-Authenticate"), str("Digest realm=\"r\",nonce=\"n1\""));
  challenge.add_other_header(str("Proxy-Authenticate"), str("Digest realm=\"p\",nonce=\"n2\""));
  EXPECT_EQ(message_repetition(challenge, str("udp")), 1);  // answered, dropped
  EXPECT_TRUE(logged("Answer challenge with username alice"));
  EXPECT_EQ(challenges_seen(),
            (std::vector<std::string>{"Digest realm=\"r\",nonce=\"n1\"", "Digest realm=\"p\",nonce=\"n2\""}));
  // The ACK (the INVITE's CSeq and branch, the challenger's tag), then the
  // INVITE again with credentials and the next CSeq, both to the
  // destination that challenged.
  ASSERT_EQ(pending_packets().count(-2), 1u);
  ASSERT_EQ(pending_packets().count(-3), 1u);
  sip_message const& ack = pending_packets()[-2].sent;
  EXPECT_EQ(s(ack.method), "ACK");
  EXPECT_EQ(ack.cseq, sent.cseq);
  EXPECT_EQ(s(ack.branch), s(sent.branch));
  EXPECT_EQ(s(ack.to.tag()), "challenger");
  sip_message const& again = pending_packets()[-3].sent;
  EXPECT_EQ(s(again.method), "INVITE");
  EXPECT_EQ(again.cseq, sent.cseq + 1);
  EXPECT_NE(s(again.branch), s(sent.branch));
  EXPECT_EQ(s(again.get_other_header(str("Authorization"), str())),
            "Digest username=\"alice\",response=\"secret\"");
  EXPECT_EQ(again.vias.size(), 1u);
  EXPECT_EQ(pending_packets()[-3].destination, ip_port(parse_ip_adr("192.0.2.1"), 5060));
  EXPECT_EQ(pending_packets()[-1].answered, 1);

  // A second challenge to the new INVITE goes on to dispatch.
  sip_message second = received_response(401, "Unauthorized", again);
  second.add_other_header(str("WWW-Authenticate"), str("Digest realm=\"r\",nonce=\"n3\""));
  EXPECT_EQ(message_repetition(second, str("udp")), 0);
  // A 407 to a REGISTER without user goes on untouched.
  send_packet(request("REGISTER", "ch-2"));
  sip_message const reg = pending_packets().begin()->second.sent;
  sip_message proxy = received_response(407, "Proxy Authentication Required", reg);
  proxy.add_other_header(str("Proxy-Authenticate"), str("Digest realm=\"p\",nonce=\"n4\""));
  EXPECT_EQ(message_repetition(proxy, str("udp")), 0);
  EXPECT_EQ(challenges_seen().size(), 2u);
}

}  // namespace
}  // namespace vantrel
