// Usage statistics: slots of local times, set_max, the slot-10 picture
// pixel by pixel, every picture as ImageMagick reads it, and a day of ticks
// that sends the performance mail once and always clears the MOS graph.
#include "server/statistics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "config/settings.h"
#include "server/hooks.h"
#include "server/job_clock.h"
#include "server/timezone.h"
#include "tests/server/server_test_util.h"

namespace vantrel {
namespace {

using testing_config::read_bytes;
using testing_config::run_command;
using testing_config::s;

int64_t now = 0;
int64_t fake_clock() { return now; }

int mails = 0;
int mos_clears = 0;
str mailed_mos;
str mailed_calls;

void count_mail(str const&, str const&, str const& calls, str const&, str const& mos, str const&) {
  mails++;
  mailed_mos = mos;
  mailed_calls = calls;
}

// The colour index of pixel (x, y) of a 4-bit BMP file (row 0 at the
// bottom), read from the file bytes themselves.
int pixel(str const& bmp, int x, int y) {
  int const offset = bmp[10] | bmp[11] << 8;
  int const stride = 124;
  int const byte = bmp[offset + y * stride + x / 2];
  return x % 2 == 0 ? byte >> 4 : byte & 15;
}

class statistics_test : public ::testing::Test {
 protected:
  statistics_test() {
    read_timezones();
    set_setting_defaults();
    ctrl_write_setting(setting::timezone, "America/Bogota");  // UTC-5, no DST
    job_clock = fake_clock;
    statistics = statistics_state{};
    mails = mos_clears = 0;
  }
  ~statistics_test() override {
    job_clock = system_job_clock;
    voicemail_hook.reset();
    records_hook.reset();
    sip_transport_hook.reset();
  }
  // Local time in Bogota of 2024-06-01 hh:mm.
  static int64_t at(int hour, int minute) { return 1717218000 + hour * 3600 + minute * 60; }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
};

TEST_F(statistics_test, slots_and_set_max) {
  struct slot_case {
    int hour, minute, slot;
  };
  for (auto const c : {slot_case{0, 0, 0}, {0, 1, 0}, {0, 3, 1}, {0, 6, 1}, {12, 3, 121},
                       {23, 56, 239}, {23, 57, 240}, {23, 58, 240}, {23, 59, 240}}) {
    EXPECT_EQ(stat_slot(at(c.hour, c.minute)), c.slot) << c.hour << ":" << c.minute;
  }
  stat_graph g;
  set_max(g, 3, 5, at(0, 1));
  set_max(g, 4, 2, at(0, 1));  // same slot: the larger of each
  EXPECT_EQ(g.a[0], 4);
  EXPECT_EQ(g.b[0], 5);
  set_max(g, 9, 9, at(23, 58));  // dropped
  EXPECT_EQ(graph_max(g), 5);
  EXPECT_EQ(g.last, 0);
  set_max(g, 7, 1, at(0, 6));
  EXPECT_EQ(g.a[1], 7);
  set_max(g, 1, 1, at(0, 1));  // a day later: slot 0 is overwritten
  EXPECT_EQ(g.a[0], 1);
  EXPECT_EQ(g.b[0], 1);
  EXPECT_EQ(graph_max(g), 7);
  stat_set_max(at(1, 0), 20, 12);
  EXPECT_EQ(statistics.registrations.a[10], 12);
  EXPECT_EQ(statistics.registrations.b[10], 20);
  EXPECT_EQ(stat_max(), 20);
  stat_set_max_named("7", at(1, 0), 3, 4);
  EXPECT_EQ(stat_max_named("7"), 4);
  EXPECT_EQ(stat_max_named("8"), 0);
  clear(g);
  EXPECT_EQ(graph_max(g), 0);
}

TEST_F(statistics_test, slot_ten_picture_pixel_by_pixel) {
  statistics.slot = 0;  // no now-marker
  stat_set_max_named("", at(1, 0), 50, 0);
  ASSERT_EQ(statistics.named[""].a[10], 50);
  str const bmp = stat_picture_named("");
  ASSERT_EQ(bmp.length(), 12642);
  // The expected picture, from the description: the grid, then series A
  // (blue, 4) and series B (red, 5, all zero) over it.
  int expected[241][101];
  for (int x = 0; x <= 240; x++) {
    for (int y = 0; y <= 100; y++) {
      int c = 0;
      if (x % 10 == 0 && (x / 10) % 6 != 0) c = 2;
      if (y == 25 || y == 75) c = 2;
      if (x % 60 == 0 || y == 0 || y == 50 || y == 100) c = 1;
      expected[x][y] = c;
    }
  }
  for (int y = 0; y <= 100; y++) {
    expected[10][y] = 4;
    expected[11][y] = 4;
  }
  for (int x = 0; x <= 240; x++) expected[x][0] = 5;
  int wrong = 0;
  for (int x = 0; x <= 240; x++) {
    for (int y = 0; y <= 100; y++) {
      if (pixel(bmp, x, y) != expected[x][y] && wrong++ < 10) {
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << pixel(bmp, x, y) << ", expected "
                      << expected[x][y];
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // Palette: colour 4 is blue, 5 red (BMP order blue, green, red, 255).
  EXPECT_EQ(s(bmp.midstr(54 + 4 * 4, 4)), std::string("\xff\x00\x00\xff", 4));
  EXPECT_EQ(s(bmp.midstr(54 + 5 * 4, 4)), std::string("\x00\x00\xff\xff", 4));
  // An empty graph draws no series; the now-marker stands at slot + 1.
  statistics.slot = 30;
  str const empty = stat_picture();
  EXPECT_EQ(pixel(empty, 31, 1), 6);
  EXPECT_EQ(pixel(empty, 31, 99), 6);
  EXPECT_EQ(pixel(empty, 31, 100), 1);
  EXPECT_EQ(pixel(empty, 5, 0), 1);
}

TEST_F(statistics_test, every_picture_opens_in_identify) {
  if (std::system("identify -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  statistics.load_avg[3] = 20;
  statistics.load_max[3] = 60;
  statistics.sip_per_slot[4] = 100;
  statistics.http_per_slot[5] = 40;
  stat_set_max(at(2, 0), 4, 2);
  ctrl_write_setting(setting::performance_limit, "50");
  str const perf = performance_picture();
  EXPECT_EQ(pixel(perf, 3, 20), 3);
  EXPECT_EQ(pixel(perf, 3, 21), 4);
  EXPECT_EQ(pixel(perf, 3, 60), 4);
  EXPECT_EQ(pixel(perf, 101, 50), 4);  // the limit line
  for (auto const& [name, picture] :
       {std::pair{"registrations", stat_picture()}, {"calls", stat_picture_named("")},
        {"performance", perf}, {"traffic", traffic_picture()}}) {
    std::string const path = std::string(name) + ".bmp";
    std::ofstream(path, std::ios::binary) << s(picture);
    std::string const seen = run_command("identify -format '%m %wx%h' " + path);
    EXPECT_EQ(seen.substr(0, 3), "BMP") << name << ": " << seen;  // BMP or BMP3
    EXPECT_NE(seen.find(" 241x101"), std::string::npos) << name << ": " << seen;
  }
  for (char const* limit : {"0", "100"}) {
    ctrl_write_setting(setting::performance_limit, limit);
    EXPECT_EQ(pixel(performance_picture(), 101, 50), 1) << limit;  // the black grid line
    EXPECT_EQ(pixel(performance_picture(), 101, 99), 0) << limit;
  }
}

TEST_F(statistics_test, a_day_of_ticks_mails_once_and_clears_the_mos_graph) {
  voicemail_hook.install({.send_performance_email = count_mail});
  records_hook.install({.mos_graph_image = [](int, int, int) { return str("MOS"); },
                        .clear_system_mos_graph = [] { mos_clears++; }});
  // Two SIP messages per 3-second sample.
  sip_transport_hook.install({.media_load = [] { return 7u; },
                              .sip_packets_received = [] { return static_cast<uint32_t>(now / 3 * 2); }});
  ctrl_write_setting(setting::email_list_performance, "ops@example.com");
  now = at(21, 0);
  init_statistics();
  EXPECT_EQ(statistics.slot, 210);
  stat_set_max_named("", now, 2, 3);
  auto day = [] {
    for (int i = 0; i < 24 * 1200; i++) {
      now += 3;
      stat_tick();
    }
  };
  day();
  EXPECT_EQ(mails, 1);
  EXPECT_EQ(mos_clears, 1);
  EXPECT_EQ(s(mailed_mos), "MOS");
  EXPECT_EQ(mailed_calls.leftstr(2), "BM");
  EXPECT_EQ(statistics.slot, 210);  // back where it started, on local time
  EXPECT_EQ(statistics.load_avg[100], 7);
  EXPECT_EQ(statistics.sip_per_slot[100], 240);  // 2 per sample, 120 samples
  // Without recipients no mail, but the graph is still cleared.
  ctrl_write_setting(setting::email_list_performance, "");
  day();
  EXPECT_EQ(mails, 1);
  EXPECT_EQ(mos_clears, 2);
  ctrl_write_setting(setting::email_list_performance, "ops@example.com");
  ctrl_write_setting(setting::email_cpu_report, "false");
  day();
  EXPECT_EQ(mails, 1);
  EXPECT_EQ(mos_clears, 3);
}

}  // namespace
}  // namespace vantrel
