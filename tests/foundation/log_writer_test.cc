// The log writer: files by date, removal of old files, the forward function.
#include "foundation/log_writer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/address.h"
#include "foundation/file.h"
#include "foundation/log.h"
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
    set_log_forward(nullptr);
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
std::vector<std::string> forwarded;
void keep_forwarded(int level, str const& message, str const& extra, tm const&) {
  forwarded.push_back(std::to_string(level) + " " + std::string(message.view()) + "|" +
                      std::string(extra.view()));
}

TEST_F(log_writer_fixture, forward_function_gets_each_global_entry) {
  forwarded.clear();
  set_log_forward(keep_forwarded);
  log_add_message(log_general, 3, 0, str("to the forward"), str("extra"));
  log_add_message(log_general, 3, 2, str("domain entries stay in their domain"));
  write_pending_log_entries();
  set_log_forward(nullptr);
  log_add_message(log_general, 3, 0, str("after switching off"));
  write_pending_log_entries();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0], "3 to the forward|extra");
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
