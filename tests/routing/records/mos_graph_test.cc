#include "routing/records/mos_graph.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "routing/records/activity.h"
#include "server/timezone.h"
#include "tests/foundation/temp_folder.h"
#include "tests/server/server_test_util.h"

namespace vantrel {
namespace {

char const zone[] = "Europe/Berlin";
atimestamp fixed_now;
atimestamp fixed_clock() { return fixed_now; }

// UTC seconds of a local time in March 2024 (Berlin: UTC+1 until the 31st).
int64_t local(int day, int hour, int minute, int second = 0) {
  return get_time(zone, 2024, 3, day, hour, minute, second);
}
void set_now(int day, int hour, int minute, int second = 0) {
  fixed_now = atimestamp::from_ms(static_cast<uint64_t>(local(day, hour, minute, second)) * 1000);
}

class routing_records_mos : public ::testing::Test {
 protected:
  void SetUp() override {
    load_timezone_list(str(builtin_timezones_xml));
    ctrl_write_setting(setting::timezone, zone);
    system_mos_graph = mos_graph();
    trunk_mos_graphs.clear();
    extension_mos_graphs.clear();
    records_clock = &fixed_clock;
  }
  void TearDown() override {
    records_clock = &atimestamp::now;
    ctrl_write_setting(setting::timezone, "GMT");
  }

  // The header, palette and asked columns of a BMP file, read by python3.
  static std::map<std::string, std::string> inspect(str const& bmp, std::string const& columns) {
    temp_folder dir;
    std::string file = dir.path + "/mos.bmp";
    std::ofstream(file, std::ios::binary).write(bmp.c_str(), bmp.length());
    std::string command = "python3 " + std::string(VANTREL_TEST_DATA) + "/routing/bmp_columns.py " +
                          file + " " + columns;
    std::map<std::string, std::string> out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char line[512];
    while (fgets(line, sizeof line, p)) {
      std::string l(line);
      if (!l.empty() && l.back() == '\n') l.pop_back();
      size_t cut = l.find(' ');
      if (l.compare(0, 7, "palette") == 0 || l.compare(0, 6, "column") == 0) {
        cut = l.find(' ', cut + 1);
      }
      out[l.substr(0, cut)] = l.substr(cut + 1);
    }
    pclose(p);
    return out;
  }
};

// The grid of one column as the digits python prints, bottom row first.
std::string grid(int x) {
  if (x % 60 == 0) return std::string(101, '1');
  std::string c = "1";
  for (int y = 1; y < 100; ++y) c += x % 10 == 0 || y % 20 == 0 ? '2' : '0';
  return c + "1";
}

TEST_F(routing_records_mos, empty_grid_read_back_by_python) {
  set_now(5, 12, 0);
  str bmp = mos_graph_image(9, 0, 0);
  auto info = inspect(bmp, "0 1 10 20 59 60 240");
  ASSERT_FALSE(info.empty()) << "python3 gave nothing";
  // File size 54 + 64 + 124 x 101; pixels after the 16-entry palette.
  EXPECT_EQ(info["header"], "BM 12642 12642 118 241 101 1 4");
  EXPECT_EQ(info["palette 0"], "255 255 255 255");
  EXPECT_EQ(info["palette 1"], "0 0 0 255");
  EXPECT_EQ(info["palette 2"], "192 192 192 255");
  EXPECT_EQ(info["palette 3"], "0 255 0 255");
  EXPECT_EQ(info["palette 4"], "255 0 0 255");
  EXPECT_EQ(info["palette 5"], "0 0 255 255");
  EXPECT_EQ(info["palette 6"], "255 0 255 255");
  EXPECT_EQ(info["palette 7"], "0 0 0 0");
  for (int x : {0, 1, 10, 20, 59, 60, 240}) {
    EXPECT_EQ(info["column " + std::to_string(x)], grid(x)) << x;
  }
}

// 10:00 to 10:14 with MOS 4.2 on trunk 7: columns 100-102, rows 84 and 85,
// red in the trunk's graph and blue in the system graph.
TEST_F(routing_records_mos, call_marks_its_columns) {
  set_now(5, 10, 20);
  add_mos_value(42, local(5, 10, 0), local(5, 10, 14), 1, 7, 12);
  add_mos_value(42, local(5, 10, 0), local(5, 10, 14), 1, 0, 0);
  EXPECT_EQ(trunk_mos_graphs.size(), 1u);
  EXPECT_EQ(extension_mos_graphs.size(), 0u);
  auto trunk = inspect(mos_graph_image(7, 0, 0), "99 100 101 102 103");
  auto system = inspect(mos_graph_image(0, 0, 0), "100 102");
  std::string red = grid(101);
  red[84] = red[85] = '4';
  std::string blue = grid(101);
  blue[84] = blue[85] = '5';
  EXPECT_EQ(trunk["column 99"], grid(99));
  EXPECT_EQ(trunk["column 101"], red);
  EXPECT_EQ(trunk["column 103"], grid(103));
  EXPECT_EQ(system["column 102"], blue);
  std::string red100 = grid(100);
  red100[84] = red100[85] = '4';
  EXPECT_EQ(trunk["column 100"], red100);
  EXPECT_EQ(mos_graph_column(local(5, 10, 0)), 100);
  EXPECT_EQ(mos_graph_column(local(5, 23, 59, 59)), 239);

  // A pixel of the other value colour turns magenta.
  trunk_mos_graphs[7].image.set_pixel(103, 84, mos_blue);
  add_mos_value(42, local(5, 10, 18), local(5, 10, 19), 1, 7, 0);
  EXPECT_EQ(trunk_mos_graphs[7].image.get_pixel(103, 84), mos_magenta);
  EXPECT_EQ(trunk_mos_graphs[7].image.get_pixel(103, 85), mos_magenta);
}

TEST_F(routing_records_mos, lengths_and_the_top_row) {
  set_now(5, 12, 0);
  struct row {
    int seconds;
    int columns;
  } const rows[] = {{360, 1}, {361, 2}, {0, 0}, {-30, 0}};
  int extension = 1;
  for (auto const& r : rows) {
    add_mos_value(30, local(5, 2, 0), local(5, 2, 0) + r.seconds, 0, 0, extension);
    bmp_image const& img = extension_mos_graphs[extension].image;
    int marked = 0;
    for (int x = 19; x <= 23; ++x) marked += img.get_pixel(x, 60) == mos_blue;
    EXPECT_EQ(marked, r.columns) << r.seconds;
    ++extension;
  }
  // MOS 5.0: row 100 only (row 101 lies outside the picture).
  add_mos_value(50, local(5, 3, 0), local(5, 3, 5), 0, 0, 99);
  bmp_image const& img = extension_mos_graphs[99].image;
  EXPECT_EQ(img.get_pixel(30, 100), mos_blue);
  EXPECT_EQ(img.get_pixel(30, 99), mos_grey);
  // A call over midnight runs from column 239 past the right edge.
  add_mos_value(40, local(4, 23, 54), local(5, 1, 0), 0, 0, 98);
  EXPECT_EQ(extension_mos_graphs[98].image.get_pixel(239, 80), mos_blue);
  EXPECT_EQ(extension_mos_graphs[98].image.get_pixel(240, 80), mos_blue);
  EXPECT_EQ(extension_mos_graphs[98].image.get_pixel(0, 80), mos_black);
}

// "mos.bmp" at 15:33: column 155 green on its white pixels only; grid and
// values stay, and the stored graph is not marked.
TEST_F(routing_records_mos, present_column_in_green) {
  set_now(5, 15, 30);
  add_mos_value(35, local(5, 15, 30), local(5, 15, 35), 0, 0, 4);
  set_now(5, 15, 33);
  EXPECT_EQ(mos_graph_current_column(), 155);
  auto info = inspect(mos_graph_image(0, 4, 1), "154 155");
  std::string expected = grid(155);
  for (char& c : expected) c = c == '0' ? '3' : c;
  expected[70] = expected[71] = '5';
  EXPECT_EQ(info["column 155"], expected);
  EXPECT_EQ(info["column 154"], grid(154));
  EXPECT_EQ(extension_mos_graphs[4].image.get_pixel(155, 10), mos_white);
}

// Look-ups of ids without a graph get the empty grid and store nothing.
TEST_F(routing_records_mos, lookups_create_nothing) {
  set_now(5, 9, 0);
  add_mos_value(40, local(5, 8, 0), local(5, 8, 30), 0, 3, 0);
  add_mos_value(40, local(5, 8, 0), local(5, 8, 30), 0, 0, 8);
  str empty = mos_graph_image(1000000, 0, 0);
  for (int i = 1; i <= 10000; ++i) {
    str bmp = i % 2 ? mos_graph_image(1000 + i, 0, 1) : mos_graph_image(0, 5000 + i, 0);
    ASSERT_EQ(bmp.length(), 12642);
  }
  EXPECT_EQ(trunk_mos_graphs.size(), 1u);
  EXPECT_EQ(extension_mos_graphs.size(), 1u);
  EXPECT_EQ(mos_graph_image(2, 0, 0), empty);
  EXPECT_NE(mos_graph_image(3, 0, 0), empty);
}

// Advancing wipes every column between the last advance and the present,
// across the day turn (old cursor to 239, then 0 on) and over days.
TEST_F(routing_records_mos, nothing_older_than_a_day_shows) {
  set_now(1, 22, 0);
  add_mos_value(40, local(1, 22, 0), local(1, 22, 5), 0, 0, 1);  // column 220
  set_now(2, 8, 0);
  add_mos_value(40, local(2, 8, 0), local(2, 8, 5), 0, 0, 1);  // column 80
  set_now(2, 21, 0);
  (void)mos_graph_image(0, 1, 0);
  bmp_image const& img = extension_mos_graphs[1].image;
  EXPECT_EQ(img.get_pixel(220, 80), mos_blue);  // 23 hours old
  EXPECT_EQ(img.get_pixel(80, 80), mos_blue);
  set_now(3, 1, 0);
  (void)mos_graph_image(0, 1, 0);
  EXPECT_EQ(img.get_pixel(220, 80), mos_grey);  // 27 hours old: gone
  EXPECT_EQ(img.get_pixel(80, 80), mos_blue);
  set_now(5, 0, 30);
  (void)mos_graph_image(0, 1, 0);
  EXPECT_EQ(img.get_pixel(80, 80), mos_grey);  // two days on
  // The system picture of the daily report is wiped whole.
  add_mos_value(40, local(5, 0, 0), local(5, 0, 20), 0, 0, 0);
  EXPECT_EQ(system_mos_graph.image.get_pixel(2, 80), mos_blue);
  clear_system_mos_graph();
  EXPECT_EQ(system_mos_graph.image.get_pixel(2, 80), mos_grey);
}

TEST(routing_records_activity, touch_last_call_writes_once_an_hour) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  records_clock = &fixed_clock;
  int const domain = testing_server::make_domain("example.com");
  int const extension = testing_server::make_account(domain, "100");
  int const attendant = testing_server::make_account(domain, "200", "attendants");
  int const row = tables::users.get(extension, "id").to_int();
  auto on_disk = [&] {
    std::ifstream f("extensions/" + std::to_string(row) + ".xml", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  fixed_now = atimestamp::from_ms(1700000000250ull);
  touch_last_call(attendant);
  touch_last_call(0);
  EXPECT_EQ(on_disk().find("1700000000"), std::string::npos);
  touch_last_call(extension);
  EXPECT_EQ(testing_config::s(tables::extensions.get(row, "lastcall")), "1700000000.250");
  EXPECT_NE(on_disk().find("1700000000.250"), std::string::npos);
  fixed_now = atimestamp::from_ms(1700003600250ull);  // exactly an hour later
  touch_last_call(extension);
  EXPECT_EQ(testing_config::s(tables::extensions.get(row, "lastcall")), "1700003600.250");
  EXPECT_EQ(on_disk().find("1700003600"), std::string::npos);
  // More than an hour after the stamp in memory.
  fixed_now = atimestamp::from_ms(1700007201250ull);
  touch_last_call(extension);
  EXPECT_NE(on_disk().find("1700007201.250"), std::string::npos);
  records_clock = &atimestamp::now;

  str date;
  fill_current_date(date, "GMT");
  EXPECT_FALSE(date.empty());
  str kept = "2001 01 01 00:00:00 2";
  fill_current_date(kept, "GMT");
  EXPECT_EQ(testing_config::s(kept), "2001 01 01 00:00:00 2");
}

}  // namespace
}  // namespace vantrel
