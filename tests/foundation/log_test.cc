// The global and domain logs: level tests, repeat suppression, trimming and
// the line format.
#include "foundation/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

class log_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    server_running = 1;
    for (int c = 0; c < log_category_count; c++) set_log_level(c, "5");
    set_log_size(100);
    clear_log();
    // A distinct message resets the repeat state left by earlier tests.
    static int resets = 0;
    log_add_message(log_general, 0, 0, str(++resets, 0));
    clear_log();
  }
  void TearDown() override { server_running = 0; }

  static std::vector<std::string> messages(log_domain& log) {
    mutex_guard guard(log_mutex, "messages", __LINE__);
    std::vector<std::string> out;
    for (auto const& e : log.entries) out.emplace_back(e.message.view());
    return out;
  }
};

TEST_F(log_fixture, level_tests_follow_category_levels) {
  EXPECT_EQ(log_enabled(log_sip, 5), 1);
  EXPECT_EQ(log_enabled(log_sip, 6), 0);
  set_log_level(log_sip, "-1");
  EXPECT_EQ(log_enabled(log_sip, 0), 0);
  EXPECT_EQ(log_enabled(18, 0), 0);
  EXPECT_EQ(log_enabled(-1, 0), 0);
  server_running = 0;
  EXPECT_EQ(log_enabled(log_general, 0), 0);
}

TEST_F(log_fixture, level_texts) {
  struct {
    char const* text;
    int level;
  } cases[] = {{"TRUE", 5}, {"true", 5}, {"yes", 0}, {" 7", 7}, {"-2", -2}, {"7 ", 7},
               {"", 0},     {"7x", 0},   {"--1", 0}};
  for (auto const& c : cases) {
    set_log_level(log_media, c.text);
    EXPECT_EQ(get_log_level(log_media), c.level) << c.text;
  }
  set_log_level(42, "9");
  EXPECT_EQ(get_log_level(42), 0);
}

TEST_F(log_fixture, repeats_are_collapsed) {
  for (int i = 0; i < 3; i++) log_add_message(log_general, 5, 0, str("same"), str("x"));
  log_add_message(log_general, 5, 0, str("same"), str("y"));  // other extra: new entry
  log_add_message(log_general, 5, 0, str("other"));
  EXPECT_EQ(messages(get_global_log()),
            (std::vector<std::string>{"same", "Last message repeated 3 times", "same", "other"}));
}

TEST_F(log_fixture, length_trims_oldest_entries) {
  for (int i = 0; i < 10; i++) log_add_message(log_general, 5, 0, str(i, 0));
  set_log_size(3);
  log_add_message(log_general, 5, 0, str("last"));
  EXPECT_EQ(messages(get_global_log()), (std::vector<std::string>{"8", "9", "last"}));
  mutex_guard guard(log_mutex, "test", __LINE__);
  EXPECT_EQ(log_entries_size(), 3);
}

TEST_F(log_fixture, domain_logs_keep_their_own_entries) {
  int const domain = 4711;
  EXPECT_EQ(log_domain_enabled(log_app, 0, domain), 1);  // new record: levels 0
  EXPECT_EQ(log_domain_enabled(log_app, 1, domain), 0);
  log_add_message(log_app, 0, domain, str("dropped"));
  EXPECT_TRUE(messages(get_domain_log(domain)).empty());  // length 0 keeps nothing
  set_domain_log_length(domain, 2);
  set_domain_log_level(domain, log_app, "true");
  EXPECT_EQ(log_domain_enabled(log_app, 5, domain), 1);
  for (char const* m : {"a", "b", "c"}) log_add_message(log_app, 5, domain, str(m));
  EXPECT_EQ(messages(get_domain_log(domain)), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(messages(get_global_log()), std::vector<std::string>{});
  clear_log(domain);
  EXPECT_TRUE(messages(get_domain_log(domain)).empty());
}

TEST_F(log_fixture, domain_lines_reach_both_logs_by_their_levels) {
  int const domain = 4712;
  set_domain_log_length(domain, 10);
  set_domain_log_level(domain, log_register, "3");
  EXPECT_EQ(log_wanted_domain(log_register, 5, domain), 1);
  log_line_domain(log_register, 5, domain, str("both?"));
  EXPECT_EQ(messages(get_global_log()), std::vector<std::string>{"both?"});
  EXPECT_TRUE(messages(get_domain_log(domain)).empty()) << "above the domain's level";
  log_line_domain(log_register, 3, domain, str("both"));
  EXPECT_EQ(messages(get_domain_log(domain)), std::vector<std::string>{"both"});
  log_line_domain(log_register, 3, 0, str("system only"));
  EXPECT_EQ(messages(get_domain_log(domain)), std::vector<std::string>{"both"});
  set_log_level(log_register, "1");
  log_line_domain(log_register, 3, domain, str("domain only"));
  EXPECT_EQ(messages(get_domain_log(domain)), (std::vector<std::string>{"both", "domain only"}));
  EXPECT_EQ(messages(get_global_log()),
            (std::vector<std::string>{"both?", "both", "system only"}));
  EXPECT_EQ(log_wanted_domain(log_register, 4, domain), 0);
  EXPECT_EQ(log_wanted_domain(log_register, 3, domain), 1);
}

TEST(log_line, format) {
  tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_EQ(format_log_line(5, str("SIP: hello"), str(), t), "[5] 20261203090507: SIP: hello");
  EXPECT_EQ(format_log_line(0, str("m"), str("line1\r\nline2"), t),
            "[0] 20261203090507: m\nline1\r\nline2");
}

}  // namespace
}  // namespace vantrel
