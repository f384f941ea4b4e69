#pragma once
// `bmp_image`: a small 4-bit palette raster for graphs, written as a Windows
// BMP file. Row 0 is the bottom row; within a row an even x lies in the high
// four bits of its byte. Plain value: copies share their bytes (copy on
// write); one image is used by one thread at a time.

#include "foundation/str.h"

namespace vantrel {

class bmp_image {
 public:
  // Sets the sizes; 2..23 bits get a zeroed palette of 2^bits entries. The
  // pixels become colour 0. Sizes below 0 count as 0.
  void create(int width, int height, int bits);
  // Palette entry `index` becomes b0 (blue), b1 (green), b2 (red) and 255.
  void set_color(int index, int b0, int b1, int b2);
  // Ignored outside the image or unless the depth is 4 bits.
  void set_pixel(int x, int y, int colour);
  // 0 outside the image or unless the depth is 4 bits.
  int get_pixel(int x, int y) const;
  // n pixels to the right, clipped at the right edge.
  void horizontal_line(int x, int y, int colour, int n);
  // n pixels upwards (increasing y), clipped at the top row.
  void vertical_line(int x, int y, int colour, int n);
  // The BMP file; empty unless the depth is 4 bits.
  str write() const;
  bool empty() const { return stride == 0; }

  int width = 0;
  int height = 0;
  int bits = 0;
  int stride = 0;  // bytes per row, a multiple of 4
  str pixels;      // stride x height bytes, bottom row first
  str palette;     // blue, green, red, 255 per colour
};

}  // namespace vantrel
