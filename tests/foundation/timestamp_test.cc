// Time stamps: unit helpers, rounding of differences, text forms, clocks.
#include "foundation/timestamp.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vantrel {
namespace {

TEST(rtimestamp, rounding_of_differences) {
  struct {
    int64_t ns;
    int ms;
  } cases[] = {{1499999, 1}, {1500000, 2}, {-1400000, 0}, {-1600000, -1}, {0, 0}, {499999, 0}};
  for (auto const& c : cases) {
    EXPECT_EQ(rtimestamp_diff_ms(rtimestamp(c.ns), rtimestamp(0)), c.ms) << c.ns;
  }
  EXPECT_EQ(rtimestamp_diff_s(rtimestamp(sec_to_ns(3) + 499999999), rtimestamp()), 3);
  EXPECT_EQ(rtimestamp_diff_s(rtimestamp(sec_to_ns(3) + 500000000), rtimestamp()), 4);
  EXPECT_EQ(ms_to_ns(-5), -5000000);
  EXPECT_EQ(sec_to_ns(3000), int64_t{3000} * 1000000000);  // no 32-bit overflow
  EXPECT_EQ(rtimestamp_to_samples(rtimestamp(ms_to_ns(1000))), 8000);
}

TEST(rtimestamp, hex_text) {
  EXPECT_EQ(rtimestamp(255).to_hex(), "00000000000000ff");
  EXPECT_EQ(bytes8_to_hex(rtimestamp(-1)), "ffffffffffffffff");
  EXPECT_EQ(rtimestamp::from_hex(str("00000000000000ff")).ns(), 255);
  EXPECT_EQ(rtimestamp::from_hex(str("0123456789ABCDEF")).ns(), 0x0123456789abcdef);
  for (char const* bad : {"", "00000000000000", "00000000000000fg", "000000000000000000"}) {
    EXPECT_EQ(rtimestamp::from_hex(str(bad)).ns(), 0) << bad;
  }
  rtimestamp t = rtimestamp::now();
  EXPECT_EQ(rtimestamp::from_hex(t.to_hex()), t);
}

TEST(rtimestamp, clock_is_monotonic_and_orders) {
  rtimestamp a = rtimestamp::now();
  rtimestamp b;
  b.now_quick();
  EXPECT_LE(a, b);
  EXPECT_FALSE(a.empty());
  b += -sec_to_ns(10);
  EXPECT_LT(b, a);
  b.clear();
  EXPECT_TRUE(b.empty());
}

// The stepped clock of timer tests: frozen, it moves only by the steps it
// is given, however long the test takes; thawed, it goes on from there.
TEST(rtimestamp, frozen_clock_moves_only_by_steps) {
  freeze_monotonic_clock_for_tests(true);
  rtimestamp const frozen = rtimestamp::now();
  usleep(20000);
  rtimestamp quick;
  quick.now_quick();
  EXPECT_EQ(rtimestamp::now(), frozen);
  EXPECT_EQ(quick, frozen);
  freeze_monotonic_clock_for_tests(true);  // a second freeze keeps the reading
  advance_monotonic_clock_for_tests(sec_to_ns(1800));
  EXPECT_EQ(rtimestamp::now().ns() - frozen.ns(), sec_to_ns(1800));
  freeze_monotonic_clock_for_tests(false);
  rtimestamp const thawed = rtimestamp::now();
  EXPECT_GE(thawed.ns(), frozen.ns() + sec_to_ns(1800));
  EXPECT_LT(thawed.ns(), frozen.ns() + sec_to_ns(1801));
  usleep(20000);
  EXPECT_GT(rtimestamp::now(), thawed);
}

TEST(atimestamp, text_form) {
  struct {
    uint64_t ms;
    char const* text;
  } cases[] = {{7005, "7.5"}, {7000, "7.0"}, {7500, "7.500"}, {0, "0.0"},
               {uint64_t{4102444800} * 1000 + 1, "4102444800.1"}};  // past 2038
  for (auto const& c : cases) {
    EXPECT_EQ(atimestamp::from_ms(c.ms).to_str(), c.text);
    EXPECT_EQ(atimestamp::from_str(str(c.text)).ms(), c.ms) << c.text;
  }
  EXPECT_EQ(atimestamp::from_str(str("")).ms(), 0u);
  EXPECT_EQ(atimestamp::from_str(str("75")).ms(), 75000u);
  EXPECT_EQ(atimestamp::from_str(str(" +7.5")).ms(), 7005u);
}

TEST(atimestamp, arithmetic_and_differences) {
  atimestamp a(1000u);  // seconds
  EXPECT_EQ(a.ms(), 1000000u);
  atimestamp b = a;
  b.add_seconds(3);
  EXPECT_EQ(atimestamp_diff_ms(b, a), 3000);
  EXPECT_EQ(atimestamp_diff_ms(a, b), -3000);
  EXPECT_EQ(atimestamp_diff_s(b, a), 3);
  EXPECT_EQ(atimestamp_diff_s(a, b), -3);
  b.add_seconds(-3);
  b.add_ms(1500);
  EXPECT_EQ(b.get_time(), 1001);
  EXPECT_EQ(b.get_ms(), 500);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b > a);
  atimestamp now = atimestamp::now();
  EXPECT_GT(now.get_time(), 1700000000);
}

TEST(clock_gettime_apple, clock_ids) {
  timespec t{};
  EXPECT_EQ(clock_gettime_apple(0, &t), 0);
  EXPECT_GT(t.tv_sec, 1700000000);
  EXPECT_EQ(clock_gettime_apple(1, &t), 0);
  EXPECT_EQ(clock_gettime_apple(2, &t), 0);
  EXPECT_EQ(clock_gettime_apple(3, &t), 0);
  for (int id : {4, -1}) {
    errno = 0;
    EXPECT_EQ(clock_gettime_apple(id, &t), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  set_media_tick();
  EXPECT_EQ(media_tick_ns.load(), 10000000);
}

}  // namespace
}  // namespace vantrel
