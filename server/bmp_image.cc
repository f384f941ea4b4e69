// 4-bit BMP images: drawing and the file layout (BITMAPFILEHEADER and
// BITMAPINFOHEADER, little-endian).
#include "server/bmp_image.h"

namespace vantrel {

namespace {

// Largest picture side accepted; keeps stride x height far from overflow.
constexpr int max_side = 16384;

void put16(str& out, int v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(str& out, uint32_t v) {
  put16(out, static_cast<int>(v & 0xFFFF));
  put16(out, static_cast<int>(v >> 16));
}

}  // namespace

void bmp_image::create(int w, int h, int b) {
  width = w < 0 ? 0 : (w > max_side ? max_side : w);
  height = h < 0 ? 0 : (h > max_side ? max_side : h);
  bits = b;
  palette = (b >= 2 && b <= 23) ? str(static_cast<unsigned char>(0), 4 << b) : str();
  stride = (b >= 1 && b <= 32) ? (width * b + 31) / 32 * 4 : 0;
  pixels = str(static_cast<unsigned char>(0), stride * height);
}

void bmp_image::set_color(int index, int b0, int b1, int b2) {
  if (index < 0 || index * 4 + 3 >= palette.length()) return;
  palette.set_char(index * 4, b0 & 0xFF);
  palette.set_char(index * 4 + 1, b1 & 0xFF);
  palette.set_char(index * 4 + 2, b2 & 0xFF);
  palette.set_char(index * 4 + 3, 255);
}

void bmp_image::set_pixel(int x, int y, int colour) {
  if (bits != 4 || x < 0 || x >= width || y < 0 || y >= height) return;
  int const i = y * stride + x / 2;
  int b = pixels[i];
  if (x % 2 == 0) {
    b = (b & 0x0F) | ((colour & 0x0F) << 4);
  } else {
    b = (b & 0xF0) | (colour & 0x0F);
  }
  pixels.set_char(i, b);
}

int bmp_image::get_pixel(int x, int y) const {
  if (bits != 4 || x < 0 || x >= width || y < 0 || y >= height) return 0;
  int const b = pixels[y * stride + x / 2];
  return x % 2 == 0 ? b >> 4 : b & 0x0F;
}

void bmp_image::horizontal_line(int x, int y, int colour, int n) {
  if (x < 0 || x >= width || y < 0 || y >= height) return;
  for (int i = 0; i < n && x + i < width; i++) set_pixel(x + i, y, colour);
}

void bmp_image::vertical_line(int x, int y, int colour, int n) {
  if (x < 0 || x >= width || y < 0 || y >= height) return;
  for (int i = 0; i < n && y + i < height; i++) set_pixel(x, y + i, colour);
}

str bmp_image::write() const {
  if (bits != 4) return str();
  uint32_t const data_offset = 54 + palette.length();
  str out("BM");
  put32(out, data_offset + pixels.length());
  put32(out, 0);
  put32(out, data_offset);
  put32(out, 40);
  put32(out, width);
  put32(out, height);
  put16(out, 1);
  put16(out, bits);
  put32(out, 0);     // no compression
  put32(out, 0);     // image size (may be 0 without compression)
  put32(out, 3780);  // 96 dots per inch, in pixels per metre
  put32(out, 3780);
  put32(out, 1u << bits);
  put32(out, 1u << bits);
  out += palette;
  out += pixels;
  return out;
}

}  // namespace vantrel
