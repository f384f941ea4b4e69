#pragma once
// Decoding of one coded fax line (ITU-T T.4): one-dimensional modified
// Huffman (MH) runs, and two-dimensional modified READ (MR) lines coded
// against the line above. Used to check received lines before they are
// kept. No lock: one decoder belongs to one fax receiver.

#include <cstdint>
#include <vector>

namespace vantrel {

// The run-length code tables, exposed for their own check (prefix-free and
// complete): colour 0 white, 1 black; `makeup` includes the extended makeup
// codes 1792 to 2560 shared by both colours.
struct t4_run_code {
  int run;
  char const* bits;  // as printed in T.4, first transmitted bit first
};
std::vector<t4_run_code> const& t4_terminating_codes(int colour);
std::vector<t4_run_code> const& t4_makeup_codes(int colour);

class t4_line_decoder {
 public:
  // Allocates both pixel lines (1 white, 0 black) of `width` pixels, all
  // white: the reference line in front of a page is white.
  void start(int width);
  void free();
  int width() const { return width_; }

  // Decodes the line `bits` (one entry 0 or 1 per bit) from its first bit:
  // with k = 0 an MH line; with k > 0 the first bit is the tag (1 MH, 0 MR).
  // Stops at the first code that does not decode or when the line is full.
  // Returns the bits used (tag included) and sets `covered` to the pixels
  // the line covered; the line is good when covered == width(). A full MH
  // line becomes the reference line; an MR line too (via the current line).
  int decode(uint8_t const* bits, int n, int k, int& covered);

  std::vector<uint8_t> const& reference_line() const { return reference_line_; }

 private:
  // Both decode from `packed_`, which decode() fills from the bits.
  int decode_mh(int n, int pos, int& covered);
  int decode_mr(uint8_t const* bits, int n, int pos, int& covered);

  int width_ = 0;
  std::vector<uint8_t> reference_line_;
  std::vector<uint8_t> current_line_;
  std::vector<uint8_t> packed_;  // the line being decoded, 8 bits a byte
};

}  // namespace vantrel
