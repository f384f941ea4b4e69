// The syslog client: datagram texts, and datagrams received on loopback
// through the log writer.
#include "net/syslog.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>

#include "foundation/address.h"
#include "foundation/log.h"
#include "foundation/log_writer.h"
#include "net/udp.h"

namespace vantrel {
namespace {

class syslog_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    server_running = 1;
    for (int c = 0; c < log_category_count; c++) set_log_level(c, "5");
    set_log_size(100);
  }
  void TearDown() override {
    set_syslog_server(str());
    clear_log();
    write_pending_log_entries();
    server_running = 0;
  }
};

str receive_one(udp& receiver) {
  pollfd p{receiver.get_socket(), POLLIN, 0};
  if (poll(&p, 1, 2000) != 1) return str();
  str data;
  ip_port from;
  receiver.receive(data, from);
  return data;
}

TEST_F(syslog_fixture, datagrams_reach_a_loopback_receiver) {
  struct {
    char const* binding;
    char const* server;
  } cases[] = {{"127.0.0.1", "127.0.0.1:%d"}, {"::1", "[::1]:%d"}};
  for (auto const& c : cases) {
    udp receiver;
    if (!receiver.open_port(0, parse_ip_adr(str(c.binding)), 1)) {
      ADD_FAILURE() << "cannot open receiver on " << c.binding;
      continue;
    }
    // Switched off first: the announcement of the new server is then
    // logged while nothing is sent, so only the two entries below arrive.
    set_syslog_server(str());
    char setting[64];
    snprintf(setting, sizeof setting, c.server, receiver.get_port());
    set_syslog_server(str(setting));
    ASSERT_EQ(get_syslog_client().is_running(), 1);
    log_add_message(log_general, 7, 0, str("hello syslog"), str());
    std::string big(2000, 'x');
    log_add_message(log_general, 0, 0, str(big.c_str()), str("tail"));
    write_pending_log_entries();

    std::string first(receive_one(receiver).view());
    std::string host(get_syslog_client().get_host_name().view());
    ASSERT_GE(first.size(), 21u) << c.binding;
    EXPECT_EQ(first.substr(0, 5), "<134>");
    EXPECT_EQ(first[8], ' ');
    EXPECT_EQ(first.substr(20, host.size() + 2), " " + host + " ");
    EXPECT_EQ(first.substr(first.size() - 13), "hello syslog ");

    std::string second(receive_one(receiver).view());
    EXPECT_EQ(second.size(), 1024u);
    EXPECT_EQ(second.substr(0, 5), "<128>");
  }
  // Switched off: nothing more is sent.
  set_syslog_server(str());
  EXPECT_EQ(get_syslog_client().is_running(), 0);
}

TEST(syslog_text, priority_and_timestamp) {
  struct {
    int level;
    char const* priority;
  } cases[] = {{0, "<128>"}, {3, "<131>"}, {5, "<133>"}, {6, "<133>"},
               {7, "<134>"}, {8, "<135>"}, {9, "<135>"}};
  for (auto const& c : cases)
    EXPECT_EQ(syslog_client::priority_text(syslog_facility, c.level), c.priority);
  EXPECT_EQ(syslog_client::priority_text(0, 0), "<0>");

  tm t{};
  t.tm_mon = 11;
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_EQ(syslog_client::timestamp_text(t), "Dec 03 09:05:07");
  t.tm_mon = 12;
  EXPECT_EQ(syslog_client::timestamp_text(t), "Jan 03 09:05:07");
  t.tm_mon = 11;
  EXPECT_EQ(syslog_client::datagram(7, str("msg"), str(), t, str("host")),
            "<134>Dec 03 09:05:07 host msg ");
  EXPECT_EQ(syslog_client::datagram(5, str("msg"), str("a\nb"), t, str("host")),
            "<133>Dec 03 09:05:07 host msg a\nb");
}

}  // namespace
}  // namespace vantrel
