#include "foundation/address.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/format.h"

namespace vantrel {
namespace {

std::string hex(str const& s) { return std::string(str_format("%h", str::arg_str(s)).view()); }
std::string text(str const& s) { return std::string(s.view()); }

TEST(address_texts, parse_and_print_table) {
  struct row {
    char const* in;
    char const* bytes;    // expected address bytes in hex
    char const* printed;  // ip_adr_to_str without brackets
  };
  row const rows[] = {
      {"192.168.1.10", "c0a8010a", "192.168.1.10"},
      {"10.1", "0a010000", "10.1.0.0"},
      {"host.local", "00000000", "0.0.0.0"},
      {"", "00000000", "0.0.0.0"},
      {"300.1.2.3", "2c010203", "44.1.2.3"},
      {"[::1]", "00000000000000000000000000000001", "::1"},
      {"::", "00000000000000000000000000000000", "::"},
      {"1::", "00010000000000000000000000000000", "1::"},
      {"fe80::1:2", "fe800000000000000000000000010002", "fe80::1:2"},
      {"2001:db8::1", "20010db8000000000000000000000001", "2001:db8::1"},
      {"1:2:3::8", "00010002000300000000000000000008", "1:2:3::8"},
      {"1:2:3:4:5:6:7::", "00010002000300040005000600070000", "1:2:3:4:5:6:7::"},
      {"::2:3:4:5:6:7:8", "00000002000300040005000600070008", "::2:3:4:5:6:7:8"},
      {"1:0:0:2:0:0:0:0", "00010000000000020000000000000000", "1:0:0:2::"},
      {"1:0:2:0:0:3:4:5", "00010000000200000000000300040005", "1:0:2::3:4:5"},
      {"1:0:0:2:0:0:3:4", "00010000000000020000000000030004", "1::2:0:0:3:4"},
      {"2001:db8:0:0:1:0:0:1", "20010db8000000000001000000000001", "2001:db8::1:0:0:1"},
      {"1:2:3:4:5:6:7:8", "00010002000300040005000600070008", "1:2:3:4:5:6:7:8"},
      {"FFFF::abcde", "ffff000000000000000000000000bcde", "ffff::bcde"},
      // Scopes: link-local and multicast addresses, zones.
      {"fe80::1%eth0", "fe800000000000000000000000000001", "fe80::1"},
      {"[fe80::a:b%25en0]", "fe8000000000000000000000000a000b", "fe80::a:b"},
      {"ff02::1", "ff020000000000000000000000000001", "ff02::1"},
      {"ff05::1:3", "ff050000000000000000000000010003", "ff05::1:3"},
  };
  for (row const& r : rows) {
    str adr = parse_ip_adr(str(r.in));
    EXPECT_EQ(hex(adr), r.bytes) << r.in;
    EXPECT_EQ(text(ip_adr_to_str(adr, 0)), r.printed) << r.in;
  }
  EXPECT_EQ(text(ip_adr_to_str(str(), 1)), "0.0.0.0");
  EXPECT_EQ(text(ip_adr_to_str(str(static_cast<unsigned char>(0), 16), 1)), "[::]");
  EXPECT_EQ(text(ip_adr_to_str(str("abc"), 1)), "0.0.0.0");
  EXPECT_EQ(text(ipv6_groups_to_str(str())), "");
}

TEST(address_texts, literals) {
  struct row {
    char const* host;
    int hostname;
    int ipv4;
  };
  row const rows[] = {
      {"10.0.0.1", 0, 1},      {"[2001:db8::1]", 0, 0}, {"fe80::1", 0, 0},
      {"abc", 1, 0},           {"256.1.1.1", 1, 0},     {"10.0.0.1:5060", 1, 0},
      {"10.0.0", 1, 0},        {"host.example", 1, 0},  {"::ffff:10.0.0.1", 1, 0},
      {"1.2.3.4.5", 1, 0},     {"", 1, 0},              {"[]", 1, 0},
  };
  for (row const& r : rows) {
    EXPECT_EQ(is_hostname(str(r.host)), r.hostname) << r.host;
    EXPECT_EQ(is_ipv4_text(str(r.host)), r.ipv4) << r.host;
  }
  EXPECT_EQ(hex_digit_value('b'), 11);
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(hex_digit_value('g'), 0);
  EXPECT_EQ(is_dotted_number(str("1.2.3.4.x")), 1);
  EXPECT_EQ(is_dotted_number(str("1.2..4")), 0);
  EXPECT_EQ(text(dotted_quad_text(1, 2, 3, 4)), "1.2.3.4");
}

TEST(address_lists, ip_in_list) {
  struct row {
    char const* adr;
    char const* list;
    int want;
  };
  row const rows[] = {
      {"192.168.1.7", "10.0.0.0/8 192.168.1.0/24", 1},
      {"192.168.2.7", "10.0.0.0/8\t192.168.1.0/24", 0},
      {"192.168.1.7", "192.168.1.0/33", 0},
      {"192.168.1.0", "192.168.1.0/33", 0},  // a bad prefix makes no entry
      {"192.168.1.7", "LocalHost", 0},
      {"127.0.0.1", "LocalHost", 1},
      {"192.168.1.7", "192.168.1.7,10.0.0.1", 1},
      {"192.168.1.7", "", 0},
      {"1.2.3.4", "0.0.0.0/0", 1},
      {"1.2.3.4", "1.2.3.5/32", 0},
      {"1.2.3.4", "1.2.3.4/32", 1},
      {"1.2.3.129", "1.2.3.128/25", 1},
      {"1.2.3.127", "1.2.3.128/25", 0},
      // A malformed mask must not become a network matching everything.
      {"1.2.3.4", "10.0.0.0/x", 0},
      {"1.2.3.4", "10.0.0.0/", 0},
      {"1.2.3.4", "10.0.0.0/-1", 0},
      {"1.2.3.4", "10.0.0.0/8x", 0},
      // Entries match only their own family.
      {"::", "0.0.0.0/0", 0},
      {"1.2.3.4", "::/0", 0},
      {"2001:db8::5", "::/0", 1},
      {"2001:db8::5", "2001:db8::/32", 1},
      {"2001:db9::5", "2001:db8::/32", 0},
      {"2001:db8::5", "2001:db8::4/127", 1},
      {"2001:db8::6", "2001:db8::4/127", 0},
      {"2001:db8::5", "2001:db8::5/128", 1},
      {"2001:db8::5", "2001:db8::/129", 0},
      {"::1", "[::1]", 1},
      {"::1", "localhost", 0},
  };
  for (row const& r : rows) {
    EXPECT_EQ(ip_in_list(parse_ip_adr(str(r.adr)), str(r.list)), r.want) << r.adr << " in " << r.list;
  }
}

TEST(address_lists, private_routable_and_mac) {
  EXPECT_EQ(is_private_ipv4(172, 16, 0, 1), 1);
  EXPECT_EQ(is_private_ipv4(172, 32, 0, 1), 0);
  EXPECT_EQ(is_private_ipv4(169, 254, 1, 1), 1);
  EXPECT_EQ(is_routable_ipv4(169, 254, 1, 1), 1);
  EXPECT_EQ(is_routable_ipv4(127, 0, 0, 1), 0);
  EXPECT_EQ(is_routable_ipv4(127, 0, 0, 2), 1);
  EXPECT_EQ(is_private_adr(parse_ip_adr(str("192.168.0.1"))), 1);
  EXPECT_EQ(is_routable_adr(parse_ip_adr(str("8.8.8.8"))), 1);
  EXPECT_EQ(is_link_local_ipv4(169, 254), 1);
  EXPECT_EQ(is_usable_mac(str("\x00\x1A\x1B\x01\x02\x03", 6)), 0);
  EXPECT_EQ(is_usable_mac(str("\x00\x1A\x2B\x01\x02\x03", 6)), 1);
  EXPECT_EQ(is_usable_mac(str("\x00\x00\x00\x01\x02\x03", 6)), 0);
  EXPECT_EQ(is_usable_mac(str("\x02\x00\x00\x01\x02\x03", 6)), 1);
}

}  // namespace
}  // namespace vantrel
