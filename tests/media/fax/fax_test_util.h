#pragma once
// Test pages for the fax receiver: bitmaps, their T.4 coding by libtiff (an
// encoder independent of ours), and the PDF tools that read a document back.

#include <stdio.h>
#include <stdlib.h>
#include <tiffio.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/str.h"

namespace vantrel::fax_test {

inline str bytes(std::string const& s) { return str(s.data(), static_cast<int>(s.size())); }
inline std::string text(str const& s) { return std::string(s.view()); }

// Hand-coded lines: an EOL, and one line of 1728 white pixels (makeup 1728,
// then the terminating code of run 0).
inline std::string const eol = "000000000001";
inline std::string const white_line = "010011011" "00110101";

// '0'/'1' characters packed high bit first, zeros after the last.
inline std::string pack_bits(std::string const& bits) {
  std::string out((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); i++) {
    if (bits[i] == '1') out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  }
  return out;
}

inline int reverse_bits(int b) {
  int r = 0;
  for (int i = 0; i < 8; i++) r |= ((b >> i) & 1) << (7 - i);
  return r;
}

// Rows of 1728 pixels, 1 black (the PBM convention), 0 white.
using bitmap = std::vector<std::vector<uint8_t>>;

// A page with a bit of everything: white lines, black lines, short and long
// runs of both colours, and rows that repeat the one above (MR vertical
// modes) or shift it slightly.
inline bitmap test_page(int rows, unsigned seed) {
  std::mt19937 rng(seed);
  bitmap page;
  for (int r = 0; r < rows; r++) {
    std::vector<uint8_t> row(1728, 0);
    int const kind = r < 3 ? r : static_cast<int>(rng() % 5);
    if (kind == 1) {
      row.assign(1728, 1);
    } else if (kind == 2 || page.empty()) {
      int x = 0, colour = 0;
      while (x < 1728) {
        int run = static_cast<int>(rng() % (rng() % 4 == 0 ? 900 : 40));
        for (int i = 0; i < run && x < 1728; i++) row[x++] = static_cast<uint8_t>(colour);
        colour ^= 1;
      }
    } else if (kind == 3) {
      row = page.back();
      int const shift = static_cast<int>(rng() % 7) - 3;
      std::vector<uint8_t> moved(1728, 0);
      for (int x = 0; x < 1728; x++) {
        int const from = x - shift;
        if (from >= 0 && from < 1728) moved[x] = row[from];
      }
      row = moved;
    } else if (kind == 4) {
      row = page.back();
    }
    page.push_back(row);
  }
  return page;
}

// The page coded by libtiff as a G3 strip (EOL before every line; with
// `two_d` MR lines with their tag bits, K 4), bits most significant first.
inline std::string libtiff_g3(bitmap const& page, bool two_d, std::string const& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return "";
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.size()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.size()));
  TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, two_d ? GROUP3OPT_2DENCODING : 0);
  if (two_d) TIFFSetField(tif, TIFFTAG_FAXMODE, FAXMODE_CLASSF);
  std::vector<uint8_t> packed(216);
  for (size_t r = 0; r < page.size(); r++) {
    std::fill(packed.begin(), packed.end(), 0);
    for (int x = 0; x < 1728; x++) {
      if (page[r][x]) packed[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    TIFFWriteScanline(tif, packed.data(), static_cast<uint32_t>(r), 0);
  }
  TIFFClose(tif);
  tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return "";
  uint64_t* sizes = nullptr;
  TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes);
  std::string raw(sizes ? sizes[0] : 0, '\0');
  TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
  TIFFClose(tif);
  return raw;
}

// A multi-page fax TIFF (standard resolution, 204 x 98 dpi) as a sending
// fax machine reads it. True when written.
inline bool write_fax_tiff(std::vector<bitmap> const& pages, bool two_d, std::string const& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  std::vector<uint8_t> packed(216);
  for (size_t n = 0; n < pages.size(); n++) {
    bitmap const& page = pages[n];
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.size()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, two_d ? GROUP3OPT_2DENCODING : 0);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 98.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.size()));
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(n), static_cast<uint16_t>(pages.size()));
    for (size_t r = 0; r < page.size(); r++) {
      std::fill(packed.begin(), packed.end(), 0);
      for (int x = 0; x < 1728; x++) {
        if (page[r][x]) packed[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      TIFFWriteScanline(tif, packed.data(), static_cast<uint32_t>(r), 0);
    }
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return true;
}

inline std::string run_command(std::string const& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline std::string read_file_bytes(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file_bytes(std::string const& path, std::string const& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

inline int count_of(std::string const& text, std::string const& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The page count that pdfinfo reads; -1 when it reads none.
inline int pdfinfo_pages(std::string const& path) {
  std::string const out = run_command("pdfinfo " + path);
  size_t const at = out.find("Pages:");
  if (at == std::string::npos) return -1;
  return std::atoi(out.c_str() + at + 6);
}

// A binary PBM (P4) as rows of pixels, 1 black; empty when not a PBM.
inline bitmap read_pbm(std::string const& data) {
  std::istringstream in(data);
  std::string magic;
  int w = 0, h = 0;
  in >> magic >> w >> h;
  if (magic != "P4" || w <= 0 || h <= 0) return {};
  in.get();
  int const stride = (w + 7) / 8;
  bitmap out;
  std::string row(stride, '\0');
  for (int r = 0; r < h; r++) {
    if (!in.read(row.data(), stride)) return {};
    std::vector<uint8_t> pixels(w);
    for (int x = 0; x < w; x++) pixels[x] = (static_cast<uint8_t>(row[x / 8]) >> (7 - x % 8)) & 1;
    out.push_back(pixels);
  }
  return out;
}

}  // namespace vantrel::fax_test
