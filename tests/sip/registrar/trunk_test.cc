// Trunk records, the line token, the counters, and the identification of
// incoming requests with the collection of the trunks' addresses.
#include "sip/registrar/trunk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/number_form_hooks.h"

namespace vantrel {
namespace {

using testing_config::logged;

std::vector<sip_message> discovers;
std::vector<std::string> registers;
void record_discover(sip_message& request) { discovers.push_back(request); }
void record_register(str const& name) { registers.emplace_back(name.view()); }

struct trunk_scope {
  testing_config::temp_workdir dir;
  trunk_scope() {
    set_setting_defaults();
    testing_config::start_log_capture();
    srv_run_mutex.lock("trunk_scope", __LINE__);
    srvtrunks().clear();
    trunk_lines().clear();
    trunk_call_ids().clear();
    trunk_forget_key();
    discovers.clear();
    registers.clear();
    trunk_hook.install({.send_packet = record_discover, .send_trunk_register = record_register});
  }
  ~trunk_scope() {
    srvtrunks().clear();
    trunk_lines().clear();
    trunk_call_ids().clear();
    trunk_forget_key();
    trunk_hook.reset();
    srv_run_mutex.unlock("trunk_scope", __LINE__);
  }
  trunk& make(char const* name) {
    trunk& t = srvtrunks()[str(name)];
    t.name = name;
    t.trunk_name = str("T ") + name;
    return t;
  }
};

TEST(trunk_record, defaults_identity_and_removal) {
  trunk_scope scope;
  trunk const fresh;
  EXPECT_EQ(fresh.prack, 1);
  EXPECT_EQ(fresh.use_uuid, 1);
  EXPECT_EQ(fresh.metrics.interval, 300);
  EXPECT_EQ(fresh.disabled, 0);
  EXPECT_EQ(fresh.registered, 0);
  EXPECT_TRUE(fresh.call_id.empty() && fresh.line.empty() && fresh.domains.empty());

  trunk& t = scope.make("7");
  init_trunk_identity(t);
  EXPECT_EQ(t.call_id.length(), 12);
  EXPECT_EQ(t.call_id.rightstr(4), str("@pbx"));
  EXPECT_EQ(t.line.length(), 8);
  EXPECT_FALSE(t.from_tag.empty());
  str const call_id = t.call_id, line = t.line, tag = t.from_tag;
  init_trunk_identity(t);  // a second call keeps the identity
  EXPECT_EQ(t.call_id, call_id);
  EXPECT_EQ(t.from_tag, tag);
  EXPECT_EQ(find_from_index(trunk_lines(), line)->first, str("7"));
  EXPECT_EQ(find_from_index(trunk_call_ids(), call_id)->first, str("7"));
  EXPECT_TRUE(find_from_index(trunk_lines(), str("nope")) == srvtrunks().end());

  EXPECT_EQ(set_trunk_reg_state(str("7"), 4), 1);
  EXPECT_EQ(t.reg_state, 4);
  EXPECT_EQ(set_trunk_reg_state(str("8"), 4), 0);

  increase_service_access_fail_count(str("7"));
  increase_service_access_fail_count(str("7"));
  EXPECT_EQ(get_service_access_fail_count(str("7")), 2);
  reset_service_access_fail_count(str("7"));
  EXPECT_EQ(get_service_access_fail_count(str("7")), 0);
  trunk& lo = scope.make("lo");
  increase_service_access_fail_count(str("lo"));
  EXPECT_EQ(lo.access_failures, 0);
  EXPECT_EQ(get_service_access_fail_count(str("lo")), 0);
  increase_service_access_fail_count(str("missing"));
  EXPECT_EQ(get_service_access_fail_count(str("missing")), 0);

  delete_trunk(str("7"));
  EXPECT_TRUE(find_from_index(trunk_lines(), line) == srvtrunks().end());
  EXPECT_TRUE(find_from_index(trunk_call_ids(), call_id) == srvtrunks().end());
  EXPECT_EQ(trunk_lines().count(line), 0u);
  EXPECT_EQ(trunk_call_ids().count(call_id), 0u);
}

TEST(trunk_record, stale_index_entry_finds_nothing) {
  trunk_scope scope;
  trunk_lines()[str("abcdef01")] = "gone";
  EXPECT_TRUE(find_from_index(trunk_lines(), str("abcdef01")) == srvtrunks().end());
}

TEST(trunk_record, line_token_is_keyed_per_installation) {
  std::string first_dir;
  str token;
  {
    trunk_scope scope;
    token = trunk_line_token(str("1"));
    EXPECT_EQ(token.length(), 8);
    EXPECT_NE(token, md5_hex(str("1")).leftstr(8));
    EXPECT_NE(token, str("c4ca4238"));
    struct stat st {};
    ASSERT_EQ(::stat("trunk.key", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 16);
    trunk_forget_key();  // a restart reads the same file
    EXPECT_EQ(trunk_line_token(str("1")), token);
    EXPECT_NE(trunk_line_token(str("2")), token);
  }
  {
    trunk_scope other;  // another installation (another working folder)
    EXPECT_NE(trunk_line_token(str("1")), token);
  }
}

sip_message incoming(char const* transport, char const* source, int port, char const* ruri,
                     char const* from = "<sip:anon@example.net>") {
  sip_message m;
  m.is_request = 1;
  m.method = "INVITE";
  m.uri = sip_uri(str(ruri));
  m.from.assign(str(from));
  m.transport = transport_type(str(transport));
  m.address.adr = parse_ip_adr(str(source));
  m.address.port = port;
  return m;
}

TEST(trunk_identification, rules_in_order) {
  trunk_scope scope;
  // "a": trusted address only (rules 6/7); "b": same address with a DID;
  // "c": registering account; "d": domain only (rule 8).
  trunk& a = scope.make("a");
  a.trusted_addresses = {str("udp:192.0.2.10:5060")};
  trunk& b = scope.make("b");
  b.trusted_addresses = {str("udp:192.0.2.10:0")};
  b.dids = {str("4930123")};
  trunk& c = scope.make("c");
  c.account = "acct";
  c.registrar = "prov.example";
  c.trusted_addresses = {str("udp:192.0.2.20:5060")};
  trunk& d = scope.make("d");
  d.domains = {str("pbx.example")};
  trunk& e = scope.make("e");
  e.address = "198.51.100.5 198.51.100.6:5070";
  e.inbound_addresses = {str("198.51.100.5"), str("198.51.100.6:5070")};
  e.domains = {str("pbx.example")};

  struct row {
    char const* transport;
    char const* source;
    int port;
    char const* ruri;
    char const* from;
    char const* want;
    char const* log;
  } const rows[] = {
      {"udp", "192.0.2.10", 5060, "sip:4930123@x", "<sip:u@h>", "b", "(IP address and DID match) b"},
      {"udp", "192.0.2.10", 5060, "sip:1@x", "<sip:u@h>", "b", "(IP address/port match) b"},
      {"udp", "192.0.2.10", 6000, "sip:1@x", "<sip:u@h>", "b", "(IP address/port match) b"},
      {"tcp", "192.0.2.10", 5060, "sip:1@x", "<sip:u@h>", "", "Could not find a trunk (5 trunks)"},
      {"udp", "192.0.2.20", 5060, "sip:9@x", "<sip:acct@prov.example>", "c",
       "(IP address and from match) c"},
      {"udp", "192.0.2.20", 5060, "sip:acct@x", "<sip:u@h>", "c", "(IP address and user match) c"},
      {"udp", "192.0.2.20", 5999, "sip:9@x", "<sip:u@h>", "c", "(IP address match) c"},
      {"udp", "203.0.113.1", 5060, "sip:9@pbx.example", "<sip:u@h>", "d", "(domain name match) d"},
      {"tcp", "198.51.100.6", 5070, "sip:9@pbx.example", "<sip:u@h>", "e",
       "(IP address/port and domain match) e"},
      {"tcp", "198.51.100.6", 5071, "sip:9@x", "<sip:u@h>", "", "Could not find a trunk"},
      {"udp", "198.51.100.5", 1234, "sip:9@pbx.example", "<sip:u@h>", "e",
       "(IP address and domain match) e"},
  };
  for (auto const& r : rows) {
    testing_config::start_log_capture();
    sip_message const m = incoming(r.transport, r.source, r.port, r.ruri, r.from);
    EXPECT_EQ(std::string(find_trunk(m).view()), r.want) << r.source << " " << r.ruri;
    EXPECT_TRUE(logged(r.log)) << r.log;
  }
}

TEST(trunk_identification, ties_direction_disabled_and_line) {
  trunk_scope scope;
  for (char const* n : {"t1", "t3", "t2"}) scope.make(n).trusted_addresses = {str("udp:192.0.2.10:5060")};
  sip_message const m = incoming("udp", "192.0.2.10", 5060, "sip:1@x");
  EXPECT_EQ(find_trunk(m), str("t3"));  // the last name wins a tie
  srvtrunks()[str("t3")].direction = "o";
  EXPECT_EQ(find_trunk(m), str("t2"));
  srvtrunks()[str("t2")].disabled = 1;
  EXPECT_EQ(find_trunk(m), str("t1"));

  // Line token: found even outbound-only; a disabled trunk falls through.
  trunk& out = srvtrunks()[str("t3")];
  init_trunk_identity(out);
  sip_message by_line = incoming("udp", "203.0.113.9", 5060, "sip:1@x");
  by_line.uri.set_parameter("line", out.line);
  EXPECT_EQ(find_trunk(by_line), str("t3"));
  out.disabled = 1;
  testing_config::start_log_capture();
  by_line.address = m.address;
  EXPECT_EQ(find_trunk(by_line), str("t1"));
  EXPECT_TRUE(logged("Trunk t3 is disabled. Going to see if any other trunk matches the request..."));
  // The token that anyone could compute from the row id identifies nothing.
  by_line.uri.set_parameter("line", "c4ca4238");
  by_line.address = incoming("udp", "203.0.113.9", 5060, "sip:1@x").address;
  EXPECT_EQ(find_trunk(by_line), str());
}

TEST(trunk_identification, registrar_with_port_localhost_and_no_trunks) {
  trunk_scope scope;
  sip_message const m = incoming("udp", "192.0.2.30", 5060, "sip:9@x", "<sip:acct@prov.example>");
  EXPECT_EQ(find_trunk(m), str());
  EXPECT_TRUE(logged("Could not find a trunk (0 trunks)"));

  trunk& p = scope.make("p");
  p.account = "acct";
  p.registrar = "prov.example:5080";
  p.trusted_addresses = {str("udp:192.0.2.30:5080")};
  testing_config::start_log_capture();
  EXPECT_EQ(find_trunk(m), str("p"));  // address only; the From host has no port
  EXPECT_TRUE(logged("(IP address match) p"));

  trunk& l = scope.make("l");
  l.domains = {str("localhost")};
  EXPECT_EQ(find_trunk(incoming("tcp", "203.0.113.1", 1, "sip:1@anything")), str("l"));
}

TEST(trunk_identification, ipv6_trusted_entry) {
  trunk_scope scope;
  scope.make("v6").trusted_addresses = {str("tls:[2001:db8::1]:5061")};
  EXPECT_EQ(find_trunk(incoming("tls", "2001:db8::1", 5061, "sip:1@x")), str("v6"));
  EXPECT_EQ(find_trunk(incoming("tls", "2001:db8::2", 5061, "sip:1@x")), str());
}

TEST(trunk_identification, discover_and_activation) {
  trunk_scope scope;
  trunk& n = scope.make("n");  // nothing to resolve: activated at once
  n.account = "acct";
  n.registrar = "prov.example";
  n.trusted_addresses = {str("udp:192.0.2.1:5060")};
  send_trunk_discover(n);
  EXPECT_TRUE(discovers.empty());
  EXPECT_TRUE(n.trusted_addresses.empty());
  EXPECT_TRUE(logged("Trunk n: no need to send discover message"));
  ASSERT_EQ(registers.size(), 1u);

  trunk& r = scope.make("r");
  r.registrar = "prov.example:5080";
  r.outbound_proxy = "sip:proxy.example";
  r.address = "198.51.100.5  host.example:5070";
  r.trusted_addresses = {str("udp:192.0.2.1:5060")};
  r.flow_transport = transport_type(transport_type::tcp);
  send_trunk_discover(r);
  ASSERT_EQ(discovers.size(), 1u);
  sip_message const& d = discovers[0];
  EXPECT_EQ(d.method, str("DISCOVER"));
  EXPECT_EQ(d.call_id, r.call_id);
  EXPECT_EQ(d.uri.get_host(), str("prov.example"));
  EXPECT_EQ(d.uri.get_port(), str("5080"));
  EXPECT_EQ(d.outbound_proxy, str("sip:proxy.example"));
  EXPECT_EQ(d.destinations, str("discover 198.51.100.5\r\ndiscover host.example:5070\r\n"));
  EXPECT_EQ(d.trunk, str("r"));
  EXPECT_EQ(r.reg_state, 3);
  // The former set stays active until the routing has ended.
  EXPECT_EQ(r.trusted_addresses.count(str("udp:192.0.2.1:5060")), 1u);

  ip_port proxy;
  proxy.adr = parse_ip_adr(str("192.0.2.7"));
  proxy.port = 5060;
  add_to_trusted(str("r"), transport_type(transport_type::udp), proxy);
  add_to_inbound(str("r"), str("198.51.100.5"));
  add_to_inbound(str("r"), str("203.0.113.4:5070"));
  add_to_inbound(str("gone"), str("1.2.3.4"));
  EXPECT_EQ(finish_trusted_address(str("r")), 1);
  EXPECT_EQ(finish_trusted_address(str("gone")), 0);
  EXPECT_EQ(r.trusted_addresses, std::set<str>{str("udp:192.0.2.7:5060")});
  EXPECT_EQ(r.inbound_addresses.size(), 2u);
  EXPECT_FALSE(r.flow_transport.valid());
  EXPECT_EQ(registers.size(), 1u);  // no account: no registration
  EXPECT_TRUE(logged("Trunk r (T r) is associated with the following addresses: 198.51.100.5 203.0.113.4:5070"));
}

}  // namespace
}  // namespace vantrel
