// Destination resolution: the step loop, the "url" and "discover" steps,
// and the NAPTR, SRV, A and AAAA steps over answers placed in the
// resolver's cache (a cache miss starts a query and suspends the packet).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/dns.h"
#include "net/interfaces.h"
#include "sip/transport/route.h"
#include "tests/sip/transport/transaction_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transactions;
using testing_config::logged;
using testing_config::logged_messages;

std::string steps_of(pending_packet const& p) {
  std::string out;
  for (str const& step : p.route_steps) out += (out.empty() ? "" : "|") + s(step);
  return out;
}

struct trunk_calls {
  std::vector<std::string> inbound;
  std::vector<std::string> trusted;
  std::vector<std::string> finished;
};
trunk_calls& trunks() {
  static trunk_calls t;
  return t;
}

// Holds srv_run_mutex with recording transmission hooks, an empty resolver
// cache, both address families on, and records the trunk hooks.
class route_scope : public transaction_scope {
 public:
  route_scope() {
    dns_resolver_reset();
    ipv4_enabled = 1;
    ipv6_enabled = 1;
    trunks() = trunk_calls();
    registrar_hooks r;
    r.add_to_inbound = [](str const& trunk, str const& address) {
      trunks().inbound.push_back(s(trunk) + " " + s(address));
    };
    r.add_to_trusted = [](str const& trunk, transport_type const& t, ip_port const& to) {
      trunks().trusted.push_back(s(trunk) + " " + s(t.serialize()) + " " + s(ip_port_to_str(to)));
    };
    r.finish_trusted_address = [](str const& trunk) {
      trunks().finished.push_back(s(trunk));
      return 1;
    };
    registrar_hook.install(r);
    testing_config::start_log_capture();
  }
  ~route_scope() {
    dns_resolver_reset();
    ipv4_enabled = 1;
    ipv6_enabled = 1;
  }
  route_scope(route_scope const&) = delete;
  route_scope& operator=(route_scope const&) = delete;
};

// A packet numbered -1 with a request for the URI and the given steps.
pending_packet& make_packet(std::vector<char const*> const& steps, char const* uri = "sip:bob@h",
                            char const* method = "INVITE") {
  pending_packets().erase(-1);
  pending_packet& p = pending_packets()[-1];
  p.sent = request(method, "route-1");
  p.sent.uri = sip_uri(str(uri));
  p.sent.trunk = str("t1");
  for (char const* step : steps) p.route_steps.push_back(str(step));
  return p;
}

void cache(char const* name, int type, char const* value) {
  add_cache(dns, str(name), str(value), 600, type);
}

TEST(route, url_step_table) {
  route_scope scope;
  struct row {
    char const* uri;
    int ipv6;
    char const* steps;
  } const rows[] = {
      {"sip:example.com", 1, "naptr example.com"},
      {"sips:example.com", 1, "naptrs example.com"},
      {"sip:example.com:5070", 1, "a udp example.com 5070|aaaa udp example.com 5070"},
      {"sip:example.com:5070", 0, "a udp example.com 5070"},
      {"sips:example.com:5070", 1, "a tls example.com 5070|aaaa tls example.com 5070"},
      {"sip:192.0.2.1", 1, "udp 192.0.2.1 5060"},
      {"sips:192.0.2.1", 1, "tls 192.0.2.1 5061"},
      {"sip:[2001:db8::1]:5080", 1, "udp [2001:db8::1] 5080"},
      {"sip:example.com;transport=TLS", 1, "a tls example.com 5061|aaaa tls example.com 5061"},
      {"sips:192.0.2.1;transport=tcp", 1, "a tcp 192.0.2.1 5060|aaaa tcp 192.0.2.1 5060"},
  };
  for (auto const& r : rows) {
    ipv6_enabled = r.ipv6;
    pending_packet& p = make_packet({"url x", "udp 192.0.2.99 5060"});
    EXPECT_EQ(resolve_url_step(-1, p, str("url ") + r.uri), 0);
    EXPECT_EQ(steps_of(p), std::string(r.steps) + "|udp 192.0.2.99 5060") << r.uri;
  }
}

TEST(route, step_loop_budget_unknown_types_and_empty_names) {
  route_scope scope;
  // Upper-case and unknown types are dropped with a log line; each costs
  // one step of the budget, so the fifty-first step never runs.
  std::vector<char const*> many(60, "UDP 192.0.2.1 5060");
  pending_packet& p = make_packet(many);
  route_pending_packet(-1);
  EXPECT_TRUE(p.route_steps.empty());
  EXPECT_TRUE(logged("Internal error: Unknown DNS resolve type UDP"));
  EXPECT_TRUE(logged("Cannot route packet 1 (too many iterations): UDP 192.0.2.1 5060"));
  EXPECT_TRUE(trecord().sent.empty());

  // Four preset lines add 4 each: 66 steps run before the budget ends.
  pending_packet& q = make_packet(std::vector<char const*>(70, "bogus"));
  q.route_budget = 50 + 4 * 4;
  route_pending_packet(-1);
  EXPECT_TRUE(q.route_steps.empty());
  int dropped = 0;
  for (auto const& m : logged_messages()) dropped += m.find("type bogus") != std::string::npos;
  EXPECT_EQ(dropped, 66);

  // A URI without host asks for an empty name: the resolver refuses it and
  // the packet keeps its step until its time-out.
  pending_packet& e = make_packet({"url sip:"});
  route_pending_packet(-1);
  EXPECT_EQ(steps_of(e), "naptr ");
  EXPECT_TRUE(dns.pending.empty());

  // Out of steps: logged, the packet stays.
  make_packet({});
  route_pending_packet(-1);
  EXPECT_TRUE(logged("Could not determine destination address on 1"));
  EXPECT_EQ(pending_packets().count(-1), 1u);
  route_pending_packet(-5);
  EXPECT_TRUE(logged("Could not find packet with number 5"));
}

TEST(route, transport_steps_send_or_record_discoveries) {
  route_scope scope;
  pending_packet& p = make_packet({"url sip:pbx.example.test;transport=tcp", "udp 192.0.2.2 5060"});
  p.retransmit = 1;
  cache("pbx.example.test", dns_a, "192.0.2.7");
  cache("pbx.example.test", dns_aaaa, "");
  route_pending_packet(-1);
  ASSERT_EQ(trecord().sent.size(), 1u);
  EXPECT_EQ(trecord().sent[0].destination, "tcp 192.0.2.7:5060");
  EXPECT_EQ(trecord().sent[0].direction, "Tx");
  EXPECT_EQ(s(p.host_name), "pbx.example.test");
  EXPECT_EQ(p.error_code, 500);
  EXPECT_EQ(s(p.error_text), "Network Failure");
  EXPECT_FALSE(p.retransmit_timer.pending());  // reliable transport
  // The fall-backs stay for a refused connection.
  EXPECT_EQ(steps_of(p), "aaaa tcp pbx.example.test 5060|udp 192.0.2.2 5060");
  for (char const* line : {"Resolve 1: url sip:pbx.example.test;transport=tcp",
                           "Resolve 1: a tcp pbx.example.test 5060",
                           "Resolve 1: tcp 192.0.2.7 5060"})
    EXPECT_TRUE(logged(line)) << line;

  // A DISCOVER with literals only finishes in one call, sending nothing.
  make_packet({"discover 192.0.2.5:5070", "discover [2001:db8::5]", "udp 192.0.2.6 5060"},
              "sip:t1", "DISCOVER");
  trecord().sent.clear();
  route_pending_packet(-1);
  EXPECT_TRUE(trecord().sent.empty());
  EXPECT_EQ(trunks().inbound,
            (std::vector<std::string>{"t1 192.0.2.5:5070", "t1 [2001:db8::5]"}));
  EXPECT_EQ(trunks().trusted, std::vector<std::string>{"t1 udp 192.0.2.6:5060"});
  EXPECT_EQ(trunks().finished, std::vector<std::string>{"t1"});
  EXPECT_EQ(pending_packets().count(-1), 0u);
  EXPECT_TRUE(dns.pending.empty());

  // A DISCOVER host name needs both families, whatever is in use.
  ipv6_enabled = 0;
  make_packet({"discover trunk.example.test:5080"}, "sip:t1", "DISCOVER");
  cache("trunk.example.test", dns_a, "192.0.2.8");
  route_pending_packet(-1);
  EXPECT_EQ(dns.pending.size(), 1u);
  cache("trunk.example.test", dns_aaaa, "[2001:db8::8]");
  route_pending_packet(-1);
  EXPECT_EQ(trunks().inbound.back(), "t1 [2001:db8::8]:5080");
  EXPECT_EQ(trunks().inbound[trunks().inbound.size() - 2], "t1 192.0.2.8:5080");
}

TEST(route, naptr_answers) {
  route_scope scope;
  struct row {
    char const* what;
    char const* step;
    char const* answer;  // empty: no records
    char const* steps;
  } const rows[] = {
      {"no records, SIP", "naptr ex.test", "",
       "srv tls _sip._tls.ex.test|srv tls _sips._tcp.ex.test|srv tcp _sip._tcp.ex.test|"
       "srv udp _sip._udp.ex.test|aaaa udp ex.test 5060|a udp ex.test 5060"},
      {"no records, SIPS", "naptrs ex.test", "",
       "srv tls _sip._tls.ex.test|srv tls _sips._tcp.ex.test|aaaa tls ex.test 5061|"
       "a tls ex.test 5061"},
      {"order 10 only, preference order", "naptr ex.test",
       "20 10 S SIP+D2U - _sip._udp.other.test\r\n10 20 S SIP+D2U - _sip._udp.ex.test\r\n"
       "10 10 S SIP+D2T - _sip._tcp.ex.test\r\n",
       "srv tcp _sip._tcp.ex.test|srv udp _sip._udp.ex.test"},
      {"equal keys: the later line", "naptr ex.test",
       "10 10 S SIP+D2U - first.test\r\n10 10 S SIP+D2T - second.test\r\n",
       "srv tcp second.test"},
      {"flags A, U and P, TLS", "naptr ex.test",
       "10 10 A SIPS+D2T - h.test\r\n10 11 U SIP+D2U - sip:u.test\r\n10 12 P SIP+D2T - p.test\r\n",
       "aaaa tls h.test 5061|a tls h.test 5061|url sip:u.test|url p.test"},
      {"not SIP, bad groups, no flag", "naptr ex.test",
       "5 10 S http+D2T - skipped.test\r\n10 10 S E2U+sip - x.test\r\n"
       "10 11 S SIP+D2X - y.test\r\n10 12 - SIP+D2U - z.test\r\n",
       ""},
      {"ENUM flag S: unknown transport ?", "enum 4.3.2.1.e164.test",
       "10 10 S E2U+sip - _sip._udp.e.test\r\n", "srv ? _sip._udp.e.test"},
  };
  for (auto const& r : rows) {
    dns_resolver_reset();
    pending_packet& p = make_packet({"x"});
    p.route_steps.front() = str(r.step);
    str const name = str(r.step).word(1, ' ');
    cache(name.c_str(), dns_naptr, r.answer);
    EXPECT_EQ(resolve_naptr_step(-1, p, str(r.step), str(r.step).word(0, ' ') == "naptrs"), 0);
    EXPECT_EQ(steps_of(p), r.steps) << r.what;
  }
  EXPECT_TRUE(logged("P Flag on NAPTR record ignored"));
  EXPECT_TRUE(logged("NAPTR: No flag set"));

  // ENUM: flag U rewrites the Request-URI through the record's rule.
  pending_packet& e = make_packet({"enum 4.3.2.1.e164.test", "udp 192.0.2.1 5060"}, "sip:+1234@h");
  cache("4.3.2.1.e164.test", dns_naptr, "10 10 u E2U+sip !^.*$!sip:example.net! .\r\n");
  route_pending_packet(-1);  // url, naptr example.net: waits for DNS
  EXPECT_EQ(s(e.sent.uri.serialize()), "sip:example.net");
  EXPECT_EQ(steps_of(e), "naptr example.net");
  EXPECT_FALSE(logged("leading '+' missing"));
  // Without the leading '+', the dial plan is suspect; an ENUM answer
  // with flag s ends in an unknown transport.
  pending_packet& f = make_packet({"enum 5.e164.test"}, "sip:5@h");
  cache("5.e164.test", dns_naptr, "10 10 s E2U+sip - _sip._udp.e.test\r\n");
  route_pending_packet(-1);
  EXPECT_TRUE(logged("ENUM: Routing call to Request-URI 5 (leading '+' missing in the dial plan?)"));
  EXPECT_TRUE(logged("Unknown transport layer ?"));
  EXPECT_TRUE(f.route_steps.empty());
  // A rule that does not match falls back to the replacement; a
  // catastrophic pattern is cut short by the bounded matcher.
  pending_packet& g = make_packet({"enum 6.e164.test"}, "sip:+aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab@h");
  cache("6.e164.test", dns_naptr,
        "10 10 u E2U+sip !^(a*)*c$!sip:never.test! sip:fallback.test\r\n");
  EXPECT_EQ(resolve_naptr_step(-1, g, str("enum 6.e164.test"), 0), 0);
  EXPECT_EQ(steps_of(g), "url sip:fallback.test");
}

TEST(route, srv_and_address_answers) {
  route_scope scope;
  // Priority 10 before 20; two weight-0 targets of one priority both stay,
  // in answer order; a literal target needs no address lookup.
  cache("_sip._tcp.ex.test", dns_srv,
        "20 0 c.test 5062\r\n10 0 a.test 5060\r\n10 0 b.test 5061\r\n30 5 192.0.2.3 5070\r\n");
  pending_packet& p = make_packet({"srv tcp _sip._tcp.ex.test", "udp 192.0.2.9 5060"});
  EXPECT_EQ(resolve_srv_step(-1, p, str("srv tcp _sip._tcp.ex.test")), 0);
  EXPECT_EQ(steps_of(p),
            "a tcp a.test 5060|aaaa tcp a.test 5060|a tcp b.test 5061|aaaa tcp b.test 5061|"
            "a tcp c.test 5062|aaaa tcp c.test 5062|tcp 192.0.2.3 5070|udp 192.0.2.9 5060");
  EXPECT_EQ(s(p.error_text), "Address Resolution Problem");
  // A DISCOVER packet gets 4 more steps per host-name target.
  pending_packet& d = make_packet({"srv tcp _sip._tcp.ex.test"}, "sip:t1", "DISCOVER");
  EXPECT_EQ(resolve_srv_step(-1, d, str("srv tcp _sip._tcp.ex.test")), 0);
  EXPECT_EQ(d.route_budget, 50 + 3 * 4);

  // Weights: the key adds a term from 0 to the weight, in ascending order,
  // so a weight-0 record is never passed by another of its priority that
  // follows it, and a weight-9 record rarely passes a weight-1 one.
  int heavy_first = 0;
  for (int i = 0; i < 400; i++) {
    auto const zero = sort_dns_records(str("10 0 zero 1\r\n10 7 other 1\r\n"), 1);
    ASSERT_EQ(zero.size(), 2u);
    EXPECT_EQ(s(zero[0]), "10 0 zero 1");
    auto const lines = sort_dns_records(str("10 1 light 1\r\n10 9 heavy 1\r\n"), 1);
    heavy_first += s(lines[0]).find("heavy") != std::string::npos;
  }
  EXPECT_GT(heavy_first, 0);
  EXPECT_LT(heavy_first, 100);

  // Address steps.
  cache("h.test", dns_a, "192.0.2.20");
  cache("alias.test", dns_cname, "h.test");
  cache("h.test", dns_aaaa, "[2001:db8::20]");
  cache("none.test", dns_a, "");
  struct row {
    char const* step;
    char const* steps;
  } const rows[] = {
      {"a udp alias.test 5070", "udp 192.0.2.20 5070"},
      {"aaaa tls h.test 5061", "tls [2001:db8::20] 5061"},
      {"a tcp h.test", "tcp 192.0.2.20 5060"},
      {"aaaa udp 192.0.2.1 5060", ""},
      {"a udp 2001:db8::1 5060", ""},
      {"a udp [2001:db8::1] 5060", "udp [2001:db8::1] 5060"},
      {"aaaa udp [2001:db8::1] 5060", "udp [2001:db8::1] 5060"},
      {"a udp 192.0.2.1 5060", "udp 192.0.2.1 5060"},
      {"a udp none.test 5060", ""},
      {"a sctp h.test 5060", ""},
  };
  for (auto const& r : rows) {
    pending_packet& q = make_packet({"x"});
    q.route_steps.front() = str(r.step);
    int const result = str(r.step).word(0, ' ') == "a" ? resolve_a_step(-1, q, str(r.step))
                                                       : resolve_aaaa_step(-1, q, str(r.step));
    EXPECT_EQ(result, 0) << r.step;
    EXPECT_EQ(steps_of(q), r.steps) << r.step;
  }
  EXPECT_TRUE(logged("Unknown transport layer sctp"));
  EXPECT_TRUE(dns.pending.empty());
  // The host name of the last lookup is kept for the TLS certificate check.
  pending_packet& t = make_packet({"a tls alias.test 5061"});
  EXPECT_EQ(resolve_a_step(-1, t, str("a tls alias.test 5061")), 0);
  EXPECT_EQ(s(t.host_name), "h.test");

  // A miss starts one query and leaves the step in front.
  pending_packet& m = make_packet({"a udp miss.test 5060"});
  EXPECT_EQ(resolve_a_step(-1, m, str("a udp miss.test 5060")), 1);
  EXPECT_EQ(steps_of(m), "a udp miss.test 5060");
  EXPECT_EQ(dns.pending.count(dns_cache_key(dns_a, str("miss.test"))), 1u);
}

TEST(route, literal_helpers) {
  EXPECT_TRUE(looks_like_ipv4_literal(str("192.0.2.1")));
  EXPECT_FALSE(looks_like_ipv4_literal(str("192.0.2")));
  EXPECT_FALSE(looks_like_ipv4_literal(str("a.b.c.d")));
  EXPECT_TRUE(looks_like_ipv6_literal(str("::1")));
  EXPECT_FALSE(looks_like_ipv6_literal(str("[::1]")));
  EXPECT_FALSE(looks_like_ipv6_literal(str("cafe")));
  EXPECT_TRUE(is_sip_naptr_service(str("E2U+SIP")));
  EXPECT_TRUE(is_sip_naptr_service(str("sips+d2t")));
  EXPECT_FALSE(is_sip_naptr_service(str("SIPX+D2U")));
  int sf = 0, af = 0, uf = 0, pf = 0;
  parse_naptr_flags(str("sUx"), sf, af, uf, pf);
  EXPECT_EQ(sf + 2 * af + 4 * uf + 8 * pf, 5);
}

}  // namespace
}  // namespace vantrel
