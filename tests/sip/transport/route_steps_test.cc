// The first route steps of new packets: requests (preset steps, the CANCEL's
// INVITE destination, maddr, ENUM, Route set, outbound proxy) and
// responses (the top Via's received, rport, maddr and a closed connection).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/log.h"
#include "tests/sip/transport/transaction_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transactions;
using testing_config::logged;

std::vector<std::string> steps_of(pending_packet const& p) {
  std::vector<std::string> out;
  for (str const& step : p.route_steps) out.push_back(s(step));
  return out;
}

TEST(route_steps, requests) {
  transaction_scope scope;
  testing_config::start_log_capture();
  struct row {
    char const* what;
    char const* uri;
    char const* preset;
    char const* proxy;
    char const* route;
    int strict;
    std::vector<std::string> steps;
    int budget;
  } const rows[] = {
      {"preset lines", "sip:bob@h", "udp 192.0.2.1 5060\r\ndiscover t1", "", "", 0,
       {"udp 192.0.2.1 5060", "discover t1"}, 58},
      {"plain", "sip:bob@example.test:5070", "", "", "", 0, {"url sip:bob@example.test:5070"}, 50},
      {"maddr with TLS", "sip:bob@h;maddr=192.0.2.9;transport=TLS", "", "", "", 0,
       {"aaaa tls 192.0.2.9 5061", "a tls 192.0.2.9 5061"}, 50},
      {"maddr, port", "sip:bob@h:5080;maddr=192.0.2.9", "", "", "", 0,
       {"aaaa udp 192.0.2.9 5080", "a udp 192.0.2.9 5080"}, 50},
      {"enum", "sip:+123@h;enum=true", "", "", "", 0, {"enum 3.2.1.h"}, 50},
      {"enum, separators", "sip:+1-2.3@h;enum=TRUE", "", "", "", 0, {"enum 3.2.1.h"}, 50},
      {"enum false", "sip:+123@h;enum=false", "", "", "", 0, {"url sip:+123@h;enum=false"}, 50},
      {"enum with a letter", "sip:+12a@h;enum=true", "", "", "", 0, {"url sip:+12a@h;enum=true"}, 50},
      {"outbound proxy without scheme", "sip:bob@h", "", "proxy.example.test:5070", "", 0,
       {"url sip:proxy.example.test:5070"}, 50},
      {"route set", "sip:bob@h", "", "sip:proxy.example.test", "<sip:edge.example.test;lr>", 0,
       {"url sip:edge.example.test;lr"}, 50},
      {"strict route: the target", "sip:bob@h", "", "", "<sip:edge.example.test>", 1,
       {"url sip:bob@h"}, 50},
  };
  for (row const& r : rows) {
    sip_message m = request("INVITE", "s-1");
    m.uri = sip_uri(str(r.uri));
    m.destinations = r.preset;
    m.outbound_proxy = r.proxy;
    if (*r.route) parse_from_to_spec_list(m.routes, str(r.route));
    m.strict_route = r.strict;
    pending_packet p;
    initial_route_steps(m, p);
    EXPECT_EQ(steps_of(p), r.steps) << r.what;
    EXPECT_EQ(p.route_budget, r.budget) << r.what;
  }
  EXPECT_TRUE(logged("Converting phone +123 into 3.2.1.h"));
}

TEST(route_steps, cancel_goes_where_its_invite_went) {
  transaction_scope scope;
  new_dialog_cseq(str("c-1"), str("ft"));
  sip_message invite = request("INVITE", "c-1");
  invite.destinations = "tcp 192.0.2.7 5070";
  send_packet(invite);
  send_packet(request("INVITE", "c-2"));  // another call, same tag
  pending_packet const& first = pending_packets()[-1];
  ASSERT_EQ(first.destination, ip_port(parse_ip_adr("192.0.2.7"), 5070));
  sip_message cancel = request("CANCEL", "c-1");
  cancel.cseq = first.sent.cseq;
  pending_packet p;
  initial_route_steps(cancel, p);
  EXPECT_EQ(steps_of(p), (std::vector<std::string>{"tcp 192.0.2.7 5070", "url sip:bob@192.0.2.1"}));
  EXPECT_EQ(s(cancel.branch), s(first.sent.branch));
  // Through send_packet the CANCEL carries the INVITE's CSeq and branch.
  send_packet(request("CANCEL", "c-1"));
  pending_packet const& sent = pending_packets().begin()->second;
  EXPECT_EQ(sent.sent.cseq, first.sent.cseq);
  EXPECT_EQ(s(sent.sent.branch), s(first.sent.branch));
  EXPECT_EQ(s(sent.sent.vias.front()).find(s(first.sent.branch)) != std::string::npos, true);
}

TEST(route_steps, responses) {
  transaction_scope scope;
  testing_config::start_log_capture();
  struct row {
    char const* via;
    char const* socket;
    std::vector<std::string> steps;
  } const rows[] = {
      {"SIP/2.0/UDP 192.0.2.5:5062;received=198.51.100.7;rport=40000", "", {"udp 198.51.100.7 40000"}},
      // An IPv4 address without received goes straight to its step.
      {"SIP/2.0/UDP 192.0.2.5:5062;branch=z9hG4bK-1", "", {"udp 192.0.2.5 5062"}},
      {"SIP/2.0/UDP 192.0.2.5;rport=40001", "", {"udp 192.0.2.5 40001"}},
      {"SIP/2.0/TLS phone.example.test;received=198.51.100.7", "", {"tls 198.51.100.7 5060"}},
      {"SIP/2.0/TLS phone.example.test", "",
       {"aaaa tls phone.example.test 5061", "a tls phone.example.test 5061"}},
      {"SIP/2.0/udp [2001:db8::5]:5062;rport=41000", "",
       {"aaaa udp 2001:db8::5 41000", "a udp 2001:db8::5 41000"}},
      {"SIP/2.0/UDP h:5062;maddr=239.1.1.1;received=198.51.100.7", "",
       {"aaaa udp 239.1.1.1 5062", "a udp 239.1.1.1 5062"}},
      {"SIP/2.0/TCP 192.0.2.5:5062;received=198.51.100.7", "192.0.2.7:5070", {"tcp 192.0.2.7 5070"}},
      {"SIP/2.0/TCP 192.0.2.5;received=198.51.100.7", "[2001:db8::7]:5070", {"tcp 2001:db8::7 5070"}},
      {"SIP/2.0/UDP 192.0.2.5;received=198.51.100.7", "192.0.2.7:5070", {"udp 198.51.100.7 5060"}},
      {"SIP/2.0/SCTP 192.0.2.5:5062", "", {}},
      // Regression: a request that came over UDP with a Via that claims TCP
      // (or anything else) was answered over a connection that never
      // existed; the answer goes back over UDP to where the request came
      // from.
      {"SIP/2.0/TCP host1.example.com;branch=z9hG4bK-2;rport=40002;received=198.51.100.9", "udp:1",
       {"udp 198.51.100.9 40002"}},
      {"SIP/2.0/SCTP 192.0.2.5;rport=40003;received=198.51.100.9", "udp:1",
       {"udp 198.51.100.9 40003"}},
  };
  for (row const& r : rows) {
    sip_message m(200, str("OK"), received_request("INVITE", "v-1", 1));
    m.vias.clear();
    m.vias.push_back(str(r.via));
    m.socket = r.socket;
    pending_packet p;
    initial_route_steps(m, p);
    EXPECT_EQ(steps_of(p), r.steps) << r.via;
  }
  EXPECT_TRUE(logged("Unsupported transport layer in SIP/2.0/SCTP 192.0.2.5:5062"));
}

}  // namespace
}  // namespace vantrel
