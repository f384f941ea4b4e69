// Local addresses: routing list, cache and the system's answer.
#include "net/interfaces.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/address.h"

namespace vantrel {
namespace {

str a(char const* text) { return parse_ip_adr(text); }

TEST(interfaces, routing_list_parsing_and_matching) {
  auto list = parse_ip_routing_list("10.0.0.0/255.0.0.0/192.168.1.5  192.168.0.0/255.255.0.0/0.0.0.0 "
                                    "10.1.0.0/255.255.0.0/192.168.1.6 2001:db8::/ffff:ffff::/2001:db8::1 "
                                    "172.16.0.0/255.240.0.0");
  ASSERT_EQ(list.size(), 3u);
  struct row {
    char const* destination;
    char const* expected;
  } rows[] = {
      {"10.1.2.3", "192.168.1.5"},  // first matching entry wins
      {"192.168.3.4", ""},          // its entry was dropped
      {"2001:db8:1::7", "[2001:db8::1]"},
      {"2001:db9::7", ""},
      {"8.8.8.8", ""},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.destination);
    str got = match_ip_routing(list, a(r.destination));
    EXPECT_EQ(got.empty() ? str() : ip_adr_to_str(got, 1), str(r.expected));
  }
  // An IPv6 destination never matches an IPv4 entry.
  EXPECT_TRUE(match_ip_routing(parse_ip_routing_list("0.0.0.0/0.0.0.0/192.0.2.1"), a("::1")).empty());
}

TEST(interfaces, local_address_cache_and_replacement) {
  reset_ip_adr_cache();
  ASSERT_EQ(update_ip_routing_list("10.0.0.0/255.0.0.0/192.168.1.5"), 1);
  EXPECT_EQ(ip_adr_to_str(get_ip_adr(a("10.1.2.3")), 0), "192.168.1.5");
  // Loopback is answered by the system (a connected datagram socket).
  EXPECT_EQ(ip_adr_to_str(get_ip_adr(a("127.0.0.1")), 0), "127.0.0.1");
  EXPECT_EQ(ip_adr_cache_size(), 2);
  // A changed list leaves cached answers until the cache is reset.
  ASSERT_EQ(update_ip_routing_list("10.0.0.0/255.0.0.0/192.168.1.9"), 1);
  EXPECT_EQ(ip_adr_to_str(get_ip_adr(a("10.1.2.3")), 0), "192.168.1.5");
  EXPECT_EQ(ip_adr_to_str(get_ip_replacement(a("10.1.2.3"), a("192.0.2.1")), 0), "192.168.1.5");
  reset_ip_adr_cache();
  EXPECT_EQ(ip_adr_to_str(get_ip_replacement(a("10.1.2.3"), a("192.0.2.1")), 0), "192.168.1.9");
  // Unspecified or empty destinations give the default; unknown ones too,
  // without asking the system.
  EXPECT_EQ(ip_adr_to_str(get_ip_replacement(a("0.0.0.0"), a("192.0.2.1")), 0), "192.0.2.1");
  EXPECT_EQ(ip_adr_to_str(get_ip_replacement(str(), a("192.0.2.1")), 0), "192.0.2.1");
  EXPECT_EQ(ip_adr_to_str(get_ip_replacement(a("198.51.100.1"), a("192.0.2.1")), 0), "192.0.2.1");
  EXPECT_EQ(ip_adr_cache_size(), 1);
  update_ip_routing_list("");
  reset_ip_adr_cache();
}

TEST(interfaces, host_scan) {
  init_ip(str());
  auto addresses = get_system_ip_addresses();
  auto lo = addresses.find(str("lo"));
  ASSERT_NE(lo, addresses.end());
  EXPECT_EQ(lo->second, "127.0.0.1");
  EXPECT_TRUE(interface_ipv4_address("no-such-interface", 1).empty());
  // Every MAC text is 12 upper-case hex digits.
  str macs = get_mac_info();
  for (int i = 0;; i++) {
    str one = macs.word(i, ' ');
    if (one.empty()) break;
    EXPECT_EQ(one.length(), 12);
    EXPECT_EQ(one, one.to_upper());
  }
  EXPECT_GE(raise_open_file_limit(), 1024);
}

TEST(interfaces, no_hardware_address_in_a_private_namespace) {
  // A child in a network namespace of its own sees only lo, whose hardware
  // address is all zero: the MAC list is empty.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
    init_ip(str());
    ::_exit(get_mac_info().empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no permission for a network namespace";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vantrel
