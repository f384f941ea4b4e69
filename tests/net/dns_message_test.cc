// DNS wire format: the query datagram, name reading with compression, and
// the bounded answer reader against hostile datagrams.
#include "net/dns_message.h"

#include <gtest/gtest.h>

#include "tests/net/dns_test_support.h"

namespace vantrel {
namespace {

using namespace dns_test;

TEST(dns_message, query_datagram) {
  str q = build_dns_query("Sip.Example.COM.", 0x1234, dns_srv);
  EXPECT_EQ(q, build_dns_query("sip..example.com", 0x1234, dns_srv));
  str expected = bytes({0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0}) + wire_name("sip.example.com") +
                 u16(33) + u16(1);
  EXPECT_EQ(q, expected);
  struct row {
    int type;
    int wire;
  } rows[] = {{dns_a, 1}, {dns_cname, 1}, {dns_aaaa, 28}, {dns_srv, 33}, {dns_naptr, 35}};
  for (auto const& r : rows) {
    str d = build_dns_query("a.b", 1, r.type);
    EXPECT_EQ((d[d.length() - 4] << 8) | d[d.length() - 3], r.wire);
  }
  EXPECT_EQ(dns_packet_id(q), 0x1234);
  EXPECT_EQ(dns_type_name(dns_naptr), "NAPTR");
  EXPECT_TRUE(dns_type_name(9).empty());
}

TEST(dns_message, read_name_compression_and_loops) {
  // "example.com" at 12, "sip" + pointer to it at 25.
  str d = str('\0', 12) + wire_name("Example.COM") + bytes({3, 's', 'i', 'p', 0xC0, 12});
  str name;
  int next = 0;
  ASSERT_TRUE(read_dns_name(d, 25, name, next));
  EXPECT_EQ(name, "sip.example.com");
  EXPECT_EQ(next, 31);
  ASSERT_TRUE(read_dns_name(d, 12, name, next));
  EXPECT_EQ(name, "example.com");
  EXPECT_EQ(next, 25);

  struct row {
    char const* what;
    str datagram;
    int offset;
  } bad[] = {
      {"pointer to itself", str('\0', 12) + bytes({0xC0, 12}), 12},
      {"pointer forward", str('\0', 12) + bytes({0xC0, 14, 1, 'a', 0}), 12},
      {"two pointers in a loop", str('\0', 12) + bytes({1, 'a', 0xC0, 16, 1, 'b', 0xC0, 12}), 16},
      {"label past the end", str('\0', 12) + bytes({10, 'a', 'b'}), 12},
      {"pointer cut in half", str('\0', 12) + bytes({0xC0}), 12},
      {"no end byte", str('\0', 12) + bytes({1, 'a'}), 12},
      {"offset past the end", str('\0', 12), 40},
  };
  for (auto const& r : bad) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(read_dns_name(r.datagram, r.offset, name, next));
  }
  // Longer than 255 characters: dropped.
  str longname = str('\0', 12);
  for (int i = 0; i < 5; i++) longname += bytes({60}) + str('a', 60);
  longname += str('\0', 1);
  EXPECT_FALSE(read_dns_name(longname, 12, name, next));
}

TEST(dns_message, answer_records_become_cache_values) {
  str q = wire_name("www.example.com");
  str d = response(7, "www.example.com", 1,
                   {record(q, 5, 300, wire_name("host.example.com")),
                    record(wire_name("host.example.com"), 1, 600, bytes({192, 0, 2, 10})),
                    record(wire_name("host.example.com"), 28, 600,
                           bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})),
                    record(q, 33, 0x90000000u, u16(10) + u16(20) + u16(5060) + wire_name("sip.example.com")),
                    record(q, 35, 100, u16(10) + u16(50) + bytes({1, 's'}) + bytes({7}) + "SIP+D2U" +
                                           bytes({0}) + wire_name("_sip._udp.example.com"))});
  dns_answer a;
  ASSERT_TRUE(parse_dns_answer(d, a));
  EXPECT_EQ(a.id, 7);
  EXPECT_EQ(a.question_name, "www.example.com");
  ASSERT_EQ(a.records.size(), 5u);
  EXPECT_EQ(a.records[0].value, "host.example.com");
  EXPECT_EQ(a.records[1].value, "192.0.2.10");
  EXPECT_EQ(a.records[2].value, "[2001:db8::1]");
  EXPECT_EQ(a.records[3].value, "10 20 sip.example.com 5060");
  EXPECT_EQ(a.records[3].ttl, 0);  // a TTL with the top bit set counts as 0
  EXPECT_EQ(a.records[4].value, "10 50 s SIP+D2U - _sip._udp.example.com");
  EXPECT_EQ(a.negative_ttl, -1);
}

TEST(dns_message, negative_lifetime_from_soa) {
  auto soa = [](str const& owner, uint32_t ttl, uint32_t, uint32_t minimum) {
    return soa_record(owner, ttl, minimum);
  };
  struct row {
    char const* what;
    str datagram;
    int ttl;
  } rows[] = {
      {"minimum below ttl", response(1, "x.example.com", 1, {}, {soa("example.com", 3600, 7200, 300)}, 3), 300},
      {"ttl below minimum", response(1, "x.example.com", 1, {}, {soa("example.com", 120, 7200, 900)}, 3), 120},
      {"capped", response(1, "x.example.com", 1, {}, {soa("example.com", 999999, 7200, 999999)}, 0),
       dns_max_negative_ttl},
      {"soa of another zone", response(1, "x.example.com", 1, {}, {soa("example.net", 3600, 7200, 3600)}, 3), -1},
      {"soa of the root", response(1, "x.example.com", 1, {}, {soa("", 3600, 7200, 500)}, 3), 500},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    dns_answer a;
    ASSERT_TRUE(parse_dns_answer(r.datagram, a));
    EXPECT_EQ(a.negative_ttl, r.ttl);
    EXPECT_TRUE(a.records.empty());
  }
}

TEST(dns_message, hostile_datagrams_are_dropped) {
  str q = wire_name("a.example.com");
  str good = response(9, "a.example.com", 1, {record(q, 1, 60, bytes({192, 0, 2, 1}))});
  dns_answer a;
  ASSERT_TRUE(parse_dns_answer(good, a));
  str count_beyond = good;
  count_beyond.set_char(7, 3);  // three answers, one present
  str truncated_record = good.leftstr(good.length() - 2);
  str rdlength_beyond = good;
  rdlength_beyond.set_char(good.length() - 5, 200);
  str query = good;
  query.set_char(2, 0x01);  // not a response
  str two_questions = good;
  two_questions.set_char(5, 2);
  str loop = header(9, 0x81, 0x80, 1, 1, 0) + q + u16(1) + u16(1) + bytes({0xC0, 31}) + u16(1) + u16(1) +
             u32(60) + u16(4) + bytes({1, 2, 3, 4});
  str formerr = good;
  formerr.set_char(3, 0x81);
  struct row {
    char const* what;
    str datagram;
  } rows[] = {{"count beyond data", count_beyond}, {"truncated record", truncated_record},
              {"data length beyond datagram", rdlength_beyond}, {"query, not response", query},
              {"two questions", two_questions}, {"owner name pointer loop", loop},
              {"format error code", formerr}, {"header only", good.leftstr(12)},
              {"too short", good.leftstr(5)}};
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(parse_dns_answer(r.datagram, a));
  }
  // Unusable values are set aside, not dropped with the datagram.
  str zero_port = response(1, "_sip._udp.example.com", 33,
                           {record(wire_name("_sip._udp.example.com"), 33, 60,
                                   u16(1) + u16(1) + u16(0) + wire_name("x.example.com"))});
  ASSERT_TRUE(parse_dns_answer(zero_port, a));
  EXPECT_TRUE(a.records.empty());
  EXPECT_TRUE(a.rejected.empty());
  ASSERT_EQ(a.zero_port_owners.size(), 1u);
  EXPECT_EQ(a.zero_port_owners[0], str("_sip._udp.example.com"));
  // Records of other classes and wrong sizes are skipped.
  str odd = response(1, "a.example.com", 1,
                     {record(q, 1, 60, bytes({1, 2, 3, 4}), 3), record(q, 1, 60, bytes({1, 2, 3}))});
  ASSERT_TRUE(parse_dns_answer(odd, a));
  EXPECT_TRUE(a.records.empty());
}

}  // namespace
}  // namespace vantrel
