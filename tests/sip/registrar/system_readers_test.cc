// The engine's readers of Reset, ReplicateDomains and Invite.
#include "sip/registrar/system_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "engine_control/browser_phone.h"
#include "engine_control/dispatch.h"
#include "engine_control/queues.h"
#include "engine_control/system_messages.h"
#include "foundation/address.h"
#include "media/mixing/confmix.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/install.h"
#include "sip/transport/hooks.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/sip_ports.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

std::vector<std::string> calls;

struct engine_scope {
  testing_config::temp_workdir dir;
  engine_scope() {
    set_setting_defaults();
    calls.clear();
    install_sip_registrar_hooks();
    clear_soap_queues();
    srv_run_mutex.lock("engine_scope", __LINE__);
  }
  ~engine_scope() {
    srv_run_mutex.unlock("engine_scope", __LINE__);
    reset_hook.reset();
    transport_hook.reset();
    sip_domain_interfaces().clear();
    clear_soap_queues();
  }
};

void run_requests() {
  for (str t = take_request_text(); !t.empty(); t = take_request_text()) (void)handle_soap_request(t);
}

TEST(sip_registrar_system, reset_ends_every_leg_then_drops_the_rest) {
  engine_scope scope;
  reset_hook.install({
      .clear_bindings = [] { calls.push_back("bindings"); },
      .legs_in_use = [] { return std::vector<int>{3, 700, 5, -1}; },
      .disconnect_call_port =
          [](int leg, str const& reason) {
            calls.push_back("disconnect " + std::to_string(leg) + " " + std::string(reason.view()));
          },
      .erase_call_port = [](int leg) { calls.push_back("erase " + std::to_string(leg)); },
      .clear_call_id_map = [] { calls.push_back("call-ids"); },
      .close_connections = [] { calls.push_back("connections"); },
      .clear_transactions = [] { calls.push_back("transactions"); },
      .clear_mixers = [] { calls.push_back("mixers"); },
      .remove_trunks = [] { calls.push_back("trunks"); },
  });
  sip_domain_interfaces()[2] = {parse_ip_adr("127.0.0.2")};
  post_reset();
  run_requests();
  std::vector<std::string> const want = {"bindings",     "disconnect 3 bye", "erase 3",
                                         "disconnect 5 bye", "erase 5",   "call-ids",
                                         "connections",  "mixers",          "transactions",
                                         "trunks"};
  EXPECT_EQ(calls, want);
  EXPECT_EQ(sip_domain_interfaces().size(), 1u);
}

// Without an installed entry, Reset clears the conference mixers itself.
TEST(sip_registrar_system, reset_drops_the_conferences) {
  engine_scope scope;
  ASSERT_NE(conference_join(12, 4), nullptr);
  post_reset();
  run_requests();
  EXPECT_EQ(conference_count(), 0);
  EXPECT_EQ(rtp_timeout_queue.size(), 0);
}

// Without installed entries, Reset ends the transport's transactions itself
// (their timers go with them).
TEST(sip_registrar_system, reset_ends_the_transactions) {
  engine_scope scope;
  pending_packets_reset();
  (void)new_pending_packet(str("reset-a"));
  (void)new_pending_packet(str("reset-b"));
  ASSERT_EQ(pending_packets().size(), 2u);
  post_reset();
  run_requests();
  EXPECT_TRUE(pending_packets().empty());
  EXPECT_TRUE(pending_call_ids().empty());
  pending_packets_reset();
}

TEST(sip_registrar_system, replicate_domains_replaces_the_transport_table) {
  engine_scope scope;
  sip_domain_interfaces()[9] = {parse_ip_adr("127.0.0.9")};
  handle_soap_request(
      "<env:Envelope><env:Body><sns:ReplicateDomains><Domain><ID>1</ID><Alias>127.0.0.2</Alias>"
      "</Domain><Domain><ID>2</ID><Alias>[::1]</Alias><Alias>host.example</Alias></Domain>"
      "</sns:ReplicateDomains></env:Body></env:Envelope>");
  ASSERT_EQ(sip_domain_interfaces().size(), 2u);
  EXPECT_EQ(sip_domain_interfaces()[1], std::set<str>{parse_ip_adr("127.0.0.2")});
  EXPECT_EQ(sip_domain_interfaces()[2], std::set<str>{parse_ip_adr("::1")});
  EXPECT_EQ(sip_domain_interfaces().count(9), 0u);
}

struct forwarded {
  std::string method, transport;
  str address;
  int port, authenticated;
};
std::vector<forwarded> seen;

TEST(sip_registrar_system, invite_reaches_the_intake_as_a_browser_text) {
  engine_scope scope;
  seen.clear();
  transport_hook.install({.travel_forward = [](sip_message& m, str const&, int authenticated) {
    seen.push_back({std::string(m.method.view()), std::string(m.transport.serialize().view()),
                    m.address.adr, m.address.port, authenticated});
  }});
  // A Contact host that is no IP address gives no source address, which
  // the intake's address test does not let in.
  struct row {
    char const* contact;
    str address;
  } const rows[] = {{"<sip:100@127.0.0.7:5060;transport=ws>", parse_ip_adr("127.0.0.7")},
                    {"<sip:100@[::1]>", parse_ip_adr("::1")},
                    {"<sip:100@browser.invalid>", str()}};
  for (row const& r : rows) {
    seen.clear();
    post_invite(str("INVITE sip:200@example.com SIP/2.0\r\n"
                    "Via: SIP/2.0/WSS 127.0.0.7;branch=z9hG4bK-7\r\n"
                    "From: <sip:100@example.com>;tag=a\r\nTo: <sip:200@example.com>\r\n"
                    "Call-ID: web-1\r\nCSeq: 1 INVITE\r\nContact: ") +
                r.contact + "\r\nContent-Length: 0\r\n\r\n");
    run_requests();
    SCOPED_TRACE(r.contact);
    if (r.address.empty()) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "INVITE");
    EXPECT_EQ(seen[0].transport, "tls");
    EXPECT_EQ(seen[0].address, r.address);
    EXPECT_EQ(seen[0].port, 0);
    EXPECT_EQ(seen[0].authenticated, 1);
  }
}

}  // namespace
}  // namespace vantrel
