// Resolver file parsing and re-reading on change.
#include "net/resolv_conf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "foundation/address.h"
#include "foundation/log.h"
#include "net/interfaces.h"
#include "tests/net/dns_test_support.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

std::vector<str> texts(std::list<str> const& servers) {
  std::vector<str> out;
  for (auto const& s : servers) out.push_back(ip_adr_to_str(s, 1));
  return out;
}

class resolv_conf : public testing::Test {
 protected:
  void SetUp() override { set_resolv_conf_path(conf.path()); }
  void TearDown() override { set_resolv_conf_path("/etc/resolv.conf"); }
  dns_test::temp_resolv_conf conf;
};

TEST_F(resolv_conf, servers_and_search_domain) {
  log_capture log;
  conf.write(
      "# comment\n"
      "nameserver 192.0.2.1\n"
      "   nameserver   2001:db8::53\n"
      "nameserver 192.0.2.1\n"
      "nameserver dns.example.com\n"
      "nameserver\t192.0.2.9\n"
      "domain ignored.example\n"
      "search first.example second.example\n"
      "search third.example\n"
      "options ndots:2\r\n"
      "nameserver [2001:db8::54]");
  EXPECT_EQ(texts(get_dns_servers()),
            (std::vector<str>{"192.0.2.1", "[2001:db8::53]", "[2001:db8::54]"}));
  EXPECT_EQ(get_default_domain(), "third.example");
  EXPECT_EQ(log.count("Adding DNS server 192.0.2.1 to the dns server list"), 1);
  EXPECT_EQ(log.count("Adding DNS server [2001:db8::53] to the dns server list"), 1);
}

TEST_F(resolv_conf, rereads_only_a_changed_file) {
  conf.write("nameserver 192.0.2.1\nsearch one.example\n");
  EXPECT_EQ(texts(get_dns_servers()), (std::vector<str>{"192.0.2.1"}));
  conf.write("nameserver 192.0.2.2\nsearch two.example\n");
  EXPECT_EQ(texts(get_dns_servers()), (std::vector<str>{"192.0.2.2"}));
  EXPECT_EQ(get_default_domain(), "two.example");
  // Unchanged file: the text parsed last stays (the file is not read again).
  str before = get_resolv_conf_text();
  EXPECT_EQ(get_default_domain(), "two.example");
  EXPECT_TRUE(get_resolv_conf_text().shares_buffer_with(before));
  // No file, or no server in it: an empty list, never the multicast groups.
  set_resolv_conf_path("/nonexistent/resolv.conf");
  {
    mutex_guard guard(interface_mutex, "test", __LINE__);
    init_resolv_conf_nolock();
  }
  EXPECT_TRUE(get_dns_servers().empty());
  EXPECT_TRUE(get_default_domain().empty());
}

}  // namespace
}  // namespace vantrel
