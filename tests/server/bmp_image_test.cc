// BMP images: pixel packing, clipping, the file layout, and a real reader.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "server/bmp_image.h"

namespace vantrel {
namespace {

uint32_t le32(str const& s, int at) {
  return s[at] | s[at + 1] << 8 | s[at + 2] << 16 | static_cast<uint32_t>(s[at + 3]) << 24;
}

TEST(server_bmp_image, sizes_and_header) {
  bmp_image image;
  EXPECT_TRUE(image.empty());
  EXPECT_TRUE(image.write().empty());
  image.create(241, 101, 4);
  EXPECT_FALSE(image.empty());
  EXPECT_EQ(image.stride, 124);
  EXPECT_EQ(image.pixels.length(), 12524);
  EXPECT_EQ(image.palette.length(), 64);
  str const file = image.write();
  ASSERT_EQ(file.length(), 12642);
  EXPECT_EQ(file.leftstr(2), "BM");
  EXPECT_EQ(le32(file, 2), 12642u);
  EXPECT_EQ(le32(file, 10), 118u);
  EXPECT_EQ(le32(file, 14), 40u);
  EXPECT_EQ(le32(file, 18), 241u);
  EXPECT_EQ(le32(file, 22), 101u);
  EXPECT_EQ(file[28], 4);
  EXPECT_EQ(le32(file, 38), 3780u);
  EXPECT_EQ(le32(file, 46), 16u);
  EXPECT_EQ(le32(file, 50), 16u);

  bmp_image other;
  other.create(10, 10, 8);
  EXPECT_TRUE(other.write().empty());
  other.set_pixel(0, 0, 5);
  EXPECT_EQ(other.get_pixel(0, 0), 0);
}

TEST(server_bmp_image, pixels_and_lines) {
  bmp_image image;
  image.create(241, 101, 4);
  image.set_pixel(0, 0, 5);
  EXPECT_EQ(image.pixels[0], 0x50);
  image.set_pixel(1, 0, 3);
  EXPECT_EQ(image.pixels[0], 0x53);
  EXPECT_EQ(image.get_pixel(0, 0), 5);
  EXPECT_EQ(image.get_pixel(1, 0), 3);

  str const before = image.pixels;
  for (auto [x, y] : {std::pair{-1, 0}, {241, 0}, {0, -1}, {0, 101}}) {
    image.set_pixel(x, y, 7);
    image.horizontal_line(x, y, 7, 5);
    image.vertical_line(x, y, 7, 5);
    EXPECT_EQ(image.get_pixel(x, y), 0);
  }
  EXPECT_EQ(image.pixels, before);

  image.horizontal_line(230, 0, 9, 50);
  EXPECT_EQ(image.get_pixel(229, 0), 0);
  for (int x = 230; x <= 240; x++) EXPECT_EQ(image.get_pixel(x, 0), 9) << x;
  // Row padding bytes stay untouched.
  EXPECT_EQ(image.pixels[121], 0);
  EXPECT_EQ(image.pixels[123], 0);
  image.vertical_line(3, 95, 2, 50);
  for (int y = 95; y <= 100; y++) EXPECT_EQ(image.get_pixel(3, y), 2) << y;
  EXPECT_EQ(image.get_pixel(3, 94), 0);
}

TEST(server_bmp_image, read_by_imagemagick) {
  if (system("identify -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick missing";
  bmp_image image;
  image.create(241, 101, 4);
  image.set_color(4, 255, 0, 0);
  image.set_color(1, 0, 0, 255);
  image.horizontal_line(0, 0, 4, 241);    // bottom row blue
  image.horizontal_line(0, 100, 1, 241);  // top row red
  str const file = image.write();
  char path[] = "/tmp/vantrel-bmp-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, file.get_bytes(), file.length()), file.length());
  close(fd);
  auto run = [](std::string const& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out;
  };
  std::string const file_arg = std::string("bmp:") + path;
  // BMP3 is ImageMagick's name of the Windows 3 layout (40-byte header).
  EXPECT_EQ(run("identify -format '%w %h %m %z' " + file_arg), "241 101 BMP3 4");
  // Row 0 of the data is the bottom of the picture.
  auto rgb = [&](int x, int y) {
    std::string const p = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
    return run("convert " + file_arg + " -format '%[fx:int(255*" + p + ".r)] %[fx:int(255*" + p +
               ".g)] %[fx:int(255*" + p + ".b)]' info:");
  };
  EXPECT_EQ(rgb(0, 100), "0 0 255");
  EXPECT_EQ(rgb(0, 0), "255 0 0");
  EXPECT_EQ(rgb(5, 50), "0 0 0");
  unlink(path);
}

}  // namespace
}  // namespace vantrel
