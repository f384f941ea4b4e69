// The resolver without a network: requests recorded by a fake sender, the
// timer queue stepped by hand, answers fed in as datagrams.
#include "net/dns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/address.h"
#include "foundation/encoding.h"
#include "net/resolv_conf.h"
#include "tests/net/dns_test_support.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

using namespace dns_test;

struct sent_query {
  str server;
  str datagram;
};
std::vector<sent_query> sent;
std::vector<int> routed;

void record_send(str const& server, str const& datagram) { sent.push_back({server, datagram}); }
void record_route(int packet) { routed.push_back(packet); }

timeout_queue test_queue("dns-test");

class resolver : public testing::Test {
 protected:
  void SetUp() override {
    conf.write("nameserver 192.0.2.53\nnameserver 198.51.100.53\n");
    set_resolv_conf_path(conf.path());
    set_dns_send_function(record_send);
    set_dns_route_function(record_route);
    set_dns_timer_queue(&test_queue);
    set_dns_server_port(53);
    dns_resolver_reset();
    sent.clear();
    routed.clear();
  }
  void TearDown() override {
    dns_resolver_reset();
    set_dns_send_function(nullptr);
    set_dns_route_function(nullptr);
    set_dns_timer_queue(nullptr);
    set_resolv_conf_path("/etc/resolv.conf");
  }

  static ip_port server1() { return ip_port(parse_ip_adr("192.0.2.53"), 53); }
  static int last_id() { return dns_packet_id(sent.back().datagram); }
  static str lookup(str const& name, int type, int* found = nullptr) {
    str out;
    int f = cache_lookup(dns, name, type, out);
    if (found) *found = f;
    return out;
  }
  static int seconds_left(int type, str const& name) {
    mutex_guard guard(dns_mutex, "seconds_left", __LINE__);
    auto hit = dns.cache.find(dns_cache_key(type, name));
    return hit == dns.cache.end() ? -1 : hit->second.expiry.seconds_left();
  }

  temp_resolv_conf conf;
};

TEST_F(resolver, requests_merge_and_answer_releases_all_waiters) {
  ASSERT_TRUE(dns_query(dns, "WWW.Example.com", dns_a, 11));
  ASSERT_TRUE(dns_query(dns, "WWW.Example.com", dns_a, 12));
  ASSERT_TRUE(dns_query(dns, "www.example.com", dns_aaaa, 13));
  ASSERT_EQ(sent.size(), 2u);  // the second A request joined the first
  EXPECT_EQ(ip_adr_to_str(sent[0].server, 0), "192.0.2.53");
  int id = dns_packet_id(sent[0].datagram);
  EXPECT_NE(id, dns_packet_id(sent[1].datagram));

  str q = wire_name("www.example.com");
  process_dns_packet(dns, response(id, "www.example.com", 1, {record(q, 1, 3600, bytes({192, 0, 2, 10}))}), server1());
  EXPECT_EQ(routed, (std::vector<int>{11, 12}));
  EXPECT_EQ(lookup("www.EXAMPLE.com", dns_a), "192.0.2.10");
  EXPECT_EQ(seconds_left(dns_a, "www.example.com"), 3600);
  // A late copy of the same answer finds no request and wakes nobody.
  process_dns_packet(dns, response(id, "www.example.com", 1, {record(q, 1, 60, bytes({192, 0, 2, 99}))}), server1());
  EXPECT_EQ(routed.size(), 2u);
  EXPECT_EQ(lookup("www.example.com", dns_a), "192.0.2.10");
}

TEST_F(resolver, forged_answers_are_ignored) {
  ASSERT_TRUE(dns_query(dns, "sip.example.com", dns_a, 1));
  int id = last_id();
  str q = wire_name("sip.example.com");
  str good = response(id, "sip.example.com", 1, {record(q, 1, 300, bytes({192, 0, 2, 20}))});
  str other_question =
      response(id, "evil.example.com", 1, {record(wire_name("evil.example.com"), 1, 300, bytes({6, 6, 6, 6}))});
  str other_type = response(id, "sip.example.com", 28, {});
  struct row {
    char const* what;
    str datagram;
    ip_port from;
  } rows[] = {
      {"wrong id", response(id ^ 1, "sip.example.com", 1, {record(q, 1, 300, bytes({6, 6, 6, 6}))}), server1()},
      {"server it was not sent to", good, ip_port(parse_ip_adr("198.51.100.53"), 53)},
      {"stranger", good, ip_port(parse_ip_adr("203.0.113.1"), 53)},
      {"wrong source port", good, ip_port(parse_ip_adr("192.0.2.53"), 5353)},
      {"other question", other_question, server1()},
      {"other question type", other_type, server1()},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    process_dns_packet(dns, r.datagram, r.from);
    EXPECT_TRUE(routed.empty());
    EXPECT_EQ(dns_cache_size(), 0);
  }
  // Records beyond the question's CNAME chain never enter the cache.
  str poisoned = response(id, "sip.example.com", 1,
                          {record(q, 5, 300, wire_name("real.example.com")),
                           record(wire_name("real.example.com"), 1, 300, bytes({192, 0, 2, 21})),
                           record(wire_name("bank.example.net"), 1, 300, bytes({6, 6, 6, 6})),
                           record(wire_name("other.example.com"), 5, 300, wire_name("bank.example.net"))});
  process_dns_packet(dns, poisoned, server1());
  EXPECT_EQ(routed, (std::vector<int>{1}));
  EXPECT_EQ(lookup("sip.example.com", dns_a), "192.0.2.21");
  int found = 1;
  lookup("bank.example.net", dns_a, &found);
  EXPECT_EQ(found, 0);
  lookup("other.example.com", dns_cname, &found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(dns_cache_size(), 2);

  // A second CNAME for the same name, or one to the root, does not extend
  // the chain: records under its target stay out.
  ASSERT_TRUE(dns_query(dns, "two.example.com", dns_a, 2));
  str two = wire_name("two.example.com");
  process_dns_packet(dns,
                     response(last_id(), "two.example.com", 1,
                              {record(two, 5, 300, wire_name("first.example.com")),
                               record(two, 5, 300, wire_name("second.example.com")),
                               record(wire_name("second.example.com"), 1, 300, bytes({6, 6, 6, 6})),
                               record(wire_name("first.example.com"), 5, 300, str('\0', 1)),
                               record(str('\0', 1), 35, 300, u16(1) + u16(1) + bytes({0, 0, 0, 0}))}),
                     server1());
  EXPECT_EQ(follow_cname(dns, "two.example.com"), "first.example.com");
  lookup("second.example.com", dns_a, &found);
  EXPECT_EQ(found, 0);
  lookup("", dns_naptr, &found);
  EXPECT_EQ(found, 0);
}

TEST_F(resolver, negative_answers_use_the_zone_minimum) {
  struct row {
    char const* name;
    int rcode;
    std::initializer_list<str> authority;
    int ttl;
  } rows[] = {
      {"a.example.com", 3, {soa_record("example.com", 3600, 300)}, 300},
      {"b.example.com", 3, {soa_record("example.com", 3600, 30)}, 60},  // raised to the minimum lifetime
      {"c.example.com", 0, {soa_record("example.com", 900, 7200)}, 900},
      {"d.example.com", 2, {}, 60},
      {"e.example.com", 3, {soa_record("example.net", 3600, 3600)}, 60},  // SOA of another zone
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(dns_query(dns, r.name, dns_a, 5));
    process_dns_packet(dns, response(last_id(), r.name, 1, {}, r.authority, r.rcode), server1());
    int found = 0;
    EXPECT_EQ(lookup(r.name, dns_a, &found), "");
    EXPECT_EQ(found, 1);
    EXPECT_EQ(seconds_left(dns_a, r.name), r.ttl);
  }
  // Format errors are ignored: the request keeps waiting.
  ASSERT_TRUE(dns_query(dns, "f.example.com", dns_a, 6));
  routed.clear();
  process_dns_packet(dns, response(last_id(), "f.example.com", 1, {}, {}, 1), server1());
  EXPECT_TRUE(routed.empty());
  EXPECT_EQ(dns.requests.size(), 1u);
}

TEST_F(resolver, srv_naptr_and_cname_answers) {
  log_capture log;
  ASSERT_TRUE(dns_query(dns, "_sip._udp.example.com", dns_srv, 1));
  str s = wire_name("_sip._udp.example.com");
  process_dns_packet(dns,
                     response(last_id(), "_sip._udp.example.com", 33,
                              {record(s, 33, 600, u16(10) + u16(20) + u16(5060) + wire_name("a.example.com")),
                               record(s, 33, 120, u16(20) + u16(0) + u16(5061) + wire_name("b.example.com")),
                               record(s, 33, 600, u16(30) + u16(0) + u16(0) + wire_name("c.example.com")),
                               record(wire_name("_sip._udp.example.net"), 33, 60,
                                      u16(1) + u16(1) + u16(1) + wire_name("x.example.net"))}),
                     server1());
  EXPECT_EQ(lookup("_sip._udp.example.com", dns_srv), "10 20 a.example.com 5060\r\n20 0 b.example.com 5061\r\n");
  EXPECT_EQ(seconds_left(dns_srv, "_sip._udp.example.com"), 120);
  // The record with port 0 and the record of another owner are dropped,
  // each with its line.
  EXPECT_EQ(log.count("Received DNS SRV answer with port set to zero for domain _sip._udp.example.com"), 1);
  EXPECT_EQ(log.count("DNS: Received invalid address specification " +
                      std::string(bytes_to_hex(str("x.example.net"), 0).view())),
            1);
  EXPECT_EQ(log.count_prefix("DNS: Received invalid address specification"), 1);

  ASSERT_TRUE(dns_query(dns, "example.com", dns_naptr, 2));
  str n = wire_name("example.com");
  process_dns_packet(dns,
                     response(last_id(), "example.com", 35,
                              {record(n, 35, 300, u16(10) + u16(50) + bytes({1, 's', 7}) + "SIP+D2U" + bytes({0}) +
                                                      wire_name("_sip._udp.example.com"))}),
                     server1());
  EXPECT_EQ(lookup("example.com", dns_naptr), "10 50 s SIP+D2U - _sip._udp.example.com\r\n");

  // A CNAME answer for the question name is an answer for every type.
  ASSERT_TRUE(dns_query(dns, "alias.example.com", dns_aaaa, 3));
  process_dns_packet(dns,
                     response(last_id(), "alias.example.com", 28,
                              {record(wire_name("alias.example.com"), 5, 300, wire_name("target.example.com"))}),
                     server1());
  int found = 1;
  lookup("alias.example.com", dns_aaaa, &found);
  EXPECT_EQ(found, 0);  // no negative entry: the CNAME answered
  EXPECT_EQ(follow_cname(dns, "ALIAS.example.com"), "target.example.com");
}

TEST_F(resolver, retransmission_schedule_and_give_up) {
  log_capture log;
  semaphore waiter;
  ASSERT_TRUE(dns_query_wait(dns, "Slow.Example.com", dns_a, waiter.get_handle()));
  int slow_id = last_id();
  ASSERT_EQ(sent.size(), 1u);
  int expected_delays[] = {500, 1000, 2000, 4000, 4000, 4000, 4000};
  int total = 0;
  for (int step = 0; step < 7; step++) {
    SCOPED_TRACE(step);
    rtimestamp now;
    int sequence = 0;
    int ms = test_queue.delay(now, sequence, 1);
    EXPECT_GE(ms, expected_delays[step] - 50);
    EXPECT_LE(ms, expected_delays[step]);
    total += expected_delays[step];
    size_t before = sent.size();
    test_queue.next();
    if (step < 6) {
      EXPECT_EQ(sent.size(), before + 2);  // every listed server
      EXPECT_EQ(sent.back().datagram, sent.front().datagram);
    }
  }
  EXPECT_EQ(total, 19500);
  EXPECT_EQ(sent.size(), 13u);
  EXPECT_EQ(waiter.wait(1000), 2);
  EXPECT_EQ(log.count("DNS: 7 retry attempts failed for Id " + std::to_string(slow_id) + ". Giving up..."), 1);
  int found = 0;
  EXPECT_EQ(lookup("slow.example.com", dns_a, &found), "");
  EXPECT_EQ(found, 1);
  EXPECT_EQ(seconds_left(dns_a, "slow.example.com"), 60);
  EXPECT_TRUE(dns.requests.empty());
  EXPECT_TRUE(dns.pending.empty());
  // The server that answers a retransmission is asked first from then on.
  ASSERT_TRUE(dns_query(dns, "next.example.com", dns_a, 1));
  test_queue.next();
  int id = last_id();
  ip_port second(parse_ip_adr("198.51.100.53"), 53);
  process_dns_packet(dns, response(id, "next.example.com", 1, {}, {}, 3), second);
  ASSERT_TRUE(dns_query(dns, "third.example.com", dns_a, 1));
  EXPECT_EQ(sent.back().server, second.adr);
}

TEST_F(resolver, no_server_and_empty_names) {
  conf.write("# nothing here\n");
  EXPECT_TRUE(get_dns_servers().empty());
  ASSERT_TRUE(dns_query(dns, "x.example.com", dns_a, 1));
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(dns_query(dns, "", dns_a, 2));
  EXPECT_FALSE(dns_query(dns, "...", dns_a, 2));
  str huge;
  for (int i = 0; i < 10; i++) huge += str('a', 40) + ".";
  EXPECT_FALSE(dns_query(dns, huge, dns_a, 2));
  EXPECT_EQ(gethostbyname(""), "");
  // Address literals never reach the resolver.
  EXPECT_EQ(gethostbyname("192.0.2.1"), "192.0.2.1");
  EXPECT_EQ(gethostbyname("[2001:db8::1]"), "[2001:db8::1]");
  EXPECT_EQ(sent.size(), 0u);
}

TEST_F(resolver, cache_lifetimes_cnames_and_search_domain) {
  log_capture log;
  add_cache(dns, "short.example.com", "192.0.2.1", 0, dns_a);
  EXPECT_EQ(log.count("DNS: TTL 0 is less that 60 sec, default it to 60"), 1);
  EXPECT_EQ(log.count("DNS: Add A short.example.com 192.0.2.1 (ttl=60)"), 1);
  add_cache(dns, "long.example.com", "192.0.2.2", 7 * 86400, dns_a);
  add_cache(dns, "day.example.com", "192.0.2.3", 86400, dns_a);
  EXPECT_EQ(seconds_left(dns_a, "short.example.com"), 60);
  EXPECT_EQ(seconds_left(dns_a, "long.example.com"), 86400);
  EXPECT_EQ(seconds_left(dns_a, "day.example.com"), 86400);
  add_cache(dns, "short.example.com", "192.0.2.9", 500, dns_a);
  EXPECT_EQ(lookup("short.example.com", dns_a), "192.0.2.9");
  EXPECT_EQ(seconds_left(dns_a, "short.example.com"), 500);
  EXPECT_EQ(log.count_prefix("DNS: Add A short.example.com"), 1);  // a refresh is not an addition

  add_cache(dns, "alias.example.com", "short.example.com", 300, dns_cname);
  EXPECT_EQ(lookup("Alias.Example.Com", dns_a), "192.0.2.9");
  add_cache(dns, "dead.example.com", "", 300, dns_cname);
  int found = 1;
  lookup("dead.example.com", dns_a, &found);
  EXPECT_EQ(found, 0);
  // Loops end.
  add_cache(dns, "ping.example.com", "pong.example.com", 300, dns_cname);
  add_cache(dns, "pong.example.com", "ping.example.com", 300, dns_cname);
  lookup("ping.example.com", dns_a, &found);
  EXPECT_EQ(found, 0);
  str end = follow_cname(dns, "ping.example.com");
  EXPECT_TRUE(end == "ping.example.com" || end == "pong.example.com");

  conf.write("nameserver 192.0.2.53\nsearch corp.example.com other.example.com\n");
  add_cache(dns, "pbx.corp.example.com", "192.0.2.50", 300, dns_a);
  EXPECT_EQ(lookup("PBX", dns_a), "192.0.2.50");
  lookup("pbx.other", dns_a, &found);
  EXPECT_EQ(found, 0);
  ASSERT_TRUE(dns_query(dns, "phone", dns_a, 1));
  str name;
  int next = 0;
  ASSERT_TRUE(read_dns_name(sent.back().datagram, 12, name, next));
  EXPECT_EQ(name, "phone.corp.example.com");
}

TEST_F(resolver, cache_page_sorted_and_escaped) {
  add_cache(dns, "b.example.com", "10 0 <script>.example.com 5060\r\n", 300, dns_srv);
  add_cache(dns, "a.example.com", "[2001:db8::1]", 300, dns_aaaa);
  add_cache(dns, "z.example.com", "192.0.2.1", 300, dns_a);
  add_cache(dns, "x\"&.example.com", "", 300, dns_a);
  str page = dns_cache_page();
  int a = page.find(str("<td class=\"cText\">A</td>"));
  int aaaa = page.find(str("<td class=\"cText\">AAAA</td>"));
  int srv = page.find(str("<td class=\"cText\">SRV</td>"));
  EXPECT_GE(a, 0);
  EXPECT_LT(a, aaaa);
  EXPECT_LT(aaaa, srv);
  EXPECT_LT(page.find(str("<script>")), 0);
  EXPECT_GE(page.find(str("&lt;script&gt;")), 0);
  EXPECT_GE(page.find(str("x&quot;&amp;.example.com")), 0);
  EXPECT_GE(page.find(str("<td>4</td></tr></table></td></tr>")), 0);
}

}  // namespace
}  // namespace vantrel
