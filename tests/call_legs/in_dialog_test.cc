// The port's own requests as the transaction layer receives them: routing
// by the route set, Contact, outbound proxy, identity headers and flow, the
// open-request record and loop check, the method senders, the caller-ID
// update and the peer's capabilities.
#include "call_legs/in_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "call_legs/route_set.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/trunk.h"
#include "sip/transport/pending_packets.h"
#include "tests/call_legs/legs_test_util.h"

namespace vantrel {
namespace {

using namespace testing_legs;

std::vector<from_to_spec> specs(char const* text) {
  std::vector<from_to_spec> parsed;
  parse_from_to_spec_list(parsed, str(text));
  return parsed;
}

class in_dialog : public legs_fixture {
 protected:
  void SetUp() override {
    legs_fixture::SetUp();
    pending_packets_reset();
    i = take("dlg-call", "lt");
    lock = std::make_unique<mutex_guard>(srv_run_mutex, "test", __LINE__);
    p().local_party.assign("<sip:alice@example.test>;tag=lt");
    p().remote_party.assign("<sip:bob@example.test>");
  }
  void TearDown() override {
    pending_packets_reset();
    lock.reset();
    legs_fixture::TearDown();
  }
  call_port& p() { return port(i); }
  // The messages handed to the transaction layer, oldest first.
  static std::vector<sip_message> sent_messages() {
    std::vector<sip_message> out;
    for (auto it = pending_packets().rbegin(); it != pending_packets().rend(); ++it)
      out.push_back(it->second.request());
    return out;
  }
  static sip_message last() {
    auto all = sent_messages();
    return all.empty() ? sip_message() : all.back();
  }
  static std::string route_headers(sip_message const& m) {
    std::string out;
    for (auto const& r : m.routes) out += (out.empty() ? "" : "|") + s(r.serialize());
    return out;
  }
  int i = -1;
  std::unique_ptr<mutex_guard> lock;
};

TEST_F(in_dialog, the_route_set_gives_request_uri_route_headers_and_proxy) {
  struct row {
    char const* name;
    char const* initial;  // initial route set
    char const* uri;
    char const* routes;
    int strict;
  } const rows[] = {
      {"one entry without lr", "<sip:bob@198.51.100.5:5062>", "sip:bob@198.51.100.5:5062", "", 1},
      {"loose router first", "<sip:198.51.100.1;lr>, <sip:198.51.100.2;lr>, <sip:bob@198.51.100.5>",
       "sip:bob@198.51.100.5", "<sip:198.51.100.1;lr>|<sip:198.51.100.2;lr>", 0},
      {"strict router first", "<sip:198.51.100.1>, <sip:198.51.100.2;lr>, <sip:bob@198.51.100.5>",
       "sip:198.51.100.1", "<sip:198.51.100.2;lr>|<sip:bob@198.51.100.5>", 1},
  };
  for (row const& r : rows) {
    pending_packets_reset();
    p().sent_request = sip_message();
    set_initial_route(p(), specs(r.initial), str("sip:198.51.100.99;transport=udp"), str());
    sip_message info = dialog_request(p(), str("INFO"));
    send_dialog_request(p(), std::move(info));
    sip_message m = last();
    EXPECT_EQ(s(m.uri.serialize()), r.uri) << r.name;
    EXPECT_EQ(route_headers(m), r.routes) << r.name;
    EXPECT_EQ(m.strict_route, r.strict) << r.name;
    EXPECT_EQ(s(m.outbound_proxy), "sip:198.51.100.99;transport=udp") << r.name;  // initial
  }

  set_initial_route(p(), specs("<sip:bob@198.51.100.5>"), str("sip:198.51.100.99;transport=udp"), str());
  // An established tag routes by its own set and without the proxy; an ACK
  // to a tag without a set takes the initial set and the proxy.
  p().route_sets[str("peer")].routes.assign({from_to_spec(str("<sip:bob@203.0.113.7>"))});
  p().remote_party.set_tag(str("peer"));
  send_bye(p(), str("peer"));
  EXPECT_EQ(s(last().uri.serialize()), "sip:bob@203.0.113.7");
  EXPECT_EQ(s(last().outbound_proxy), "");
  send_ack_for_failure(p(), str("other"));
  EXPECT_EQ(s(last().method), "ACK");
  EXPECT_EQ(s(last().to.tag()), "peer");  // the To had a tag already
  p().remote_party.clear_tag();
  send_ack_for_failure(p(), str("other"));
  EXPECT_EQ(s(last().to.tag()), "other");
  EXPECT_EQ(s(last().uri.serialize()), "sip:bob@198.51.100.5");
  EXPECT_EQ(s(last().outbound_proxy), "sip:198.51.100.99;transport=udp");
  EXPECT_EQ(last().cancel_of_invite, 1);

  // A flow's proxy goes on every request.
  p().proxy_from_flow = 1;
  p().remote_party.set_tag(str("peer"));
  send_talk_notify(p(), str("talk"));
  EXPECT_EQ(s(last().outbound_proxy), "sip:198.51.100.99;transport=udp");

  // No route set for the tag and not an ACK: nothing is sent or recorded.
  p().remote_party.set_tag(str("unknown"));
  int const before = static_cast<int>(pending_packets().size());
  p().sent_request = sip_message();
  send_info_text(p(), str("hello"));
  EXPECT_EQ(static_cast<int>(pending_packets().size()), before);
  EXPECT_TRUE(p().sent_request.empty());
}

TEST_F(in_dialog, contact_identity_headers_flow_and_credentials) {
  set_initial_route(p(), specs("<sip:bob@198.51.100.5>"), str(), str());
  p().pai = "<sip:+4930123@example.test>";
  p().privacy = "id";
  p().user_header = "X-Account: 42";
  p().flow_key = "udp:0";
  p().policy_password = "secret";
  struct row {
    char const* policy_user;
    char const* contact_user;
  } const rows[] = {{"", "alice"}, {"agent", "agent"}, {"agent@pbx.test", "alice"}, {"agent@", "agent@"}};
  for (row const& r : rows) {
    p().policy_user = r.policy_user;
    p().sent_request = sip_message();
    send_talk_notify(p(), str("talk"));
    sip_message m = last();
    ASSERT_EQ(m.contacts.size(), 1u) << r.policy_user;
    EXPECT_EQ(s(m.contacts[0].addr_spec().get_user()), r.contact_user) << r.policy_user;
    EXPECT_EQ(s(m.auth_user), r.policy_user);
  }
  sip_message m = last();
  EXPECT_EQ(s(m.get_other_header(str("P-Asserted-Identity"), str())), "<sip:+4930123@example.test>");
  EXPECT_EQ(s(m.get_other_header(str("Privacy"), str())), "id");
  EXPECT_EQ(s(m.get_other_header(str("X-Account"), str())), "42");
  EXPECT_TRUE(m.get_other_header(str("Remote-Party-ID"), str()).empty());
  EXPECT_EQ(s(m.socket), "udp:0");
  EXPECT_EQ(s(m.auth_password), "secret");
  EXPECT_EQ(m.port_index, i);

  // A CANCEL carries no Contact and no To tag, and reuses the INVITE's branch.
  p().remote_party.set_tag(str("peer"));
  p().invite_pending = 1;
  p().completed_elsewhere = 1;
  send_cancel(p());
  m = last();
  EXPECT_EQ(s(m.method), "CANCEL");
  EXPECT_TRUE(m.contacts.empty());
  EXPECT_EQ(s(m.to.tag()), "");
  EXPECT_EQ(m.cancel_of_invite, 1);
  EXPECT_EQ(s(m.get_other_header(str("Reason"), str())),
            "SIP;cause=200;text=\"Call completed elsewhere\"");
}

TEST_F(in_dialog, cancel_without_pending_invite_only_counts_the_trunk_failure) {
  set_initial_route(p(), specs("<sip:bob@198.51.100.5>"), str(), str());
  srvtrunks()[str("carrier")].name = "carrier";
  p().trunk = "carrier";
  p().vq_setup_delay = -1;
  p().invite_pending = 0;
  send_cancel(p());
  EXPECT_TRUE(pending_packets().empty());
  EXPECT_EQ(get_service_access_fail_count(str("carrier")), 1);
  p().vq_setup_delay = 120;  // a response came: no failure counted
  send_cancel(p());
  EXPECT_EQ(get_service_access_fail_count(str("carrier")), 1);
  srvtrunks().erase(str("carrier"));
}

TEST_F(in_dialog, open_requests_are_recorded_with_their_number_and_looped_back_ones_found) {
  set_initial_route(p(), specs("<sip:bob@198.51.100.5>"), str(), str());
  send_info_text(p(), str("one"));
  sip_message first = p().sent_request;
  send_info_aoc(p(), str("<aoc/>"));
  EXPECT_TRUE(logged("Call dlg-call: Sending INFO before the last request INFO is finished"));
  auto all = sent_messages();
  ASSERT_EQ(all.size(), 2u);  // the second is sent all the same
  EXPECT_EQ(s(all[1].content_type), "application/vnd.etsi.aoc+xml");
  EXPECT_EQ(p().sent_request.cseq, first.cseq + 1);

  sip_message looped = p().sent_request;
  EXPECT_TRUE(is_looped_request(p(), looped));
  looped.from.set_tag(str("other"));
  EXPECT_FALSE(is_looped_request(p(), looped));
  clear_last_request(p());
  EXPECT_FALSE(is_looped_request(p(), p().sent_invite));
  EXPECT_TRUE(p().sent_request.empty());

  // A final answer is sent once per received INVITE.
  EXPECT_EQ(is_repeated_final(p(), 486, 7), 0);
  EXPECT_EQ(is_repeated_final(p(), 486, 7), 1);
  EXPECT_EQ(is_repeated_final(p(), 486, 8), 0);
  EXPECT_EQ(is_repeated_final(p(), 180, 8), 0);
}

TEST_F(in_dialog, method_senders_fill_their_headers_and_bodies) {
  set_initial_route(p(), specs("<sip:bob@198.51.100.5>"), str(), str());
  p().route_sets[str("peer")].routes.assign({from_to_spec(str("<sip:bob@198.51.100.5>"))});

  struct dtmf_row {
    int event;
    char const* body;
  } const keys[] = {{5, "Signal= 5\r\nDuration= 160"},  {'7', "Signal= 7\r\nDuration= 160"},
                    {10, "Signal= *\r\nDuration= 160"}, {11, "Signal= #\r\nDuration= 160"},
                    {14, "Signal= C\r\nDuration= 160"}, {16, "Signal= F\r\nDuration= 160"}};
  for (auto const& k : keys) {
    send_info_dtmf(p(), k.event);
    ASSERT_EQ(last().bodies.size(), 1u);
    EXPECT_EQ(s(last().bodies[0]), k.body) << k.event;
    EXPECT_EQ(s(last().content_type), "application/dtmf-relay");
  }

  send_dialog_notify(p(), str("refer"), str("message/sipfrag"), str("SIP/2.0 200 OK\r\n"), str());
  EXPECT_EQ(s(last().get_other_header(str("Subscription-State"), str())),
            "terminated;reason=noresource");
  EXPECT_EQ(s(last().get_other_header(str("Event"), str())), "refer");

  send_prack(p(), str("peer"), str("7 3 INVITE"));
  EXPECT_EQ(s(last().get_other_header(str("RAck"), str())), "7 3 INVITE");
  EXPECT_EQ(s(last().to.tag()), "peer");
  EXPECT_EQ(s(p().remote_party.tag()), "peer");

  p().bye_reason = "Preemption;cause=3;text=\"No Media\"";
  send_bye(p(), str("peer"));
  EXPECT_EQ(s(last().get_other_header(str("Reason"), str())), "Preemption;cause=3;text=\"No Media\"");
  EXPECT_EQ(last().contacts.size(), 1u);
  EXPECT_FALSE(p().vq_end_time.empty());
  advance_monotonic_clock_for_tests(ms_to_ns(250));
  measure_disconnect_delay(p());
  EXPECT_GE(p().vq_disconnect_delay, 250);  // the real clock runs on besides
  EXPECT_LT(p().vq_disconnect_delay, 60000);

  p().remote_party.clear_tag();
  send_ack_for_success(p(), str("peer"));
  EXPECT_EQ(s(last().method), "ACK");
  EXPECT_EQ(s(last().to.tag()), "peer");
}

TEST_F(in_dialog, caller_id_update_by_peer_capability_and_trunk) {
  set_initial_route(p(), specs("<sip:bob@198.51.100.5>"), str(), str());
  p().remote_party.assign("<sip:bob@example.test>;tag=rt");
  p().route_sets[str("rt")].routes.assign({from_to_spec(str("<sip:bob@198.51.100.5>"))});
  struct row {
    char const* name;
    int callerid;
    int from_change;
    bool only;
    char const* body;  // empty: no INFO, the port's parties change
  } const rows[] = {
      {"callerid", 1, 0, false, "From: <sip:carol@x.test>\r\nTo: <sip:dave@x.test>\r\n"},
      {"from-change", 0, 1, false, "From: <sip:dave@x.test>\r\nTo: <sip:carol@x.test>\r\n"},
      {"from-change, only local", 0, 1, true, ""},
      {"neither", 0, 0, false, ""},
  };
  for (row const& r : rows) {
    pending_packets_reset();
    p().local_party.assign("<sip:alice@example.test>;tag=lt");
    p().remote_party.assign("<sip:bob@example.test>;tag=rt");
    p().peer_callerid = r.callerid;
    p().peer_from_change = r.from_change;
    send_cid(p(), str("<sip:carol@x.test>"), str("<sip:dave@x.test>"), r.only);
    if (*r.body) {
      ASSERT_EQ(sent_messages().size(), 1u) << r.name;
      EXPECT_EQ(s(last().content_type), "message/sipfrag") << r.name;
      EXPECT_EQ(s(last().bodies[0]), r.body) << r.name;
      EXPECT_EQ(s(p().local_party.addr_spec().get_user()), "alice") << r.name;
    } else {
      EXPECT_TRUE(pending_packets().empty()) << r.name;
      EXPECT_EQ(s(p().local_party.addr_spec().get_user()), "carol") << r.name;
      EXPECT_EQ(s(p().local_party.tag()), "lt") << r.name;
      EXPECT_EQ(s(p().remote_party.addr_spec().get_user()), "dave") << r.name;
      EXPECT_EQ(s(p().remote_party.tag()), "rt") << r.name;
    }
  }

  // A trunk whose CidUpdate is empty gets no update at all.
  trunk& t = srvtrunks()[str("carrier")];
  t.name = "carrier";
  p().trunk = "carrier";
  p().local_party.assign("<sip:alice@example.test>;tag=lt");
  pending_packets_reset();
  send_cid(p(), str("<sip:carol@x.test>"), str("<sip:dave@x.test>"), false);
  EXPECT_TRUE(pending_packets().empty());
  EXPECT_EQ(s(p().local_party.addr_spec().get_user()), "alice");
  t.cid_update = "true";
  p().peer_callerid = 1;
  send_cid(p(), str("<sip:carol@x.test>"), str("<sip:dave@x.test>"), false);
  EXPECT_EQ(sent_messages().size(), 1u);
  srvtrunks().erase(str("carrier"));
}

TEST_F(in_dialog, peer_capabilities_are_read_from_its_headers) {
  sip_message m(str("INVITE sip:a@192.0.2.1 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.9;branch=z9hG4bKx\r\n"
                    "From: <sip:b@x>;tag=1\r\nTo: <sip:a@y>\r\nCall-ID: c\r\nCSeq: 1 INVITE\r\n"
                    "k: timer, 100REL\r\nSupported: \tfrom-change\r\n"
                    "Allow-Events: talk, Telephone-Event;rate=8000\r\n"
                    "Allow: INVITE, update;x=1\r\nUser-Agent: Desk/3\r\nContent-Length: 0\r\n\r\n"));
  ctrl_write_setting(setting::support_update, "false");
  note_peer_capabilities(p(), m);
  EXPECT_EQ(p().peer_100rel, 1);
  EXPECT_EQ(p().peer_from_change, 1);
  EXPECT_EQ(p().peer_callerid, 0);
  EXPECT_EQ(p().peer_dtmf_events, 1);
  EXPECT_EQ(p().peer_update, 0);  // UPDATE support is off
  EXPECT_EQ(s(p().peer_user_agent), "Desk/3");

  ctrl_write_setting(setting::support_update, "true");
  note_peer_capabilities(p(), m);
  EXPECT_EQ(p().peer_update, 1);
  ctrl_write_setting(setting::support_update, "false");

  // Flags are never switched off by a later message without them.
  sip_message plain(str("BYE sip:a@192.0.2.1 SIP/2.0\r\nFrom: <sip:b@x>;tag=1\r\nTo: <sip:a@y>;tag=2\r\n"
                        "Call-ID: c\r\nCSeq: 2 BYE\r\nContent-Length: 0\r\n\r\n"));
  note_peer_capabilities(p(), plain);
  EXPECT_EQ(p().peer_100rel + p().peer_from_change + p().peer_dtmf_events, 3);
  EXPECT_EQ(s(p().peer_user_agent), "Desk/3");
}

}  // namespace
}  // namespace vantrel
