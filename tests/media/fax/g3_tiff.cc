// Writes a one-page G3 TIFF in two-dimensional coding (MR, K 4) from a
// binary PBM, for the whole-program fax tests: ImageMagick writes G3 in MH
// only. Usage: vantrel_g3_tiff IN.pbm OUT.tif
#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.pbm OUT.tif\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string magic;
  int width = 0;
  int height = 0;
  in >> magic >> width >> height;
  in.get();
  std::string const bits((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t const row = static_cast<size_t>(width + 7) / 8;
  if (magic != "P4" || width <= 0 || height <= 0 || bits.size() < row * static_cast<size_t>(height)) {
    std::fprintf(stderr, "not a binary PBM: %s\n", argv[1]);
    return 1;
  }
  TIFF* t = TIFFOpen(argv[2], "w");
  if (!t) return 1;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);  // PBM: 1 is black
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 98.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  int ok = 1;
  for (int y = 0; y < height && ok; y++) {
    ok = TIFFWriteScanline(t, const_cast<char*>(bits.data() + row * static_cast<size_t>(y)), y, 0) == 1;
  }
  TIFFClose(t);
  return ok ? 0 : 1;
}
