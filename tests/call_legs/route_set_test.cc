// Route sets of a port learned from the peer's requests and responses, the
// initial route set with its outbound proxy and registration flow, the
// route-set log and the trunk binding with the port's Contact.
#include "call_legs/route_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "call_legs/session_hooks.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/trunk.h"
#include "sip/transport/connection.h"
#include "tests/call_legs/legs_test_util.h"

namespace vantrel {
namespace {

using namespace testing_legs;

sip_message parse(std::string const& text) { return sip_message(str(text.c_str())); }

sip_message response(int code, std::string const& headers) {
  return parse("SIP/2.0 " + std::to_string(code) +
               " X\r\nVia: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bK1\r\n"
               "From: <sip:alice@example.test>;tag=lt\r\nTo: <sip:bob@example.test>;tag=peer\r\n"
               "Call-ID: rs-call\r\nCSeq: 1 INVITE\r\n" +
               headers + "Content-Length: 0\r\n\r\n");
}

sip_message request(std::string const& method, std::string const& headers) {
  return parse(method + " sip:alice@192.0.2.1 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.9;branch=z9hG4bK2\r\n"
               "From: <sip:bob@example.test>;tag=peer\r\nTo: <sip:alice@example.test>;tag=lt\r\n"
               "Call-ID: rs-call\r\nCSeq: 5 " + method + "\r\n" + headers + "Content-Length: 0\r\n\r\n");
}

// The entries of the route set under the tag, "|"-joined, with "!" at the
// end when it is fixed; "none" when there is no such route set.
std::string routes(call_port const& p, std::string const& tag) {
  auto it = p.route_sets.find(str(tag.c_str()));
  if (it == p.route_sets.end()) return "none";
  std::string out;
  for (from_to_spec const& e : it->second.routes) out += (out.empty() ? "" : "|") + s(e.serialize());
  if (it->second.fixed) out += "!";
  return out;
}

std::vector<from_to_spec> specs(char const* text) {
  std::vector<from_to_spec> list;
  parse_from_to_spec_list(list, str(text));
  return list;
}

// Bindings the fake registrar knows.
legs_binding fake_binding;
int find_fake_binding(str const& key, legs_binding& out) {
  if (key != "reg-1") return 0;
  out = fake_binding;
  return 1;
}

class route_sets : public legs_fixture {
 protected:
  void SetUp() override {
    legs_fixture::SetUp();
    ctrl_write_setting(setting::log_sip_routing, "true");
    log_route_set_forget_setting();
    legs_registrar_hook.install({.find_binding = find_fake_binding});
    legs_stand_in_session_calls().clear();
    i = take("rs-call");
    lock = std::make_unique<mutex_guard>(srv_run_mutex, "test", __LINE__);
  }
  void TearDown() override {
    lock.reset();
    legs_registrar_hook.reset();
    ctrl_write_setting(setting::log_sip_routing, "false");
    log_route_set_forget_setting();
    legs_fixture::TearDown();
  }
  call_port& p() { return port(i); }
  int i = -1;
  std::unique_ptr<mutex_guard> lock;
};

TEST_F(route_sets, responses_build_the_early_route_set_and_the_first_2xx_fixes_it) {
  learn_route_set(p(), response(180, "Record-Route: <sip:p1;lr>, <sip:p2;lr>\r\nContact: <sip:bob@198.51.100.5>\r\n"));
  EXPECT_EQ(routes(p(), "peer"), "<sip:p2;lr>|<sip:p1;lr>|<sip:bob@198.51.100.5>");

  learn_route_set(p(), response(200, "Record-Route: <sip:p3;lr>\r\nContact: <sip:bob@198.51.100.6>\r\n"));
  EXPECT_EQ(routes(p(), "peer"), "<sip:p3;lr>|<sip:bob@198.51.100.6>!");

  learn_route_set(p(), response(183, "Record-Route: <sip:p9;lr>\r\nContact: <sip:bob@198.51.100.9>\r\n"));
  EXPECT_EQ(routes(p(), "peer"), "<sip:p3;lr>|<sip:bob@198.51.100.6>!");

  // A failure response makes no route set of its own.
  learn_route_set(p(), response(486, "Contact: <sip:other@198.51.100.7>\r\n"));
  EXPECT_EQ(p().route_sets.size(), 1u);
}

TEST_F(route_sets, a_response_without_contact_targets_its_tag_or_the_initial_target) {
  // No route set anywhere: nothing is learned.
  learn_route_set(p(), response(200, ""));
  EXPECT_EQ(routes(p(), "peer"), "none");

  set_initial_route(p(), specs("<sip:proxy.example.test;lr>, <sip:bob@198.51.100.5>"), str(), str());
  learn_route_set(p(), response(200, "Record-Route: <sip:p1;lr>\r\n"));
  EXPECT_EQ(routes(p(), "peer"), "<sip:p1;lr>|<sip:bob@198.51.100.5>!");
  EXPECT_EQ(routes(p(), ""), "<sip:proxy.example.test;lr>|<sip:bob@198.51.100.5>");
}

TEST_F(route_sets, the_peers_requests_fix_the_route_set_and_a_reinvite_moves_the_target) {
  learn_route_set(p(), request("INFO", ""));  // no Contact: nothing learned
  EXPECT_EQ(routes(p(), "peer"), "none");

  learn_route_set(p(), request("INVITE", "Record-Route: <sip:p1;lr>\r\nRecord-Route: <sip:p2;lr>\r\n"
                                         "Contact: <sip:bob@198.51.100.5>\r\n"));
  EXPECT_EQ(routes(p(), "peer"), "<sip:p1;lr>|<sip:p2;lr>|<sip:bob@198.51.100.5>!");

  // Another request's Record-Route and Contact change nothing ...
  learn_route_set(p(), request("UPDATE", "Record-Route: <sip:p9;lr>\r\nContact: <sip:bob@198.51.100.9>\r\n"));
  EXPECT_EQ(routes(p(), "peer"), "<sip:p1;lr>|<sip:p2;lr>|<sip:bob@198.51.100.5>!");
  // ... a re-INVITE replaces the remote target only.
  learn_route_set(p(), request("INVITE", "Record-Route: <sip:p9;lr>\r\nContact: <sip:bob@198.51.100.6>\r\n"));
  EXPECT_EQ(routes(p(), "peer"), "<sip:p1;lr>|<sip:p2;lr>|<sip:bob@198.51.100.6>!");
  // A fixed 2xx route set of the same tag is not replaced by a response.
  learn_route_set(p(), response(200, "Record-Route: <sip:p7;lr>\r\nContact: <sip:bob@198.51.100.7>\r\n"));
  EXPECT_EQ(routes(p(), "peer"), "<sip:p1;lr>|<sip:p2;lr>|<sip:bob@198.51.100.6>!");
}

TEST_F(route_sets, the_initial_route_set_and_the_registration_flow) {
  sip_connections().try_emplace(str("127.0.0.1:5071"), tcp::connection(), 0);
  struct row {
    char const* name;
    char const* registration;
    int transport;
    char const* source;  // 4-byte address
    int flow;
    char const* proxy;
    int from_flow;
    char const* flow_key;
  } const rows[] = {
      {"no registration", "", transport_type::udp, "\x7f\0\0\x01", 1, "sip:given", 0, ""},
      {"unknown registration", "reg-2", transport_type::udp, "\x7f\0\0\x01", 1, "sip:given", 0, ""},
      {"binding without flow", "reg-1", transport_type::udp, "\x7f\0\0\x01", 0, "sip:given", 0, ""},
      {"udp flow", "reg-1", transport_type::udp, "\x7f\0\0\x01", 1,
       "sip:127.0.0.1:5071;transport=udp", 1, "udp:0"},
      {"tcp flow with its connection", "reg-1", transport_type::tcp, "\x7f\0\0\x01", 1,
       "sip:127.0.0.1:5071;transport=tcp", 1, "127.0.0.1:5071"},
      {"tcp flow whose connection is gone", "reg-1", transport_type::tcp, "\x7f\0\0\x02", 1,
       "sip:given", 0, "127.0.0.2:5071"},
  };
  for (row const& r : rows) {
    clear_port_routing(p());
    p().peer_user_agent.clear();
    fake_binding = legs_binding{};
    fake_binding.user_agent = "Phone/1.0";
    fake_binding.flow = r.flow;
    fake_binding.transport = transport_type(r.transport);
    fake_binding.source = ip_port(str(r.source, 4), 5071);
    fake_binding.connection_key = r.transport == transport_type::udp
                                      ? str("udp:0")
                                      : ip_port_to_str(fake_binding.source);
    set_initial_route(p(), specs("<sip:bob@198.51.100.5>"), str("sip:given"), str(r.registration));
    EXPECT_EQ(routes(p(), ""), "<sip:bob@198.51.100.5>") << r.name;
    EXPECT_EQ(s(p().outbound_proxy), r.proxy) << r.name;
    EXPECT_EQ(p().proxy_from_flow, r.from_flow) << r.name;
    EXPECT_EQ(s(p().flow_key), r.flow_key) << r.name;
    EXPECT_EQ(s(p().peer_user_agent), std::string(r.registration) == "reg-1" ? "Phone/1.0" : "")
        << r.name;
  }
  EXPECT_TRUE(logged("Using outbound proxy sip:127.0.0.1:5071;transport=udp because of flow-label"));

  // A User-Agent already known is kept; the flow's connection gives the Contact.
  p().peer_user_agent = "Known/2";
  fake_binding.source = ip_port(str("\x7f\0\0\x01", 4), 5071);
  fake_binding.connection_key = ip_port_to_str(fake_binding.source);
  set_initial_route(p(), specs("<sip:bob@198.51.100.5>"), str(), str("reg-1"));
  EXPECT_EQ(s(p().peer_user_agent), "Known/2");
  set_local_contact(p());
  EXPECT_EQ(s(p().local_contact.serialize()), "sip:{x-pre-adr}:{x-pre-port};transport=tcp");
  sip_connections().erase(str("127.0.0.1:5071"));
}

TEST_F(route_sets, the_log_lists_every_route_set_and_the_proxy) {
  set_initial_route(p(), specs("<sip:proxy.example.test;lr>, <sip:bob@198.51.100.5>"),
                    str("sip:out.example.test"), str());
  learn_route_set(p(), response(200, "Record-Route: <sip:p1;lr>\r\nContact: <sip:bob@198.51.100.6>\r\n"));
  std::string extra;
  {
    log_mutex.lock("test", __LINE__);
    for (auto const& e : get_global_log().entries)
      if (s(e.message) == "Route Set for rs-call (tag=peer):") extra = s(e.extra);
    log_mutex.unlock("test", __LINE__);
  }
  EXPECT_EQ(extra,
            "Route: <sip:proxy.example.test;lr>, <sip:bob@198.51.100.5>\r\n"
            "Route peer: <sip:p1;lr>, <sip:bob@198.51.100.6> (fixed)\r\n"
            "Outbound Proxy: sip:out.example.test\r\n");
  EXPECT_TRUE(logged("Route Set for rs-call:"));

  // "false" at the first call is kept: no line until the setting is read again.
  log_route_set_forget_setting();
  ctrl_write_setting(setting::log_sip_routing, "false");
  log_route_set(p(), str());
  ctrl_write_setting(setting::log_sip_routing, "true");
  testing_config::start_log_capture();
  log_route_set(p(), str());
  EXPECT_FALSE(logged("Route Set for"));
}

TEST_F(route_sets, binding_to_no_trunk_a_trunk_and_the_loopback_trunk) {
  ctrl_write_setting(setting::max_ring_duration, "45");
  ctrl_write_setting(setting::port_begin, "30000");
  ctrl_write_setting(setting::port_end, "31000");
  trunk& t = srvtrunks()[str("carrier")];
  t.name = "carrier";
  t.flow_address = ip_port(str("\xc6\x33\x64\x05", 4), 5060);
  t.rfc_rtp = 1;
  t.rtcp_xr = 0;
  t.rtp_begin = 40000;
  t.rtp_end = 0;
  t.analog = 1;
  t.dtmf = 1;

  set_trunk(p(), str("carrier"));
  EXPECT_EQ(s(p().trunk), "carrier");
  EXPECT_EQ(p().request_dest, t.flow_address);
  EXPECT_EQ(p().symmetric_rtp, 0);
  EXPECT_EQ(p().rtcp_xr_offer, 0);
  EXPECT_EQ(p().port_begin, 40000);
  EXPECT_EQ(p().port_end, 31000);
  EXPECT_EQ(p().hangup_tone_detection, 1);
  EXPECT_EQ(p().dtmf_as_events, 1);
  // The Contact never names the trunk's own address.
  EXPECT_EQ(s(p().local_contact.serialize()), "sip:{x-pre-adr}:{x-pre-port};transport={x-pre-trans}");
  t.mapped_address = ip_port(str("\xcb\x00\x71\x09", 4), 5062);
  set_trunk(p(), str("carrier"));
  EXPECT_EQ(s(p().local_contact.serialize()), "sip:203.0.113.9:5062;transport=udp");

  // Back to no trunk: the settings' values, and the RTP destination is
  // recomputed because symmetric RTP comes back.
  legs_stand_in_session_calls().clear();
  set_trunk(p(), str());
  EXPECT_EQ(s(p().trunk), "");
  EXPECT_TRUE(p().request_dest.empty());
  EXPECT_EQ(p().invite_lifetime, 77);
  EXPECT_EQ(p().port_begin, 30000);
  EXPECT_EQ(p().port_end, 31000);
  EXPECT_EQ(p().hangup_tone_detection + p().dtmf_as_events, 0);
  EXPECT_EQ(p().rtcp_xr_offer, 1);
  EXPECT_EQ(p().symmetric_rtp, 1);
  ASSERT_EQ(legs_stand_in_session_calls().size(), 1u);
  EXPECT_EQ(s(p().local_contact.serialize()), "sip:{x-pre-adr}:{x-pre-port};transport={x-pre-trans}");
  set_trunk(p(), str());  // unchanged symmetric RTP: no second recomputation
  EXPECT_EQ(legs_stand_in_session_calls().size(), 1u);

  // An unknown trunk keeps only its name.
  set_trunk(p(), str("nowhere"));
  EXPECT_EQ(s(p().trunk), "nowhere");
  EXPECT_EQ(p().port_begin, 30000);
  EXPECT_EQ(p().symmetric_rtp, 1);

  // The loopback trunk: its address when known, else the placeholders.
  set_trunk(p(), str("lo"));
  EXPECT_EQ(s(p().local_contact.serialize()), "sip:{x-pre-adr}:{x-pre-port};transport={x-pre-trans}");
  p().request_dest = ip_port(str("\x7f\0\0\x01", 4), 5060);
  set_trunk(p(), str("lo"));
  EXPECT_EQ(s(p().local_contact.serialize()), "sip:127.0.0.1:5060;transport=udp");

  srvtrunks().erase(str("carrier"));
  ctrl_write_setting(setting::max_ring_duration, "60");
  ctrl_write_setting(setting::port_begin, "49152");
  ctrl_write_setting(setting::port_end, "64512");
}

TEST_F(route_sets, release_forgets_the_routing_and_preparation_starts_without_trunk) {
  set_initial_route(p(), specs("<sip:bob@198.51.100.5>"), str("sip:out.example.test"), str());
  p().flow_key = "udp:0";
  p().proxy_from_flow = 1;
  p().trunk = "carrier";
  erase_call_port(i);
  EXPECT_TRUE(p().route_sets.empty());
  EXPECT_EQ(s(p().outbound_proxy) + s(p().flow_key) + s(p().trunk), "");
  EXPECT_EQ(p().proxy_from_flow, 0);
  EXPECT_TRUE(p().local_contact.empty());

  int j = take("rs-next");
  EXPECT_EQ(port(j).invite_lifetime, 92);
  EXPECT_EQ(s(port(j).local_contact.serialize()), "sip:{x-pre-adr}:{x-pre-port};transport={x-pre-trans}");
}

}  // namespace
}  // namespace vantrel
