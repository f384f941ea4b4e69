// SNTP server: the reply layout, and a real client (ntpdig/sntp) inside a
// private network namespace.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>

#include <atomic>
#include <string>
#include <thread>

#include "config/settings.h"
#include "foundation/timestamp.h"
#include "net/interfaces.h"
#include "server/sntp.h"
#include "tests/server/netns.h"

namespace vantrel {
namespace {

str bytes(std::initializer_list<int> list) {
  str out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

str client_request(int first_byte) {
  str r(static_cast<unsigned char>(0), 48);
  r.set_char(0, first_byte);
  for (int i = 40; i < 48; i++) r.set_char(i, 0xA0 + i);  // transmit timestamp
  return r;
}

TEST(server_sntp, reply_layout) {
  str const ref = bytes({10, 0, 0, 1});
  EXPECT_TRUE(sntp_build_reply(client_request(0x1B).leftstr(47), 500, ref).empty());
  EXPECT_TRUE(sntp_build_reply(client_request(0x1C), 500, ref).empty());  // mode 4
  EXPECT_TRUE(sntp_build_reply(str(), 500, ref).empty());

  // 1970-01-01 00:00:00.500 UTC.
  str const r = sntp_build_reply(client_request(0x1B), 500, ref);
  ASSERT_EQ(r.length(), 48);
  EXPECT_EQ(r.leftstr(4), bytes({0x1C, 0x02, 0x00, 0xEE}));
  EXPECT_EQ(r.midstr(4, 8), str(static_cast<unsigned char>(0), 8));
  EXPECT_EQ(r.midstr(12, 4), ref);
  EXPECT_EQ(r.midstr(16, 8), str(static_cast<unsigned char>(0), 8));
  // The originate timestamp repeats the client's transmit timestamp.
  EXPECT_EQ(r.midstr(24, 8), client_request(0x1B).midstr(40, 8));
  EXPECT_EQ(r.midstr(32, 8), bytes({0x83, 0xAA, 0x7E, 0x80, 0x7F, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(r.midstr(40, 8), r.midstr(32, 8));
  // A client of another version is answered with version 3.
  EXPECT_EQ(sntp_build_reply(client_request(0x23), 0, str("IPv6"))[0], 0x1C);
  EXPECT_EQ(sntp_build_reply(client_request(0x23), 0, str("IPv6")).midstr(12, 4), "IPv6");
}

TEST(server_sntp, time_server_for_phones) {
  ctrl_write_setting(setting::ip_ntp_port, "");
  ctrl_write_setting(setting::ntp_host, "time.example.net");
  EXPECT_EQ(ntp_server_for("127.0.0.1"), "time.example.net");
  ctrl_write_setting(setting::ip_ntp_port, "123");
  EXPECT_EQ(ntp_server_for("127.0.0.1"), "127.0.0.1");
  ctrl_write_setting(setting::ip_ntp_port, "1123");
  EXPECT_EQ(ntp_server_for("127.0.0.1"), "127.0.0.1:1123");
  ctrl_write_setting(setting::ip_ntp_port, "");
}

std::string run(std::string const& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

TEST(server_sntp, real_client_gets_the_time) {
  if (system("sntp --help >/dev/null 2>&1") != 0) GTEST_SKIP() << "sntp missing";
  testing_support::private_netns ns;
  if (!ns.usable()) GTEST_SKIP() << "needs root and ip netns";
  // The client only speaks to port 123; inside the namespace it is free.
  ctrl_write_setting(setting::ip_ntp_port, "123");
  ipv6_enabled = 1;
  bool opened = false;
  std::atomic<bool> done{false};
  std::thread server([&] {
    if (!ns.enter_this_thread()) return;
    sntp_open();
    opened = sntp_socket4.open();
    // Bounded: until the client is done, at most 15 s.
    for (int i = 0; i < 75 && opened && !done; i++) {
      pollfd p{sntp_socket4.get_socket(), POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      str data;
      ip_port from;
      sntp_socket4.receive(data, from);
      if (!data.empty()) sntp_reply(data, from);
    }
  });
  std::string const out = run(ns.exec() + "sntp -t 3 127.0.0.1 2>&1");
  done = true;
  server.join();
  sntp_socket4.close();
  sntp_socket6.close();
  ctrl_write_setting(setting::ip_ntp_port, "");
  ASSERT_TRUE(opened);
  // ntpdig prints the date, the offset and the server:
  // "2026-12-14 06:59:19.123 (+0000) +0.0012 +/- 0.0001 127.0.0.1 s2 no-leap".
  EXPECT_NE(out.find("127.0.0.1 s2"), std::string::npos) << out;
  EXPECT_EQ(out.find("no eligible"), std::string::npos) << out;
}

}  // namespace
}  // namespace vantrel
