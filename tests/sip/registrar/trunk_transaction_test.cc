// A trunk's registration through the real transaction layer (transmissions
// recorded instead of sent): the REGISTER leaves, a qop=auth 401 is
// answered, the 200 reaches the trunk through the response dispatch and
// gives TrunkStatus "200 OK"/"1800 s", the refresh goes to the pinned flow
// with nc=00000002 unchallenged, and a 403 retries 60 s later.
#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "engine_control/queues.h"
#include "sip/registrar/install.h"
#include "sip/registrar/lync_client.h"
#include "sip/registrar/trunk.h"
#include "sip/transport/matching.h"
#include "sip/transport/response_dispatch.h"
#include "tests/sip/transport/transaction_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transactions;
using testing_config::logged;

struct sent_register {
  std::string authorization, destination;
  int64_t at_ms;
  sip_message message;
};

std::vector<sent_register> registers() {
  std::vector<sent_register> out;
  for (auto const& t : trecord().sent)
    if (t.what == "REGISTER")
      out.push_back({s(t.sent.get_other_header(str("Authorization"), str())), t.destination, t.at_ms, t.sent});
  return out;
}

sip_message answer(int code, char const* reason, sip_message const& sent, char const* headers = "") {
  sip_message r = received_response(code, reason, sent);
  r.socket = "udp-socket";
  if (*headers) {
    std::string const text = headers;
    size_t at = 0;
    while (at < text.size()) {
      size_t const end = text.find("\r\n", at);
      r.add_header_line(str(text.substr(at, end - at).c_str()));
      at = end + 2;
    }
  }
  return r;
}

std::string next_status() {
  std::string const text = s(take_event_text());
  size_t const open = text.find("<Message>");
  size_t const minor = text.find("<Minor>");
  if (open == std::string::npos) return "(none)";
  std::string out = text.substr(open + 9, text.find("</Message>") - open - 9);
  if (minor != std::string::npos) out += " | " + text.substr(minor + 7, text.find("</Minor>") - minor - 7);
  return out;
}

TEST(trunk_transactions, register_challenge_refresh_and_retry) {
  testing_config::temp_workdir dir;
  set_setting_defaults();
  testing_config::start_log_capture();
  transaction_scope scope;
  install_sip_registrar_hooks();
  clear_soap_queues();
  srvtrunks().clear();
  trunk_call_ids().clear();
  trunk_lines().clear();
  trunk& t = srvtrunks()[str("5")];
  t.name = "5";
  t.trunk_name = "Provider";
  t.account = "4930555";
  t.username = "4930555";
  t.password = "secret";
  t.registrar = "192.0.2.1";
  t.fraction = "128";
  t.minimum = "10";
  start_trunk_registration(t);

  auto regs = registers();
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].destination, "udp 192.0.2.1:5060");
  EXPECT_TRUE(regs[0].authorization.empty());
  EXPECT_EQ(t.reg_state, 5);

  // 401 with qop=auth: answered once by the transaction layer, and the
  // trunk remembers the challenge.
  sip_message challenge = answer(401, "Unauthorized", regs[0].message,
                                 "WWW-Authenticate: Digest realm=\"prov\",nonce=\"n1\",qop=\"auth\"\r\n");
  EXPECT_EQ(message_repetition(challenge, str("udp")), 1);
  regs = registers();
  ASSERT_EQ(regs.size(), 2u);
  EXPECT_NE(regs[1].authorization.find(",nc=00000001,"), std::string::npos) << regs[1].authorization;
  EXPECT_EQ(s(t.auth.qop), "auth");
  EXPECT_EQ(next_status(), "(none)");

  // The 200 reaches the trunk through the response dispatch.
  sip_message ok = answer(200, "OK", regs[1].message, "Contact: <sip:x@192.0.2.1>;expires=3600\r\n");
  EXPECT_EQ(message_repetition(ok, str("udp")), 0);
  travel_backward(ok);
  EXPECT_EQ(next_status(), "200 OK | 1800 s");
  EXPECT_EQ(t.registered, 1);
  EXPECT_TRUE(t.flow_transport.is_udp());

  // The refresh 1800 s later goes straight to the pinned flow with
  // credentials computed in advance (nc 2).
  run_timers_until(1800 * 1000 + 100);  // before its first retransmission
  regs = registers();
  ASSERT_EQ(regs.size(), 3u);
  EXPECT_GE(regs[2].at_ms, 1800 * 1000);
  EXPECT_EQ(regs[2].destination, "udp 192.0.2.1:5060");
  EXPECT_NE(regs[2].authorization.find(",nc=00000002,"), std::string::npos) << regs[2].authorization;

  // 403: reported, and 60 s later the addresses are collected again and a
  // new REGISTER leaves.
  sip_message forbidden = answer(403, "Forbidden", regs[2].message);
  EXPECT_EQ(message_repetition(forbidden, str("udp")), 0);
  travel_backward(forbidden);
  EXPECT_EQ(next_status(), "403 Forbidden | Registration failed, retry after 60 seconds");
  EXPECT_EQ(t.registered, 0);
  int64_t const failed_at = elapsed_ms();
  run_timers_until(failed_at + 59 * 1000);
  EXPECT_EQ(registers().size(), 3u);
  run_timers_until(failed_at + 61 * 1000);
  regs = registers();
  ASSERT_GE(regs.size(), 4u);
  EXPECT_GE(regs[3].at_ms, failed_at + 60 * 1000);
  EXPECT_TRUE(logged("Trunk 5: Preparing for re-registration"));

  srvtrunks().clear();
  trunk_call_ids().clear();
  trunk_lines().clear();
  trunk_hook.reset();
  lync_transport_hook.reset();
  clear_soap_queues();
}

}  // namespace
}  // namespace vantrel
