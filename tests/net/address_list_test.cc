// The address black and white list and the failed-authentication counter.
#include "net/address_list.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/address.h"

namespace vantrel {
namespace {

// Address bytes of a text; "m:" before an IPv4 address gives its IPv4-mapped
// IPv6 form (::ffff:a.b.c.d, as dual-stack sockets report IPv4 peers).
str a(char const* text) {
  if (text[0] == 'm' && text[1] == ':') {
    return str(static_cast<unsigned char>(0), 10) + str(static_cast<unsigned char>(0xff), 2) +
           parse_ip_adr(text + 2);
  }
  return parse_ip_adr(text);
}

// Records the block reports and sets the two limits.
std::vector<std::string> reports;
int attempts = 10;
int period = 1000;

void record(str const& address, int blocked, str const& scheme, str const& detail) {
  reports.push_back(std::string(address.view()) + " " + (blocked ? "true" : "false") + " " +
                    std::string(scheme.view()) + " " + std::string(detail.view()));
}

struct list_scope {
  list_scope() {
    bw_clear();
    reports.clear();
    attempts = 10;
    period = 1000;
    address_list_hook.install({.report = record,
                               .attempts = [] { return attempts; },
                               .period_ms = [] { return period; }});
  }
  ~list_scope() {
    address_list_hook.reset();
    bw_clear();
  }
};

constexpr int sip = bw_family_sip;
constexpr int web = bw_family_web;

TEST(net_address_list, lookups) {
  list_scope scope;
  // Empty list: every address valid, nothing matches; other sizes refused.
  for (char const* t : {"192.0.2.1", "2001:db8::1", "0.0.0.0"}) {
    EXPECT_EQ(bw_valid_source(a(t), sip), 1) << t;
    EXPECT_EQ(bw_valid_source(a(t), web), 1) << t;
    EXPECT_EQ(bw_lookup(a(t), sip), 0) << t;
  }
  EXPECT_EQ(bw_valid_source(str("abc"), sip), 0);
  EXPECT_EQ(bw_lookup(str("abc"), sip), 0);

  bw_add_source(a("192.0.2.0"), 24, 1, sip);
  bw_add_source(a("192.0.2.7"), 32, 0, sip);
  bw_add_source(a("10.0.0.0"), 16, 0, web);
  bw_add_source(a("10.0.9.9"), 32, 1, web);
  bw_add_source(a("198.51.100.4"), 30, 0, sip);
  bw_add_source(a("203.0.113.1"), 31, 0, sip);  // no map for /31: ignored
  bw_add_source(a("2001:db8:1::"), 64, 0, sip);
  bw_add_source(a("::"), 0, 1, web);            // every IPv6 address of the web family
  bw_add_source(a("::"), 0, 0, web);            // added twice: the last value stays
  bw_add_source(a("::"), 0, 1, web);
  bw_add_source(str("12345"), 32, 0, sip);      // no address: ignored

  struct {
    char const* address;
    int family;
    int valid;
    int lookup;
  } const cases[] = {
      {"192.0.2.7", sip, 0, -1},      // black /32 beats white /24
      {"192.0.2.8", sip, 1, 1},
      {"192.0.2.7", web, 1, 0},       // the other family is unaffected
      {"10.0.200.1", web, 0, -1},
      {"10.0.9.9", web, 1, 1},        // white /32 lets one host of a black /16 in
      {"10.0.9.9", sip, 1, 0},
      {"198.51.100.4", sip, 0, -1},   // the four addresses of the /30
      {"198.51.100.7", sip, 0, -1},
      {"198.51.100.8", sip, 1, 0},
      {"198.51.100.3", sip, 1, 0},
      {"203.0.113.1", sip, 1, 0},
      {"2001:db8:1::99", sip, 0, -1},
      {"2001:db8:2::99", sip, 1, 0},
      {"2001:db8:1::99", web, 1, 1},  // the web family's IPv6 /0 entry
      {"192.0.2.8", web, 1, 0},       // which leaves its IPv4 addresses alone
      {"m:192.0.2.7", sip, 0, -1},  // IPv4-mapped: the IPv4 entry applies
      {"m:192.0.2.8", sip, 1, 1},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(bw_valid_source(a(c.address), c.family), c.valid) << c.address << " " << c.family;
    EXPECT_EQ(bw_lookup(a(c.address), c.family), c.lookup) << c.address << " " << c.family;
  }

  // A black entry for an IPv4-mapped address lands in the IPv4 maps.
  bw_add_source(a("m:127.0.0.2"), 32, 0, sip);
  EXPECT_EQ(bw_valid_source(a("127.0.0.2"), sip), 0);
  EXPECT_EQ(bw_valid_source(a("m:127.0.0.2"), sip), 0);
  bw_sub_source(a("127.0.0.2"), 32, sip);
  EXPECT_EQ(bw_valid_source(a("m:127.0.0.2"), sip), 1);
  // Removing with a length that has no map, or another length, changes nothing.
  bw_sub_source(a("192.0.2.7"), 31, sip);
  bw_sub_source(a("192.0.2.7"), 24, web);
  EXPECT_EQ(bw_valid_source(a("192.0.2.7"), sip), 0);
  bw_sub_source(a("192.0.2.7"), 32, sip);
  EXPECT_EQ(bw_valid_source(a("192.0.2.7"), sip), 1);
}

TEST(net_address_list, counting_failures) {
  list_scope scope;
  rtimestamp t(1'000'000'000'000);
  str const guesser = a("127.0.0.2");
  // Nine quick failures do not block; the tenth does, in its family only.
  for (int i = 0; i < 9; ++i) authentication_result(t, guesser, false, sip, "sip", "REGISTER");
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(bw_valid_source(guesser, sip), 1);
  EXPECT_EQ(authentication_failures_size(), 1);
  EXPECT_EQ(authentication_list_size(), 9);
  authentication_result(t, guesser, false, sip, "sip", "REGISTER");
  EXPECT_EQ(reports, (std::vector<std::string>{"127.0.0.2 true sip REGISTER"}));
  EXPECT_EQ(bw_valid_source(guesser, sip), 0);
  EXPECT_EQ(bw_valid_source(guesser, web), 1);
  EXPECT_EQ(authentication_list_size(), 10);

  // A success after two failures clears the record and reports it once; a
  // success without a record reports nothing. IPv6 in brackets.
  reports.clear();
  str const v6 = a("2001:db8::5");
  authentication_result(t, v6, false, web, "http", "");
  authentication_result(t, v6, false, web, "http", "");
  authentication_result(t, v6, true, web, "http", "");
  authentication_result(t, v6, true, web, "http", "");
  EXPECT_EQ(reports, (std::vector<std::string>{"[2001:db8::5] false http "}));

  // An IPv4-mapped address counts as its IPv4 address.
  reports.clear();
  bw_clear();
  attempts = 3;
  authentication_result(t, a("m:127.0.0.3"), false, sip, "sip", "");
  authentication_result(t, a("127.0.0.3"), false, sip, "sip", "");
  authentication_result(t, a("m:127.0.0.3"), false, sip, "sip", "");
  EXPECT_EQ(reports, (std::vector<std::string>{"127.0.0.3 true sip "}));
  EXPECT_EQ(bw_valid_source(a("m:127.0.0.3"), sip), 0);

  // White-listed addresses (a white entry anywhere along the prefixes, even
  // under a black /32) are never counted.
  reports.clear();
  bw_clear();
  attempts = 1;
  bw_add_source(a("192.0.2.0"), 24, 1, sip);
  bw_add_source(a("192.0.2.7"), 32, 0, sip);
  for (int i = 0; i < 5; ++i) authentication_result(t, a("192.0.2.7"), false, sip, "sip", "");
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(authentication_failures_size(), 0);

  // An address of another size is counted under its bytes and reported as
  // 0.0.0.0 without a list entry.
  attempts = 2;
  authentication_result(t, str("xyz"), false, sip, "sip", "");
  authentication_result(t, str("xyz"), false, sip, "sip", "");
  EXPECT_EQ(reports, (std::vector<std::string>{"0.0.0.0 true sip "}));
}

TEST(net_address_list, purging_by_period) {
  list_scope scope;
  period = 1000;
  attempts = 3;
  str const adr = a("192.0.2.50");
  rtimestamp const t0(5'000'000'000'000);
  auto at_ms = [&](int ms) { return t0 + int64_t{ms} * 1'000'000; };
  authentication_result(at_ms(0), adr, false, sip, "sip", "");
  authentication_result(at_ms(500), adr, false, sip, "sip", "");
  EXPECT_EQ(authentication_list_size(), 2);
  // 1200 ms after the first failure: the third failure counts against the
  // old record (and reaches the limit) before the purge removes the record.
  authentication_result(at_ms(1200), adr, false, sip, "sip", "");
  EXPECT_EQ(reports, (std::vector<std::string>{"192.0.2.50 true sip "}));
  EXPECT_EQ(authentication_failures_size(), 0);
  EXPECT_EQ(authentication_list_size(), 2);  // 500 and 1200 ms are younger than the period
  // A later call for another address purges the remaining time entries.
  authentication_result(at_ms(5000), a("192.0.2.51"), false, sip, "sip", "");
  EXPECT_EQ(authentication_list_size(), 1);
  EXPECT_EQ(authentication_failures_size(), 1);

  // A period of 0 purges every record on every call: no address is blocked.
  reports.clear();
  bw_clear();
  period = 0;
  for (int i = 0; i < 20; ++i) authentication_result(at_ms(i), adr, false, sip, "sip", "");
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(authentication_failures_size(), 0);
}

TEST(net_address_list, threads) {
  list_scope scope;
  attempts = 1000000;
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([k] {
      rtimestamp const t(9'000'000'000'000);
      for (int i = 0; i < 2000; ++i) {
        str adr = a("10.1.0.0");
        adr.set_char(2, k);
        adr.set_char(3, i & 255);
        bw_add_source(adr, 32, i & 1, k & 1);
        (void)bw_valid_source(adr, k & 1);
        authentication_result(t, adr, false, k & 1, "sip", "");
        (void)authentication_failures_size();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_GT(authentication_list_size(), 0);
}

}  // namespace
}  // namespace vantrel
