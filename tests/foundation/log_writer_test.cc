// The log writer (files by date, removal of old files) and the syslog client
// (datagrams received on loopback).
#include "foundation/log_writer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "foundation/address.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/syslog.h"
#include "net/udp.h"
#include "tests/foundation/temp_folder.h"

namespace vantrel {
namespace {

std::string date_of_day(int days_back) {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  local.tm_mday -= days_back;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  time_t t = mktime(&local);
  localtime_r(&t, &local);
  char text[16];
  strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

class log_writer_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.ok());
    server_running = 1;
    for (int c = 0; c < log_category_count; c++) set_log_level(c, "5");
    set_log_size(100);
  }
  void TearDown() override {
    set_log_file(str());
    set_syslog_server(str());
    clear_log();
    write_pending_log_entries();
    server_running = 0;
  }
  void log(char const* text) {
    static int serial = 0;
    // A serial number keeps repeat suppression out of the way.
    log_add_message(log_general, 5, 0, str(text) + str(" #") + str(++serial, 0));
  }
  str path(std::string const& name) { return str((folder + "/" + name).c_str()); }

  temp_folder temp;
  std::string const& folder = temp.path;
};

TEST_F(log_writer_fixture, pattern_without_date_appends_to_one_file) {
  set_log_file(path("pbx.log"));
  log("first");
  log("second");
  write_pending_log_entries();
  std::string text(load_file(path("pbx.log")).view());
  EXPECT_NE(text.find("] "), std::string::npos);
  EXPECT_NE(text.find(": first #"), std::string::npos);
  EXPECT_NE(text.find(": second #"), std::string::npos);
  EXPECT_EQ(text.substr(0, 4), "[5] ");
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(list_directory(str(folder.c_str())), "pbx.log\r\n");

  // A new pattern closes the file and opens the new one at the next entry.
  set_log_file(path("other.log"));
  log("third");
  write_pending_log_entries();
  EXPECT_EQ(load_file(path("pbx.log")).find(str("third")), -1);
  EXPECT_GE(load_file(path("other.log")).find(str(": third #")), 0);
}

TEST_F(log_writer_fixture, old_files_are_removed_by_calendar_date) {
  for (int back = 1; back <= 6; back++) {
    ASSERT_EQ(save_file(str("old\n"), path("log-" + date_of_day(back) + ".txt")), 1);
  }
  ASSERT_EQ(save_file(str("keep\n"), path("notes.txt")), 1);
  set_log_keep(3);
  set_log_file(path("log-$.txt"));
  log("today");
  write_pending_log_entries();
  // Three days kept: today and the two days before it.
  for (int back = 0; back <= 6; back++) {
    EXPECT_EQ(file_exists(path("log-" + date_of_day(back) + ".txt")), back <= 2 ? 1 : 0) << back;
  }
  EXPECT_EQ(file_exists(path("notes.txt")), 1);
  EXPECT_GE(load_file(path("log-" + date_of_day(0) + ".txt")).find(str(": today #")), 0);
}

TEST_F(log_writer_fixture, unopenable_file_is_retried) {
  set_log_file(path("missing/sub/pbx.log"));
  log("lost");
  write_pending_log_entries();
  EXPECT_EQ(file_type(path("missing")), "");
  mkdir((folder + "/missing").c_str(), 0700);
  mkdir((folder + "/missing/sub").c_str(), 0700);
  log("found");
  write_pending_log_entries();
  EXPECT_GE(load_file(path("missing/sub/pbx.log")).find(str("found")), 0);
}

// One datagram from the receiver, waiting at most two seconds.
str receive_one(udp& receiver) {
  pollfd p{receiver.get_socket(), POLLIN, 0};
  if (poll(&p, 1, 2000) != 1) return str();
  str data;
  ip_port from;
  receiver.receive(data, from);
  return data;
}

TEST_F(log_writer_fixture, syslog_datagrams_reach_a_loopback_receiver) {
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
  for (auto const& c : cases) EXPECT_EQ(syslog_client::priority_text(syslog_facility, c.level), c.priority);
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

TEST_F(log_writer_fixture, writer_thread_drains_the_queue) {
  set_log_file(path("thread.log"));
  std::atomic<int> stop{0};
  std::thread writer([&] { run_logging_loop(stop); });
  log("threaded");
  bool seen = false;
  for (int i = 0; i < 200 && !seen; i++) {
    usleep(10000);
    seen = load_file(path("thread.log")).find(str(": threaded #")) >= 0;
  }
  stop = 1;
  wake_log_writer();
  writer.join();
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace vantrel
